// Document formatting: the upper mnemonic at one indent, the lower mnemonic
// and the comments each in a column of their own. Only blanks move, and only
// where the loader skips them; a line whose new form would decode to
// anything else than the old one is left as written.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "core/line_reader.h"
#include "lsp/features.h"
#include "lsp/line_lexer.h"

namespace zarvik::lsp {
namespace {

constexpr std::size_t kIndent = 8;
constexpr std::size_t kLongestPiece = kLineBufferSize - 1;

struct TFormattedLine {
  std::string Code;     // without the comment
  std::string Comment;  // from the ";" on, empty when none
  std::size_t UpperWidth = 0;
  std::string Lower;  // the lower part, placed at the lower column
  bool Instruction = false;
  bool Keep = false;  // left as written
};

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// One half: the mnemonic token, a blank, the operands as written with ", "
// after each comma.
std::string Half(std::string_view line, const std::vector<TLexToken>& tokens, int unit) {
  std::string out;
  for (const TLexToken& token : tokens) {
    if (token.Unit != unit || (token.Part != TPart::Mnemonic && token.Part != TPart::Operand)) continue;
    const std::string_view text = line.substr(token.Begin, token.End - token.Begin);
    if (token.Part == TPart::Mnemonic) {
      out += text;
      continue;
    }
    if (token.Operand == 0 && !text.empty()) out += ' ';
    out += text;
    if (token.CommaAfter) out += ", ";
  }
  return std::string(TrimRight(out));
}

bool SameOperand(const TOperand& a, const TOperand& b) {
  return a.Kind == b.Kind && a.Reg == b.Reg && a.BigImm == b.BigImm && a.SmallImm == b.SmallImm &&
         std::bit_cast<uint32_t>(a.FloatImm) == std::bit_cast<uint32_t>(b.FloatImm) &&
         std::strcmp(a.Mask, b.Mask) == 0 && std::strcmp(a.LabelRef, b.LabelRef) == 0;
}

bool SameLine(const TProgramLine& a, const TProgramLine& b) {
  if (a.Marker != b.Marker) return false;
  for (int unit = 0; unit < 2; ++unit) {
    if (a.DefIndex[unit] != b.DefIndex[unit] || a.VariantCode[unit] != b.VariantCode[unit] ||
        std::strcmp(a.DestMask[unit], b.DestMask[unit]) != 0) {
      return false;
    }
    for (int k = 0; k < kMaxOperands; ++k) {
      if (!SameOperand(a.Operands[unit][k], b.Operands[unit][k])) return false;
    }
  }
  return true;
}

// Decodes a line's code as the second pass would into a spare slot of the
// scratch machine; false when it does not load.
bool Decode(TMachine& machine, std::string_view code, TProgramLine& out) {
  std::string text(code);
  text.push_back('\0');
  CleanLine(text.data());
  machine.LineCount = 0;
  if (DecodeInstructionLine(machine, text.c_str()) != 1) return false;
  out = machine.Lines[0];
  return true;
}

}  // namespace

std::string FormatSource(const std::string& text, const TInstrDefs& defs) {
  // The labels the lines name: those of the text as it is.
  auto machine = std::make_unique<TMachine>();
  machine->InstrDefs = defs;
  TLoadDetail detail;
  TLoadOptions options;
  options.KeepGoing = true;
  options.KeepStore = true;
  char message[kMessageSize] = {};
  LoadSourceWith(*machine, nullptr, text.data(), text.size(), message, detail, options);

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(
        std::string_view(text).substr(start, (end == std::string::npos ? text.size() : end) - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  std::vector<TFormattedLine> formatted(lines.size());
  std::size_t upperWidth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    TFormattedLine& out = formatted[i];
    const bool crlf = !line.empty() && line.back() == '\r';
    const std::string_view body = crlf ? line.substr(0, line.size() - 1) : line;
    if (body.size() > kLongestPiece || crlf) {
      out.Keep = true;  // read in pieces, or with line ends of its own kind: left alone
      continue;
    }
    const std::vector<TLexToken> tokens = LexLine(body, defs);
    const std::size_t semicolon = body.find(';');
    if (semicolon != std::string_view::npos) out.Comment = std::string(TrimRight(body.substr(semicolon)));
    const std::string_view code = TrimRight(body.substr(0, semicolon));
    const auto label =
        std::find_if(tokens.begin(), tokens.end(), [](const TLexToken& t) { return t.Part == TPart::Label; });
    if (label != tokens.end()) {
      out.Code = std::string(body.substr(label->Begin, label->End - label->Begin)) + ":";
      continue;
    }
    if (code.find_first_not_of(" \t") == std::string_view::npos) {
      out.Keep = out.Comment.empty() ? false : true;  // a comment line stays where it is
      continue;
    }
    const std::string upper = Half(body, tokens, 0);
    std::string lower = Half(body, tokens, 1);
    for (const TLexToken& token : tokens) {
      if (token.Part == TPart::Rest)
        lower += " " + std::string(body.substr(token.Begin, token.End - token.Begin));
    }
    TProgramLine before;
    TProgramLine after;
    std::string joined(kIndent, ' ');
    joined += upper;
    joined += ' ';
    joined += lower;
    if (!Decode(*machine, code, before) || !Decode(*machine, joined, after) || !SameLine(before, after)) {
      out.Keep = true;
      continue;
    }
    out.Instruction = true;
    out.Code = std::string(kIndent, ' ') + upper;
    out.UpperWidth = out.Code.size();
    out.Lower = lower;
    upperWidth = std::max(upperWidth, out.Code.size());
  }

  const std::size_t lowerColumn = upperWidth + 2;
  std::size_t codeWidth = 0;
  for (TFormattedLine& out : formatted) {
    if (out.Instruction) out.Code += std::string(lowerColumn - out.Code.size(), ' ') + out.Lower;
    if (!out.Keep && !out.Comment.empty()) codeWidth = std::max(codeWidth, out.Code.size());
  }
  const std::size_t commentColumn = codeWidth + 2;

  std::string result;
  result.reserve(text.size() + text.size() / 4);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TFormattedLine& out = formatted[i];
    std::string line;
    if (out.Keep) {
      line = std::string(out.Comment.empty() || lines[i].find(';') == std::string_view::npos
                             ? lines[i]
                             : std::string_view(lines[i]));
    } else if (out.Comment.empty()) {
      line = out.Code;
    } else if (out.Code.empty()) {
      line = out.Comment;
    } else {
      line = out.Code + std::string(commentColumn - out.Code.size(), ' ') + out.Comment;
    }
    // A line that would now be read in pieces keeps its old form.
    const std::size_t semicolon = line.find(';');
    if (!out.Keep && (semicolon == std::string::npos ? line.size() : semicolon) > kLongestPiece)
      line = lines[i];
    result += line;
    if (i + 1 < lines.size()) result += '\n';
  }
  return result;
}

}  // namespace zarvik::lsp
