/*
 * Turns a client's memory requests into byte positions, moves bytes to and from the machine's
 * 32-bit words, and codes them as base64. A read goes from ReferenceBase through ClipToMemory to
 * ReadBytes; a write must pass WriteStart as a whole before WriteByte stores its bytes. ReadBytes
 * and WriteByte index the memory without a check, so they rely on those earlier steps.
 */
#include "dap/dap_memory.h"

#include <algorithm>
#include <charconv>

namespace zarvik::dap {

std::string QuadwordReference(int address) { return "mem[" + std::to_string(address) + "]"; }

std::optional<int64_t> ReferenceBase(std::string_view reference) {
  if (reference == kDataReference) return 0;
  if (!reference.starts_with("mem[") || !reference.ends_with("]")) return std::nullopt;
  // Both tests passed, so the size is at least 5; "mem[12]" has size 7 and leaves two digits.
  const std::string_view digits = reference.substr(4, reference.size() - 5);
  int address = -1;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), address);
  // from_chars stops at the first non-digit, so the end pointer is compared to refuse "mem[1x]".
  if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() ||
      address < 0 || address >= kMemoryQuadwords) {
    return std::nullopt;
  }
  return int64_t{address} * 16;
}

TByteRange ClipToMemory(int64_t base, int64_t offset, int64_t count) {
  int64_t start = 0;
  int64_t end = 0;
  TByteRange range;
  if (__builtin_add_overflow(base, offset, &start)) {
    // Far past either end: nothing to read.
    range.From = range.To = offset < 0 ? 0 : kMemoryBytes;
    range.Unreadable = count;
    return range;
  }
  if (__builtin_add_overflow(start, count, &end)) end = INT64_MAX;
  range.From = std::clamp<int64_t>(start, 0, kMemoryBytes);
  // From is the lower bound so that the range is never reversed. Offset -8 and count 24 on base 0
  // give [0, 16) with 8 unreadable; offset -32 and count 16 give an empty range with 16
  // unreadable.
  range.To = std::clamp<int64_t>(end, range.From, kMemoryBytes);
  // Whatever of the request was not read, before 0 or after the end.
  range.Unreadable = count - (range.To - range.From);
  return range;
}

std::optional<int64_t> WriteStart(int64_t base, int64_t offset, std::size_t size) {
  int64_t start = 0;
  if (__builtin_add_overflow(base, offset, &start) || start < 0 || start > kMemoryBytes) return std::nullopt;
  // Compares with the room left, as start + size could overflow. A start at the very end admits
  // only an empty write.
  if (size > static_cast<uint64_t>(kMemoryBytes - start)) return std::nullopt;
  return start;
}

std::vector<unsigned char> ReadBytes(const TMachine& machine, int64_t from, int64_t to) {
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(std::max<int64_t>(to - from, 0)));
  for (int64_t i = from; i < to; ++i) {
    // Byte 22 is in Words[1] of quadword 1, shifted down by 16.
    const uint32_t word = machine.DataMemory[i / 16].Words[(i % 16) / 4];
    bytes.push_back(static_cast<unsigned char>(word >> (8 * (i % 4))));
  }
  return bytes;
}

void WriteByte(TMachine& machine, int64_t at, unsigned char byte) {
  uint32_t& word = machine.DataMemory[at / 16].Words[(at % 16) / 4];
  const int shift = static_cast<int>(8 * (at % 4));
  word = (word & ~(uint32_t{0xFF} << shift)) | (uint32_t{byte} << shift);
}

std::string Base64(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    // Absent bytes count as zero and their digits become '=': the single byte 0x4D gives "TQ==".
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[n & 63] : '=';
  }
  return out;
}

bool FromBase64(std::string_view text, std::vector<unsigned char>& out) {
  out.clear();
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = 0;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == '=') {
      break;
    } else {
      return false;
    }
    // Old bits are never cleared; they shift out at the top, and the mask below picks the eight
    // wanted. "TQ" makes 0x4D0 with 12 bits held, so 0x4D goes out and 4 bits stay.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

}  // namespace zarvik::dap
