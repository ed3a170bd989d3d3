/*
 * Splits a source line into spans for colouring. Classify cuts off the comment, then settles
 * whether the rest is a label line or up to two mnemonics with operands; the operand count from
 * the definitions tells ClassifyOperands where the first half stops and the second begins. Operand
 * text ends up in ClassifyOperandText, which picks out registers, labels and numbers. Label
 * references are found only among the names last given to SetLabels, so those, as SourceLabels
 * returns them, must be set before Classify is called.
 */
#include "present/source_highlight.h"

#include <cctype>

#include "asm/assembler.h"

namespace zarvik {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
// The point is part of a word so that "VF01.xyz" stays whole and reaches IsRegisterWord with its
// field letters.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.'; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos;
}

std::size_t NextBlank(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !IsBlank(text[pos])) ++pos;
  return pos;
}

// Field letters after a register name, with or without a point before them.
bool IsField(std::string_view rest) {
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  for (char c : rest) {
    // Order and repeats are not checked, and an empty rest passes, so a bare register name is
    // accepted.
    if (c != 'X' && c != 'Y' && c != 'Z' && c != 'W') return false;
  }
  return true;
}

// VF00..VF31, VI00..VI15, ACC, I, Q, P, R, each with optional field letters.
bool IsRegisterWord(const std::string& word) {
  if (word.size() >= 3 && word[0] == 'V' && (word[1] == 'F' || word[1] == 'I') && IsDigit(word[2])) {
    std::size_t end = 2;
    int number = 0;
    // Stopping once the number passes 99 keeps a long digit run from overflowing int; such a
    // number is above either limit anyway. "VF7" and "VF07" both give 7, "VI16" fails.
    while (end < word.size() && IsDigit(word[end]) && number <= 99)
      number = number * 10 + (word[end++] - '0');
    const int highest = word[1] == 'F' ? 31 : 15;
    return number <= highest && IsField(std::string_view(word).substr(end));
  }
  for (std::string_view name : {"ACC", "I", "Q", "P", "R"}) {
    if (word.compare(0, name.size(), name) == 0 && IsField(std::string_view(word).substr(name.size()))) {
      return true;
    }
  }
  return false;
}

// A number starting at `pos`: decimal, 0x hexadecimal or a float literal with
// an optional exponent.
std::size_t NumberEnd(std::string_view text, std::size_t pos) {
  const bool hex =
      pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X');
  std::size_t end = hex ? pos + 2 : pos;
  while (end < text.size()) {
    const char c = text[end];
    // In hexadecimal "E" is a digit, so a sign after it ends the number: "0x1E+2" stops before
    // "+", while "1E+2" is taken whole.
    if (IsDigit(c) || c == '.' || (hex && std::isxdigit(static_cast<unsigned char>(c)) != 0)) {
      ++end;
    } else if (!hex && (c == 'e' || c == 'E')) {
      ++end;
      if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    } else {
      break;
    }
  }
  return end;
}

void Add(std::vector<TSourceSpan>& spans, std::size_t start, std::size_t end, TSourceSpanKind kind) {
  if (end > start) spans.push_back({static_cast<int>(start), static_cast<int>(end - start), kind});
}

}  // namespace

void TSourceClassifier::SetLabels(const std::vector<std::string>& names) {
  labels_.clear();
  for (const std::string& name : names) labels_.insert(Upper(name));
}

int TSourceClassifier::OperandCountOfToken(std::string_view token, int unit) const {
  if (token.empty() || token.size() > static_cast<std::size_t>(kMaxTokenLength)) return -1;
  TMnemonicMatch match;
  if (!LookupMnemonic(defs_, Upper(token).c_str(), unit, match)) return -1;
  return defs_.Defs[match.DefIndex].OperandCount;
}

std::vector<TSourceSpan> TSourceClassifier::Classify(std::string_view line) const {
  std::vector<TSourceSpan> spans;
  const std::size_t semicolon = line.find(';');
  const std::string_view code = line.substr(0, semicolon);

  std::size_t begin = SkipBlanks(code, 0);
  std::size_t end = code.size();
  while (end > begin && IsBlank(code[end - 1])) --end;
  if (end > begin && code[end - 1] == ':') {
    Add(spans, begin, end, TSourceSpanKind::Label);
  } else if (end > begin) {
    std::size_t pos = begin;
    for (int unit = 0; unit < 2 && pos < end; ++unit) {
      const std::size_t tokenEnd = NextBlank(code, pos);
      const int count = OperandCountOfToken(code.substr(pos, tokenEnd - pos), unit);
      // Zero is a valid count, a mnemonic without operands, so only a negative one means no match.
      if (count < 0) {
        // Not a mnemonic here: the rest still shows its registers and numbers.
        ClassifyOperandText(code, pos, end, spans);
        pos = end;
        break;
      }
      Add(spans, pos, tokenEnd, TSourceSpanKind::Mnemonic);
      pos = ClassifyOperands(code, tokenEnd, count, spans);
      pos = SkipBlanks(code, pos);
    }
  }
  if (semicolon != std::string_view::npos) Add(spans, semicolon, line.size(), TSourceSpanKind::Comment);
  return spans;
}

std::size_t TSourceClassifier::ClassifyOperands(std::string_view code, std::size_t pos, int count,
                                                std::vector<TSourceSpan>& spans) const {
  for (int k = 0; k < count; ++k) {
    pos = SkipBlanks(code, pos);
    std::size_t end = pos;
    // Only the last operand ends at a blank; earlier ones run to their comma, so blanks before it
    // are allowed. With count 2, "VF01 , VF02 NOP" gives "VF01 " and "VF02", and "NOP" is left for
    // the next unit. Without a comma the operand takes the rest of the code.
    if (k == count - 1) {
      end = NextBlank(code, pos);
    } else {
      while (end < code.size() && code[end] != ',') ++end;
    }
    ClassifyOperandText(code, pos, end, spans);
    pos = end;
    if (k != count - 1 && pos < code.size()) ++pos;  // the ","
  }
  return pos;
}

void TSourceClassifier::ClassifyOperandText(std::string_view code, std::size_t begin, std::size_t end,
                                            std::vector<TSourceSpan>& spans) const {
  std::size_t pos = begin;
  while (pos < end) {
    const char c = code[pos];
    if (IsWordStart(c)) {
      std::size_t wordEnd = pos;
      while (wordEnd < end && IsWordChar(code[wordEnd])) ++wordEnd;
      const std::string word = Upper(code.substr(pos, wordEnd - pos));
      if (IsRegisterWord(word)) {
        Add(spans, pos, wordEnd, TSourceSpanKind::Register);
      } else if (labels_.count(word) != 0) {
        Add(spans, pos, wordEnd, TSourceSpanKind::Label);
      }
      // Skips the word even when it got no span, so the digit in an unknown "LOOP1" is not shown
      // as a number.
      pos = wordEnd;
    } else if (IsDigit(c) || (c == '.' && pos + 1 < end && IsDigit(code[pos + 1]))) {
      // A sign right before a number belongs to it.
      const std::size_t start =
          pos > begin && (code[pos - 1] == '-' || code[pos - 1] == '+') &&
                  (pos - 1 == begin || !std::isalnum(static_cast<unsigned char>(code[pos - 2])))
              ? pos - 1
              : pos;
      // In "10-4" the minus follows a digit and stays outside the span; in "(-4" it is included.
      // NumberEnd looks at all of the code, hence the cut at end.
      const std::size_t numberEnd = std::min(NumberEnd(code, pos), end);
      Add(spans, start, numberEnd, TSourceSpanKind::Number);
      pos = numberEnd;
    } else {
      ++pos;
    }
  }
}

std::vector<std::string> SourceLabels(std::string_view text) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  // The "<=" lets an empty last line through; pos then becomes size + 1 and the loop ends.
  while (pos <= text.size()) {
    std::size_t lineEnd = text.find('\n', pos);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    std::string_view line = text.substr(pos, lineEnd - pos);
    line = line.substr(0, line.find(';'));
    std::size_t begin = SkipBlanks(line, 0);
    std::size_t end = line.size();
    while (end > begin && IsBlank(line[end - 1])) --end;
    // A colon alone names nothing. "  loop: ; start" yields "loop"; repeats are kept, in source
    // order.
    if (end > begin + 1 && line[end - 1] == ':') names.emplace_back(line.substr(begin, end - 1 - begin));
    pos = lineEnd + 1;
  }
  return names;
}

}  // namespace zarvik
