// The source writer: spells every line of the program store as source text
// and keeps only spellings that the assembler reads back to the same fields.
#include "asm/source_writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "asm/assembler.h"
#include "core/atomic_file.h"

namespace zarvik {
namespace {

// A line is read in pieces of kReadChunk characters, its line end included:
// a longer one would reach the loader as two lines.
constexpr std::size_t kMaxSourceLine = kReadChunk - 1;
constexpr const char* kIndent = "        ";
constexpr std::size_t kWidestUpperColumn = 40;

// Variant suffixes as the lookup compares them (in capitals).
constexpr const char* kTokenSuffixes[kVariantCount] = {
    "", "I", "X", "Y", "Z", "W", "Q", "A", "AI", "AQ", "AX", "AY", "AZ", "AW",
};

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string UpperText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Upper(c);
  return result;
}

std::string LowerText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Lower(c);
  return result;
}

template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

std::string Printf(const char* format, int value) { return fmt::sprintf(format, value); }

std::string Hex(int32_t value) { return fmt::format("0x{:X}", static_cast<uint32_t>(value)); }

int PatternKind(const char* pattern) {
  const std::string upper = UpperText(std::string_view(pattern, strnlen(pattern, kPatternSize - 1)));
  for (int kind = 1; kind < kOperandKindCount; ++kind) {
    if (upper == kOperandKindNames[kind]) return kind;
  }
  return kKindNone;
}

bool SameOperand(const TOperand& a, const TOperand& b) {
  return a.Kind == b.Kind && a.Reg == b.Reg && FieldText(a.Mask) == FieldText(b.Mask) &&
         a.BigImm == b.BigImm && a.SmallImm == b.SmallImm &&
         std::bit_cast<uint32_t>(a.FloatImm) == std::bit_cast<uint32_t>(b.FloatImm) &&
         FieldText(a.LabelRef) == FieldText(b.LabelRef);
}

bool SameInstructions(const TProgramLine& a, const TProgramLine& b) {
  if (a.Marker != b.Marker) return false;
  for (int unit = kUnitUpper; unit <= kUnitLower; ++unit) {
    if (a.DefIndex[unit] != b.DefIndex[unit] || a.VariantCode[unit] != b.VariantCode[unit] ||
        FieldText(a.DestMask[unit]) != FieldText(b.DestMask[unit])) {
      return false;
    }
    for (int k = 0; k < kMaxOperands; ++k) {
      if (!SameOperand(a.Operands[unit][k], b.Operands[unit][k])) return false;
    }
  }
  return true;
}

// Field letters after a register number: directly when they cannot be taken
// for more digits, else after a "." (which the register reader skips once).
std::string FieldAfterNumber(std::string_view mask) {
  if (mask.empty()) return "";
  const std::string letters = LowerText(mask);
  return (IsDigit(mask[0]) || mask[0] == '.') ? "." + letters : letters;
}

// Whether the line splitter hands `text` back whole as one operand: an
// operand before the last ends at a ",", the last one at a blank.
bool SplitsWhole(const std::string& text, bool last) {
  if (text.empty() || text.size() > static_cast<std::size_t>(kMaxTokenLength) || text[0] == ' ') return false;
  for (const char c : text) {
    if (c == ';' || c == '\t' || c == '\r' || c == '\n' || c == '\0') return false;
    if (last ? c == ' ' : c == ',') return false;
  }
  return true;
}

// Keeps the first spelling that reads back (or, for a line that must be
// short, the shortest one); the first one that splits whole is the fallback.
class TChooser {
 public:
  TChooser(bool shortest, bool last, const std::function<bool(const std::string&)>& readsBack)
      : shortest_(shortest), last_(last), readsBack_(readsBack) {}

  // True when the search may stop.
  bool Try(const std::string& text) {
    if (found_ && !shortest_) return true;
    if (!SplitsWhole(text, last_)) return false;
    if (fallback_.empty()) fallback_ = text;
    if ((!found_ || text.size() < chosen_.size()) && readsBack_(text)) {
      chosen_ = text;
      found_ = true;
    }
    return found_ && !shortest_;
  }
  bool Found() const { return found_; }
  bool Last() const { return last_; }
  const std::string& Text() const { return found_ ? chosen_ : fallback_; }

 private:
  bool shortest_;
  bool last_;
  const std::function<bool(const std::string&)>& readsBack_;
  bool found_ = false;
  std::string chosen_;
  std::string fallback_;
};

// A VI or VF register with its field letters, in the spellings that read as
// the same register and field.
bool TryRegister(TChooser& chooser, const char* file, int reg, std::string_view mask) {
  const std::string field = FieldAfterNumber(mask);
  const std::string letters = LowerText(mask);
  const std::string name(file);
  return chooser.Try(name + Printf("%02d", reg) + field) ||
         chooser.Try(name + Printf("%02d", reg) + "." + letters) ||
         chooser.Try(name + Printf("%d", reg) + field);
}

// A number for an immediate the label table must not capture.
bool TrySmallNumber(TChooser& chooser, int32_t value) {
  return chooser.Try(Printf("%d", value)) || (value >= 0 && chooser.Try(Printf("+%d", value)));
}

bool TryWideNumber(TChooser& chooser, int32_t value, bool hexFirst) {
  const std::string decimal = Printf("%d", value);
  const std::string hex = Hex(value);
  const std::string& preferred = hexFirst ? hex : decimal;
  const std::string& other = hexFirst ? decimal : hex;
  if (chooser.Try(preferred) || chooser.Try(other)) return true;
  // Leading zeros change no number but do change the name compared; so does
  // an "x" without its "0".
  for (std::string zeros = "0"; zeros.size() + hex.size() <= static_cast<std::size_t>(kMaxTokenLength);
       zeros += '0') {
    if (chooser.Try(zeros + preferred) || chooser.Try(zeros + other)) return true;
  }
  return chooser.Try(hex.substr(1));
}

// A label reference as the user would write it: the label's own name, then
// the adjustment as stored.
bool TryLabelReference(TChooser& chooser, const TMachine& machine, std::string_view reference) {
  const std::size_t sign = reference.find_first_of("+-");
  const std::string_view name = reference.substr(0, sign);
  const int count = std::min(machine.LabelCount, kMaxLabels);
  for (int i = 0; i < count; ++i) {
    const std::string_view label = FieldText(machine.Labels[i].Name);
    if (UpperText(label) != name) continue;
    if (chooser.Try(std::string(label) + std::string(reference.substr(name.size())))) return true;
    break;
  }
  return chooser.Try(std::string(reference));
}

bool TryFloat(TChooser& chooser, float value) {
  if (std::isnan(value)) return false;  // no decimal literal reads as a NaN
  if (std::isinf(value)) return chooser.Try(value > 0 ? "1e39" : "-1e39");
  char text[64];
  const auto single = std::to_chars(text, text + sizeof text, value);
  std::string shortest(text, single.ptr);
  if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
  const auto wide = std::to_chars(text, text + sizeof text, static_cast<double>(value));
  // The double's shortest text reads back to exactly that double, which is
  // the single itself.
  return chooser.Try(shortest) || chooser.Try(std::string(text, wide.ptr));
}

// The spellings of one operand from what its fields hold, read as the
// definition's pattern reads them.
void TryOperand(TChooser& chooser, const TMachine& machine, int patternKind, const TOperand& op) {
  const std::string_view mask = FieldText(op.Mask);
  const std::string_view reference = FieldText(op.LabelRef);
  // A variant form overrides the kind; its operand text then fails the
  // pattern and leaves the fields cleared, as these spellings do.
  if (op.Kind != patternKind) {
    if (op.Kind == kKindAcc && chooser.Try("ACC")) return;
    if (op.Kind == kKindI && chooser.Try("I")) return;
    if (op.Kind == kKindQ && chooser.Try("Q")) return;
  }
  switch (patternKind) {
    case kKindVI:
    case kKindVIDest: TryRegister(chooser, "VI", op.Reg, mask); return;
    case kKindVF:
    case kKindVFDest: TryRegister(chooser, "VF", op.Reg, mask); return;
    case kKindAcc: chooser.Try("ACC" + LowerText(mask)); return;
    case kKindImm24: TryWideNumber(chooser, op.BigImm, true); return;
    case kKindImm15:
    case kKindImm12: TryWideNumber(chooser, op.BigImm, false); return;
    case kKindImm11:
      if (!reference.empty() && TryLabelReference(chooser, machine, reference)) return;
      TrySmallNumber(chooser, op.SmallImm);
      return;
    case kKindImm5: TrySmallNumber(chooser, op.SmallImm); return;
    case kKindI: chooser.Try("I"); return;
    case kKindImm11VI:
    case kKindImm11VIDest: {
      const std::string reg = Printf("(VI%02d)", op.Reg) +
                              (patternKind == kKindImm11VIDest ? FieldAfterNumber(mask) : std::string());
      std::function<bool(const std::string&)> withRegister = [&](const std::string& offset) {
        return chooser.Try(offset + reg);
      };
      if (!reference.empty()) {
        // The reference is recorded before the register is read: a failed
        // operand keeps it alone.
        TChooser offsets(false, chooser.Last(), withRegister);
        if (TryLabelReference(offsets, machine, reference)) return;
        std::function<bool(const std::string&)> alone = [&](const std::string& offset) {
          return chooser.Try(offset + "(");
        };
        TChooser failed(false, chooser.Last(), alone);
        TryLabelReference(failed, machine, reference);
        return;
      }
      TChooser offsets(false, chooser.Last(), withRegister);
      TrySmallNumber(offsets, op.SmallImm);
      return;
    }
    case kKindVIDestIndirect: chooser.Try(Printf("(VI%02d)", op.Reg) + FieldAfterNumber(mask)); return;
    case kKindVIPreDecrement: chooser.Try(Printf("(--VI%02d)", op.Reg)); return;
    case kKindVIPostIncrement:
      chooser.Try(Printf("(VI%02d", op.Reg) + FieldAfterNumber(mask) + "++)");
      return;
    case kKindP: chooser.Try("P"); return;
    case kKindQ: chooser.Try("Q"); return;
    case kKindR: chooser.Try("R"); return;
    case kKindVI01: chooser.Try(op.Reg == 1 ? "VI01" : "VI00"); return;
    case kKindFmm32: TryFloat(chooser, op.FloatImm); return;
    case kKindRDest: chooser.Try("R" + LowerText(mask)); return;
    default: chooser.Try("0"); return;
  }
}

class TSourceWriter {
 public:
  explicit TSourceWriter(const TMachine& machine)
      : machine_(machine), scratch_(std::make_unique<TMachine>()) {
    scratch_->InstrDefs = machine.InstrDefs;
    std::copy(std::begin(machine.Labels), std::end(machine.Labels), std::begin(scratch_->Labels));
    scratch_->LabelCount = machine.LabelCount;
  }

  std::string Source() {
    const int lineCount = std::clamp(machine_.LineCount, 0, kMaxLines);
    const int labelCount = std::clamp(machine_.LabelCount, 0, kMaxLabels);

    std::vector<THalves> halves(static_cast<std::size_t>(lineCount));
    std::size_t column = 0;
    for (int i = 0; i < lineCount; ++i) {
      THalves& h = halves[static_cast<std::size_t>(i)];
      for (int unit = kUnitUpper; unit <= kUnitLower; ++unit)
        h.Text[unit] = Half(i, unit, false, h.Exact[unit]);
      column = std::max(column, std::min(h.Text[kUnitUpper].size(), kWidestUpperColumn));
    }
    column += 2;

    std::string body;
    int next = 0;  // next label to write
    for (int i = 0; i <= lineCount; ++i) {
      // The labels that precede line i; the line's LabelIndex names the
      // first label that has the last one's name, as the loader finds it.
      int32_t labelIndex = -1;
      while (next < labelCount && (machine_.Labels[next].Line <= i || i == lineCount)) {
        const TLabel& label = machine_.Labels[next];
        if (label.Line != i) Problem("label " + std::to_string(next) + " is out of line order");
        body += FieldText(label.Name);
        body += ":\n";
        labelIndex = FirstLabelNamed(FieldText(label.Name));
        ++next;
      }
      if (i < kMaxLines && machine_.Lines[i].LabelIndex != labelIndex) {
        Problem("line " + std::to_string(i) + ": the label it records");
      }
      if (i == lineCount) break;
      body += Line(i, halves[static_cast<std::size_t>(i)], column);
      body += '\n';
    }

    std::string text = "; Zarvik program source: " + std::to_string(lineCount) + " instruction lines, " +
                       std::to_string(labelCount) + " labels\n";
    for (const std::string& problem : problems_) text += "; Not written exactly: " + problem + "\n";
    return text + body;
  }

 private:
  struct THalves {
    std::string Text[2];
    bool Exact[2] = {true, true};
  };

  void Problem(std::string text) { problems_.push_back(std::move(text)); }

  int32_t FirstLabelNamed(std::string_view name) const {
    const int count = std::min(machine_.LabelCount, kMaxLabels);
    for (int i = 0; i < count; ++i) {
      if (FieldText(machine_.Labels[i].Name) == name) return i;
    }
    return -1;
  }

  // Points the scratch line's half at the same definition, variant and mask.
  void PrepareScratchHalf(const TProgramLine& line, int unit) {
    TProgramLine& target = scratch_->Lines[0];
    target.DefIndex[unit] = line.DefIndex[unit];
    target.VariantCode[unit] = line.VariantCode[unit];
    std::memcpy(target.DestMask[unit], line.DestMask[unit], sizeof line.DestMask[unit]);
  }

  // The mnemonic token of one half, its variant, marker and mask included.
  std::string Token(int i, int unit, bool& exact) {
    const TProgramLine& line = machine_.Lines[i];
    const int32_t d = line.DefIndex[unit];
    const int32_t variant = line.VariantCode[unit];
    const TInstrDefs& defs = machine_.InstrDefs;
    if (d < 0 || d >= defs.Count || d >= kMaxInstrDefs || variant < 0 || variant >= kVariantCount) {
      exact = false;
      return "NOP";
    }
    const TInstrDef& def = defs.Defs[d];
    const std::string mnemonic(def.Mnemonic, strnlen(def.Mnemonic, kMnemonicSize - 1));
    const std::string base = mnemonic.substr(0, mnemonic.find('.'));
    std::string tail;
    if (unit == kUnitUpper && line.Marker != 0) tail = std::string("[") + line.Marker + "]";
    const std::string_view mask = FieldText(line.DestMask[unit]);
    if (!mask.empty()) tail += "." + LowerText(mask);

    std::vector<std::string> names{base + kVariantSuffixes[variant]};
    // A bare mnemonic that ends in its variant's letters (CLIPW) is written
    // with the letters as a suffix.
    const std::string_view suffix = kTokenSuffixes[variant];
    if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix)) {
      names.push_back(base.substr(0, base.size() - suffix.size()) + kVariantSuffixes[variant]);
    }
    names.push_back(base);
    for (const std::string& name : names) {
      std::string token = name + tail;
      if (token.size() > static_cast<std::size_t>(kMaxTokenLength) || token.find(' ') != std::string::npos) {
        continue;
      }
      TMnemonicMatch match;
      if (!LookupMnemonic(defs, UpperText(token).c_str(), unit, match)) continue;
      if (match.DefIndex == d && match.VariantCode == variant && FieldText(match.Mask) == mask &&
          (unit == kUnitLower || match.Marker == line.Marker)) {
        return token;
      }
    }
    exact = false;
    return names.front() + tail;
  }

  // One half: its token and operands. `shortest` picks the shortest
  // spellings and separators, for a line that is too long otherwise.
  std::string Half(int i, int unit, bool shortest, bool& exact) {
    const TProgramLine& line = machine_.Lines[i];
    exact = true;
    std::string text = Token(i, unit, exact);
    const int32_t d = line.DefIndex[unit];
    const bool known = d >= 0 && d < machine_.InstrDefs.Count && d < kMaxInstrDefs;
    const int count = known ? std::clamp(machine_.InstrDefs.Defs[d].OperandCount, 0, kMaxOperands) : 0;
    PrepareScratchHalf(line, unit);
    for (int k = 0; k < count; ++k) {
      const TOperand& op = line.Operands[unit][k];
      const std::function<bool(const std::string&)> readsBack = [&](const std::string& candidate) {
        if (DecodeOperand(*scratch_, 0, unit, k, candidate.c_str()) < 0) return false;
        return SameOperand(scratch_->Lines[0].Operands[unit][k], op);
      };
      TChooser chooser(shortest, k == count - 1, readsBack);
      TryOperand(chooser, machine_, PatternKind(machine_.InstrDefs.Defs[d].OperandPatterns[k]), op);
      if (!chooser.Found()) exact = false;
      text += k == 0 ? " " : (shortest ? "," : ", ");
      text += chooser.Text().empty() ? "0" : chooser.Text();
    }
    return text;
  }

  // Whether the loader reads `text` back as line i.
  bool ReadsBackAsLine(int i, const std::string& text) {
    if (text.size() > kMaxSourceLine || text.empty() || text.back() == ':') return false;
    scratch_->LineCount = 0;
    const bool stored = DecodeInstructionLine(*scratch_, text.c_str()) == 1;
    scratch_->LineCount = 0;
    return stored && SameInstructions(scratch_->Lines[0], machine_.Lines[i]);
  }

  // The assembler ignores text after the lower instruction's operands: it
  // keeps a line that ends in ':' from being read as a label.
  static std::string NotALabel(std::string text) {
    return !text.empty() && text.back() == ':' ? text + " ." : text;
  }

  std::string Line(int i, const THalves& h, std::size_t column) {
    const std::string& upper = h.Text[kUnitUpper];
    const std::string& lower = h.Text[kUnitLower];
    const std::string aligned =
        NotALabel(upper + std::string(column > upper.size() ? column - upper.size() : 1, ' ') + lower);
    std::string indented = kIndent + aligned;
    if (indented.size() <= kMaxSourceLine && ReadsBackAsLine(i, aligned)) return indented;
    std::string plain = NotALabel(upper + " " + lower);
    if (ReadsBackAsLine(i, plain)) return plain;
    // Too long for one piece: the shortest spellings, single blanks.
    bool exact[2] = {true, true};
    std::string compact =
        NotALabel(Half(i, kUnitUpper, true, exact[0]) + " " + Half(i, kUnitLower, true, exact[1]));
    if (ReadsBackAsLine(i, compact)) return compact;
    if (!h.Exact[kUnitUpper]) Problem("line " + std::to_string(i) + ": the upper instruction");
    if (!h.Exact[kUnitLower]) Problem("line " + std::to_string(i) + ": the lower instruction");
    if (h.Exact[kUnitUpper] && h.Exact[kUnitLower]) {
      Problem("line " + std::to_string(i) +
              (compact.size() > kMaxSourceLine ? " is too long to be read whole" : ""));
    }
    return plain.size() <= kMaxSourceLine ? plain : compact;
  }

  const TMachine& machine_;
  std::unique_ptr<TMachine> scratch_;
  std::vector<std::string> problems_;
};

}  // namespace
std::string ProgramSource(const TMachine& machine) {
  TSourceWriter writer(machine);
  return writer.Source();
}

bool WriteProgramSourceFile(const TMachine& machine, const std::string& path, std::string& error) {
  std::string reason;
  if (WriteFileAtomically(path, ProgramSource(machine), TTargetKind::RegularOnly, reason)) return true;
  error = "Cannot write the program source \"" + path + "\": " + reason;
  return false;
}

}  // namespace zarvik
