/*
 * Converts data memory to and from a text image with one addressed quadword a line. A read goes
 * from file to text to a list of entries, and the machine is written only once the whole text has
 * parsed, so a failed read leaves its memory as it was. Within the parser a bad line travels as a
 * thrown TLineError, which the line loop catches and completes with the line number. Operations
 * that can fail describe the failure in a TProblem; their string overloads pass on just its text.
 */
#include "core/memory_image.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "core/atomic_file.h"
#include "core/decimal_place.h"

namespace zarvik {
namespace {

// LF is missing because the parser splits lines at it; CR counts as blank, so the CR of a CR LF
// ending disappears in Trim.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Only `text` is folded, so `lower` must already be in lower case or it can never match.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (Lower(text[i]) != lower[i]) return false;
  }
  return true;
}

// Empty text is refused so that a lone "-" or "+", whose body is empty, is not read as the integer
// 0.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool HasHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && Lower(text[1]) == 'x';
}

// A quoted token for a message; very long ones are cut, control characters
// (a NUL among them) are shown as '?'.
std::string Quoted(std::string_view token) {
  constexpr std::size_t kShown = 40;
  std::string text = "\"";
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative, compare below
  // 0x20 and turn into '?'.
  for (const char c : token.substr(0, kShown)) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (token.size() > kShown) text += "...";
  return text + "\"";
}

// Carries the reason alone, as the functions that throw it do not know the line number;
// ParseMemoryImage catches it and adds that.
class TLineError {
 public:
  explicit TLineError(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Whether a literal that the single range cannot hold is too large (rather
// than too small).
bool BeyondSingleRangeIsLarge(std::string_view body) { return LeadingDecimalPlace(body) > 0; }

// One word in any of its forms, as its 32-bit pattern.
uint32_t ReadWord(std::string_view token) {
  // front() needs a token that is not empty, which ReadLine ensures by trimming before it cuts
  // each word.
  const bool negative = token.front() == '-';
  const bool sign = negative || token.front() == '+';
  const std::string_view body = sign ? token.substr(1) : token;

  if (HasHexPrefix(body)) {
    if (sign) throw TLineError("the hexadecimal word " + Quoted(token) + " takes no sign");
    const std::string_view digits = body.substr(2);
    if (digits.empty()) throw TLineError("the word " + Quoted(token) + " is not a number");
    for (const char c : digits) {
      if (!IsHexDigit(c)) throw TLineError("the word " + Quoted(token) + " is not a number");
    }
    // Eight digits fill 32 bits exactly, so the conversion below cannot overflow and its result
    // needs no check. Leading zeros count as digits too.
    if (digits.size() > 8)
      throw TLineError("the hexadecimal word " + Quoted(token) + " has more than 8 digits");
    uint32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return value;
  }

  if (AllDigits(body)) {
    uint64_t magnitude = 0;
    const auto read = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    // The range joins signed and unsigned 32-bit integers: 4294967295 and -1 are both accepted and
    // give the same pattern, 0xFFFFFFFF.
    const uint64_t limit = negative ? uint64_t{1} << 31 : std::numeric_limits<uint32_t>::max();
    if (read.ec != std::errc{} || magnitude > limit) {
      throw TLineError("the integer " + Quoted(token) + " is outside -2147483648..4294967295");
    }
    // The subtraction wraps in 64 bits and the cast keeps the low half, the two's complement
    // pattern: -2 becomes 0xFFFFFFFE. An integer "-0" gives 0, while "-0.0" goes the float way and
    // keeps its sign bit.
    return static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
  }

  const uint32_t signBit = negative ? 0x80000000u : 0u;
  if (EqualsIgnoringCase(body, "inf") || EqualsIgnoringCase(body, "infinity")) return signBit | 0x7F800000u;
  if (EqualsIgnoringCase(body, "nan")) return signBit | 0x7FC00000u;

  // A decimal floating-point literal: from_chars takes names and other forms
  // too, so the text must begin with a digit or a point and be read whole.
  const bool floatLike = body.find_first_of(".eE") != std::string_view::npos;
  // Testing the first character also stops a second sign: from_chars would accept the "-1.5" left
  // over from "--1.5".
  if (floatLike && !body.empty() && (IsDigit(body[0]) || body[0] == '.')) {
    float value = 0.0f;
    const auto read =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // Anything left unread makes the word invalid: of "1.5x" from_chars takes "1.5" and stops at
    // the x.
    if (read.ptr == body.data() + body.size()) {
      if (read.ec == std::errc{}) return signBit | (std::bit_cast<uint32_t>(value) & 0x7FFFFFFFu);
      // from_chars reports too large and too small with the same code and leaves `value`
      // untouched, so the text itself has to decide: 1e60 is refused, -1e-60 becomes 0x80000000.
      if (read.ec == std::errc::result_out_of_range) {
        if (BeyondSingleRangeIsLarge(body)) {
          throw TLineError("the float " + Quoted(token) + " is outside the single-precision range");
        }
        return signBit;  // nearer to zero than to the smallest subnormal
      }
    }
  }
  throw TLineError("the word " + Quoted(token) + " is not a number");
}

int32_t ReadAddress(std::string_view text) {
  const std::string_view address = Trim(text);
  if (address.empty()) throw TLineError("no address before the ':'");
  const bool hex = HasHexPrefix(address);
  const std::string_view digits = hex ? address.substr(2) : address;
  bool valid = !digits.empty();
  for (const char c : digits) {
    if (!(hex ? IsHexDigit(c) : IsDigit(c))) valid = false;
  }
  if (!valid) throw TLineError("the address " + Quoted(address) + " is not a number");
  uint32_t value = 0;
  const auto read = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  // Both tests are needed: on overflow from_chars leaves `value` at 0, so an address such as
  // 99999999999 would otherwise pass as address 0.
  if (read.ec != std::errc{} || value >= static_cast<uint32_t>(kMemoryQuadwords)) {
    throw TLineError("the address " + Quoted(address) + " is outside 0.." +
                     std::to_string(kMemoryQuadwords - 1));
  }
  return static_cast<int32_t>(value);
}

// One line without its comment; false when it holds nothing.
bool ReadLine(std::string_view line, TMemoryImageEntry& entry) {
  if (Trim(line).empty()) return false;
  // Splits at the first colon; a later one stays inside a word, which ReadWord then refuses.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) throw TLineError("no ':' after the address");
  entry.Address = ReadAddress(line.substr(0, colon));

  std::string_view rest = line.substr(colon + 1);
  int count = 0;
  while (true) {
    // Trimming on every round puts a word's first character at index 0, so the scan below advances
    // at least once and the loop ends.
    rest = Trim(rest);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    // Checked before the store, which keeps the index within 0..3; a fifth word is reported as one
    // too many even if it is unreadable.
    if (count == 4) throw TLineError("more than 4 words: a quadword has x, y, z and w");
    entry.Value.Words[count++] = ReadWord(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (count < 4) {
    throw TLineError(std::to_string(count) + (count == 1 ? " word" : " words") +
                     " only: a quadword has x, y, z and w");
  }
  return true;
}

// NaNs are named by hand, sign included but payload dropped. Other values get the shortest text
// that reads back as the same float, which fits the buffer easily; to_chars writes no terminator,
// so the returned end sets the length.
std::string ShortestFloat(uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  if (value != value) return (bits & 0x80000000u) != 0 ? "-nan" : "nan";
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// Falls back to a general input/output error when errno was not set, so a message never ends in
// "Success".
std::string SystemReason(int code) { return std::strerror(code != 0 ? code : EIO); }

}  // namespace

bool ParseMemoryImage(std::string_view text, std::vector<TMemoryImageEntry>& entries, std::string& error) {
  TProblem problem;
  const bool parsed = ParseMemoryImage(text, entries, problem);
  if (!parsed) error = problem.Text;
  return parsed;
}

bool ParseMemoryImage(std::string_view text, std::vector<TMemoryImageEntry>& entries, TProblem& problem) {
  entries.clear();
  // Editors may begin a UTF-8 file with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // For each address, the line that first gave it; 0 can mean "not given yet" because line numbers
  // start at 1.
  std::vector<int> firstLine(kMemoryQuadwords, 0);
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without LF needs its own case: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would never end.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // The comment goes before any parsing, so a ':' or stray words in it do not matter; without a
    // ';' the whole line stays.
    line = line.substr(0, line.find(';'));
    try {
      TMemoryImageEntry entry{};
      if (!ReadLine(line, entry)) continue;
      int& first = firstLine[static_cast<std::size_t>(entry.Address)];
      if (first != 0) {
        throw TLineError("address " + std::to_string(entry.Address) + " is given again (first on line " +
                         std::to_string(first) + ")");
      }
      first = lineNumber;
      entries.push_back(entry);
    } catch (const TLineError& lineError) {
      // A failure hands back no entries, not even those of the good lines before it.
      entries.clear();
      problem = TProblem{};
      problem.Kind = TProblemKind::MemoryImage;
      problem.Line = lineNumber;
      problem.Cause = lineError.Text();
      problem.Text = "Memory image line " + std::to_string(lineNumber) + ": " + problem.Cause;
      return false;
    }
  }
  return true;
}

bool ReadMemoryImageFile(TMachine& machine, const std::string& path, std::string& error) {
  TProblem problem;
  const bool read = ReadMemoryImageFile(machine, path, problem);
  if (!read) error = problem.Text;
  return read;
}

bool ReadMemoryImageFile(TMachine& machine, const std::string& path, TProblem& problem) {
  // Returns false itself, so that each failure below can fill the problem and leave in one
  // statement.
  const auto cannotOpen = [&](const std::string& reason) {
    problem = TProblem{};
    problem.Kind = TProblemKind::CannotOpen;
    problem.File = path;
    problem.Cause = reason;
    problem.Text = "Cannot open the memory image \"" + path + "\": " + reason;
    return false;
  };
  if (path.empty()) return cannotOpen("no file name given");
  // Opened without blocking: a FIFO without a writer must not hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return cannotOpen(SystemReason(errno));
  std::string text;
  // From here failures are noted in `reason` instead of returning at once, so that every path
  // reaches the single close below.
  std::string reason;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    reason = SystemReason(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = "it is a directory";
  } else if (!S_ISREG(info.st_mode)) {
    // A device or a pipe may never end (/dev/zero): only files are read.
    reason = "it is not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > kMaxMemoryImageBytes) {
    reason = "it is larger than " + std::to_string(kMaxMemoryImageBytes) + " bytes";
  } else {
    // Read to the end, but never past the bound: the file may grow meanwhile.
    text.resize(kMaxMemoryImageBytes + 1);
    std::size_t size = 0;
    // The buffer is one byte longer than the bound, which tells a file of exactly the permitted
    // size from one that has grown past it since fstat.
    while (size < text.size()) {
      const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
      // A signal interrupted the read before it delivered anything; that is no failure, so it is
      // tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = SystemReason(errno);
        break;
      }
      if (n == 0) break;
      size += static_cast<std::size_t>(n);
    }
    if (reason.empty() && size > kMaxMemoryImageBytes) {
      reason = "it is larger than " + std::to_string(kMaxMemoryImageBytes) + " bytes";
    }
    text.resize(size);
  }
  ::close(fd);
  if (!reason.empty()) return cannotOpen(reason);

  std::vector<TMemoryImageEntry> entries;
  if (!ParseMemoryImage(text, entries, problem)) {
    problem.File = path;
    return false;
  }
  // ReadAddress has already checked the range of each address. Addresses that the image does not
  // give keep their present contents.
  for (const TMemoryImageEntry& entry : entries) machine.DataMemory[entry.Address] = entry.Value;
  return true;
}

std::string FormatMemoryImage(const TMachine& machine) {
  std::string text =
      "; Zarvik data memory image: one quadword a line, ADDRESS: X Y Z W\n"
      "; Words are 32-bit patterns in hexadecimal; the comment shows them as floats.\n";
  // 48 is a line without its float comment: 3 for the address, 2 for ": ", four words of 10 and 3
  // spaces. It is an estimate; the string still grows as needed.
  text.reserve(text.size() + kMemoryQuadwords * 48);
  for (int address = 0; address < kMemoryQuadwords; ++address) {
    const uint32_t* w = machine.DataMemory[address].Words;
    fmt::format_to(std::back_inserter(text), "{:3d}: 0x{:08X} 0x{:08X} 0x{:08X} 0x{:08X}", address, w[0],
                   w[1], w[2], w[3]);
    // Tests the bits, not the float values: a quadword holding -0.0 (0x80000000) gets its comment,
    // one of four zero words does not. The parser drops these comments, so reading back relies on
    // the hexadecimal words alone, which keep every pattern, NaN payloads included.
    if ((w[0] | w[1] | w[2] | w[3]) != 0) {
      text += "  ; ";
      for (int k = 0; k < 4; ++k) {
        if (k > 0) text += ' ';
        text += ShortestFloat(w[k]);
      }
    }
    text += '\n';
  }
  return text;
}

bool WriteMemoryImageFile(const TMachine& machine, const std::string& path, std::string& error) {
  TProblem problem;
  const bool written = WriteMemoryImageFile(machine, path, problem);
  if (!written) error = problem.Text;
  return written;
}

bool WriteMemoryImageFile(const TMachine& machine, const std::string& path, TProblem& problem) {
  std::string reason;
  if (WriteFileAtomically(path, FormatMemoryImage(machine), TTargetKind::RegularOnly, reason)) return true;
  problem = TProblem{};
  // The same kind as a failed read; only Text tells that the file was to be written.
  problem.Kind = TProblemKind::CannotOpen;
  problem.File = path;
  problem.Cause = reason;
  problem.Text = "Cannot write the memory image \"" + path + "\": " + reason;
  return false;
}

}  // namespace zarvik
