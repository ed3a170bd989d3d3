/*
 * Decodes, checks, repairs and encodes UTF-8. DecodeUtf8At takes the length and the second byte's
 * range from the lead byte and stops at the first byte that does not fit. The check and the repair
 * step through the text by the length it reports, which is at least 1 even for a bad byte, so both
 * loops end.
 */
#include "core/utf8.h"

#include <cstdio>

namespace zarvik {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range the second byte of a sequence must lie in, which also rules out
// overlong forms, surrogates and code points past U+10FFFF.
struct TLead {
  std::size_t Length;  // 0: not a lead byte
  unsigned char SecondLow;
  unsigned char SecondHigh;
};

// ED is tested before E1..EF, which contains it, since ED A0 would start the surrogates at U+D800.
// C0, C1 and F5 upward match no case and give length 0, as continuation bytes do.
TLead LeadOf(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

TUtf8Char DecodeUtf8At(std::string_view text, std::size_t offset) {
  const auto first = static_cast<unsigned char>(text[offset]);
  if (first < 0x80) return {first, 1, true};
  const TLead lead = LeadOf(first);
  if (lead.Length == 0) return {kReplacementCharacter, 1, false};
  // For length 3 the mask is 0xFF >> 4 = 0x0F, so E2 82 AC starts as 2 and grows to 0x82, then
  // 0x20AC.
  char32_t code = first & (0xFF >> (lead.Length + 1));
  for (std::size_t i = 1; i < lead.Length; ++i) {
    if (offset + i >= text.size()) return {kReplacementCharacter, i, false};
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    const bool inRange = i == 1 ? byte >= lead.SecondLow && byte <= lead.SecondHigh : IsContinuation(byte);
    // The bad byte is not counted, so decoding resumes on it: E2 41 yields one replacement and
    // then keeps the 'A'.
    if (!inRange) return {kReplacementCharacter, i, false};
    code = (code << 6) | (byte & 0x3F);
  }
  return {code, lead.Length, true};
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const TUtf8Char c = DecodeUtf8At(text, i);
    if (!c.Valid) return false;
    i += c.Length;
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // A lone bad byte becomes three (EF BF BD), so the result can outgrow this.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const TUtf8Char c = DecodeUtf8At(text, i);
    if (c.Valid) {
      out.append(text.substr(i, c.Length));
    } else {
      AppendUtf8(out, kReplacementCharacter);
    }
    i += c.Length;
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::string CodePointName(char32_t codePoint) {
  char name[16];
  // Four digits are the minimum: 0x1F600 prints as U+1F600.
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
  return name;
}

}  // namespace zarvik
