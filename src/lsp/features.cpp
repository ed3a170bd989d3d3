/*
 * Answers editor requests about one assembly document as JSON values. Two sources feed the
 * answers: label features read the tokens and label table that the document's Analyse stored,
 * while completion and semantic tokens lex the line text afresh against the definitions, and hover
 * uses both. Label requests go through LabelAt, which turns a cursor position into a label index,
 * then SitesOf, which gathers the places that name it. Analyse must therefore have run on the
 * current text, or those answers describe older lines. Stored tokens count lines and columns from
 * 1 in bytes, the protocol from 0 in UTF-16 units, and ByteRange converts between them.
 */
#include "lsp/features.h"

#include <algorithm>
#include <string_view>

#include "lsp/line_lexer.h"

namespace zarvik::lsp {
namespace {

struct TBehaviourName {
  int Id;
  const char* Name;
};
// Built by expanding the shared list with a macro that keeps only the id and the name of each row.
// The macro must be defined before the include and take the same four arguments as the list's
// rows.
constexpr TBehaviourName kBehaviourNames[] = {
#define ZARVIK_BEHAVIOUR(id, unit, function, name) {id, name},
#include "core/behaviour_list.def"
};

// Searches by the Id field, not by array position, so the order of the list does not matter.
// Callers pass an index into the definition table as the id; one without a row gets the fallback
// text and never a null pointer.
const char* BehaviourName(int id) {
  for (const TBehaviourName& row : kBehaviourNames) {
    if (row.Id == id) return row.Name;
  }
  return "no behaviour of this position";
}

// What each operand pattern takes, for hover and completion.
struct TKindText {
  const char* Pattern;
  const char* Text;
};
// Patterns are compared whole and in capitals, so a new row needs its pattern in capitals or
// KindText will never find it. A pattern without a row is described as "any text".
constexpr TKindText kKindTexts[] = {
    {"VI", "a VI register"},
    {"VF", "a VF register"},
    {"VIDEST", "a VI register with field letters"},
    {"VFDEST", "a VF register with field letters (x, y, z, w)"},
    {"ACC", "the accumulator ACC, with field letters"},
    {"IMM24", "a wide immediate: a number, or a label written in capitals"},
    {"IMM15", "a wide immediate: a number, or a label written in capitals"},
    {"IMM12", "a wide immediate: a number, or a label written in capitals"},
    {"IMM11", "a small immediate: a label (label+N, label-N) or a line offset"},
    {"IMM5", "a small immediate"},
    {"I", "the I register"},
    {"IMM11(VI)", "an offset and a VI register: OFFSET(VIxx)"},
    {"IMM11(VI)DEST", "an offset, a VI register and field letters: OFFSET(VIxx)xyzw"},
    {"(VI)DEST", "a VI register in parentheses with field letters: (VIxx)xyzw"},
    {"(--VI)", "a VI register decremented first: (--VIxx)"},
    {"(VI++)", "a VI register incremented after: (VIxx++)"},
    {"P", "the P register"},
    {"Q", "the Q register"},
    {"R", "the R register"},
    {"VI01", "exactly VI01"},
    {"FMM32", "a decimal floating-point number"},
    {"RDEST", "R with lane letters"},
};

// Changes ASCII letters only and ignores the locale, so the result has the same byte length and
// offsets into it match the input.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

const char* KindText(std::string_view pattern) {
  const std::string upper = Upper(pattern);
  for (const TKindText& row : kKindTexts) {
    if (upper == row.Pattern) return row.Text;
  }
  return "any text";
}

// Cuts at the first dot: "ADD.DEST" gives "ADD", and a mnemonic without a dot comes back whole.
// The result is a view into the definition's own text and must not outlive it.
std::string_view BaseOf(const TInstrDef& def) {
  const std::string_view mnemonic(def.Mnemonic);
  return mnemonic.substr(0, mnemonic.find('.'));
}

// The part after the first dot, empty when there is none. Callers tell three cases apart: empty
// means no mask, "DEST" means the writer picks the field letters, and anything else is a mask
// fixed by the definition.
std::string_view SuffixOf(const TInstrDef& def) {
  const std::string_view mnemonic(def.Mnemonic);
  const std::size_t dot = mnemonic.find('.');
  return dot == std::string_view::npos ? std::string_view() : mnemonic.substr(dot + 1);
}

// Lists the suffixed spellings next to the plain one. Variant 0 is the plain form and is left out,
// so a definition with VariantSet 0 yields an empty list.
std::vector<std::string> FormsOf(const TInstrDef& def) {
  std::vector<std::string> forms;
  // Set 0 has no variants, set 1 stops at kVariantW, and any other value takes the whole suffix
  // table. This relies on the variant codes being numbered in the order of kVariantSuffixes.
  const int last = def.VariantSet == 0 ? 0 : (def.VariantSet == 1 ? kVariantW : kVariantCount - 1);
  for (int variant = 1; variant <= last; ++variant)
    forms.push_back(std::string(BaseOf(def)) + kVariantSuffixes[variant]);
  return forms;
}

TJson Position(int line, int character) { return TJson{{"line", line}, {"character", character}}; }

TJson Range(int line, int start, int end) {
  return TJson{{"start", Position(line, start)}, {"end", Position(line, end)}};
}

// The range of `length` bytes from byte `column` (1-based) of file line `line` (1-based).
TJson ByteRange(const TDocument& document, int line, int column, int length) {
  // A line or column of 0 or less falls back to the first one, and a negative length becomes an
  // empty range. Column 9 with length 3 becomes bytes 8 to 11, and both ends are then converted to
  // UTF-16 columns.
  const int row = line > 0 ? line - 1 : 0;
  const std::size_t begin = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
  const std::size_t end = begin + static_cast<std::size_t>(length > 0 ? length : 0);
  return Range(row, document.Utf16Column(row, begin), document.Utf16Column(row, end));
}

TJson Location(const TDocument& document, const TJson& range) {
  return TJson{{"uri", document.Uri()}, {"range", range}};
}

// The lexed token of the line under a position, if any.
struct TUnderCursor {
  std::vector<TLexToken> Tokens;
  // Points into Tokens of the same object. Moving the struct keeps it valid because the vector's
  // storage moves along, but a copy would still point into the source's vector.
  const TLexToken* Token = nullptr;
  std::string_view Line;
  std::size_t Offset = 0;
};

TUnderCursor Under(const TDocument& document, const TInstrDefs& defs, TPosition position) {
  TUnderCursor under;
  under.Line = document.Line(position.Line);
  under.Offset = document.ByteOffset(position.Line, position.Character);
  under.Tokens = LexLine(under.Line, defs);
  for (const TLexToken& token : under.Tokens) {
    // The end counts as a hit, so a cursor right behind the last character still finds its token.
    // With tokens at 8-12 and 12-15, offset 12 first matches the one ending there, the loop goes
    // on, and the one beginning there replaces it. Empty tokens are never chosen.
    if (token.Begin <= under.Offset && under.Offset <= token.End && token.End > token.Begin) {
      under.Token = &token;
      if (under.Offset < token.End) break;  // prefer the token begun here over the one ending here
    }
  }
  return under;
}

// ---- labels ----

// The label a position names: its definition, or an operand that names it.
// Returns the index of the first label of that name, -1 when none.
int LabelAt(const TDocument& document, TPosition position) {
  const TMachine& machine = document.Machine();
  const int line = position.Line + 1;
  const std::size_t byte = document.ByteOffset(position.Line, position.Character);
  for (const TSourceToken& token : document.Loaded().Index.Tokens) {
    // Stored tokens count lines from 1, hence the shifted line above. The index check drops tokens
    // that name no label and keeps the lookups below inside the label table.
    if (token.Line != line || token.LabelIndex < 0 || token.LabelIndex >= machine.LabelCount) continue;
    const std::size_t begin = static_cast<std::size_t>(token.Column - 1);
    // Both ends are inclusive, as in Under, so a cursor just behind the name still counts.
    if (byte < begin || byte > begin + static_cast<std::size_t>(token.Length)) continue;
    // A token with a program line is an operand of an instruction, and its index is used as it
    // stands. A token without one is a definition line, which may repeat an earlier name; the
    // search below maps it to the first label so named, so every repeat leads to the same answer.
    if (token.ProgramLine >= 0) return token.LabelIndex;
    for (int i = 0; i < machine.LabelCount; ++i) {
      if (std::string_view(machine.Labels[i].Name) == machine.Labels[token.LabelIndex].Name) return i;
    }
  }
  return -1;
}

// The bytes of an operand text that name the label: up to a "+", "-" or "(".
int NameLength(std::string_view operand) {
  const std::size_t end = operand.find_first_of("+-(");
  std::size_t length = end == std::string_view::npos ? operand.size() : end;
  if (!operand.empty() && operand.front() == '(' && operand.back() == ')') return static_cast<int>(length);
  while (length > 0 && (operand[length - 1] == ' ' || operand[length - 1] == '\t')) --length;
  return static_cast<int>(length);
}

struct TLabelSites {
  std::vector<TSourceToken> Definitions;  // every label line with the name
  std::vector<TSourceToken> References;   // name parts of the operands naming it
};

// Expects a valid label index, as LabelAt returns when it is not negative. Definitions are matched
// by name, so repeats are included; operands are matched by index. Both lists keep the order of
// the stored tokens, and the front definition is the one callers show as the place of the label.
TLabelSites SitesOf(const TDocument& document, int label) {
  TLabelSites sites;
  const TMachine& machine = document.Machine();
  const std::string_view name = machine.Labels[label].Name;
  // Taken by value because the column and length are narrowed to the name below; the document's
  // stored tokens must stay as the loader left them.
  for (TSourceToken token : document.Loaded().Index.Tokens) {
    if (token.LabelIndex < 0 || token.LabelIndex >= machine.LabelCount) continue;
    if (token.ProgramLine < 0) {
      if (std::string_view(machine.Labels[token.LabelIndex].Name) == name) sites.Definitions.push_back(token);
    } else if (token.LabelIndex == label) {
      std::string_view text =
          document.Line(token.Line - 1)
              .substr(static_cast<std::size_t>(token.Column - 1), static_cast<std::size_t>(token.Length));
      // The parentheses are not part of the name: "(TABLE)" at column 20 becomes column 21 with
      // the text "TABLE". Column and text have to move together, or the range would be off by one.
      if (!text.empty() && text.front() == '(' && text.back() == ')') {  // a wide immediate in parentheses
        ++token.Column;
        text = text.substr(1, text.size() - 2);
      }
      token.Length = NameLength(text);
      sites.References.push_back(token);
    }
  }
  return sites;
}

// The program line comes from the label table, while the line of the definition is a line of the
// source text, so the two numbers usually differ. A label that is named twice in one line is
// listed twice.
std::string LabelHover(const TDocument& document, int label) {
  const TMachine& machine = document.Machine();
  const TLabelSites sites = SitesOf(document, label);
  std::string text = "**" + std::string(machine.Labels[label].Name) + "** (label): program line " +
                     std::to_string(machine.Labels[label].Line);
  if (!sites.Definitions.empty())
    text += ", defined on line " + std::to_string(sites.Definitions.front().Line);
  if (sites.Definitions.size() > 1)
    text += " (and again " + std::to_string(sites.Definitions.size() - 1) + " time(s): the first one counts)";
  text += "\n\n";
  if (sites.References.empty()) return text + "No instruction names it.";
  text += "Named on line";
  text += sites.References.size() > 1 ? "s " : " ";
  for (std::size_t i = 0; i < sites.References.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(sites.References[i].Line);
  }
  return text + ".";
}

// ---- hover ----

std::string MnemonicHover(const TInstrDefs& defs, int index) {
  const TInstrDef& def = defs.Defs[index];
  std::string text = "**" + std::string(BaseOf(def)) + "**: " + BehaviourName(index) + " (" +
                     (def.Unit == 0 ? "upper" : "lower") + " unit, definition " + std::to_string(index) +
                     ")\n\n";
  if (def.OperandCount == 0) text += "No operands.\n\n";
  for (int k = 0; k < def.OperandCount && k < kMaxOperands; ++k) {
    text += "- operand " + std::to_string(k + 1) + ": `" + def.OperandPatterns[k] + "`, " +
            KindText(def.OperandPatterns[k]) + "\n";
  }
  text += "\nThroughput: " + std::to_string(def.Throughput) + " (cycles before the next issue of this form).";
  const std::vector<std::string> forms = FormsOf(def);
  if (!forms.empty()) {
    text += "\n\nForms: ";
    for (std::size_t i = 0; i < forms.size(); ++i) text += (i > 0 ? ", " : "") + forms[i];
    text += ".";
  }
  const std::string_view suffix = SuffixOf(def);
  if (suffix == "DEST") {
    text += "\n\nDestination mask: `." + std::string(BaseOf(def)) + "` takes `.` and field letters, e.g. `" +
            std::string(BaseOf(def)) + ".xyz`.";
  } else if (!suffix.empty()) {
    text +=
        "\n\nWritten with its fixed mask: `" + std::string(BaseOf(def)) + "." + std::string(suffix) + "`.";
  }
  return text;
}

// Works on the start of the text, so field letters behind a register do not matter: "vf05xyz" is
// read as VF05. Returns an empty string for text that names no register, including numbers out of
// range such as VF32 or VI16; Hover then shows only the operand's description.
std::string RegisterHover(std::string_view text) {
  const std::string upper = Upper(text);
  const auto number = [&](std::size_t from) {
    std::size_t end = from;
    while (end < upper.size() && upper[end] >= '0' && upper[end] <= '9') ++end;
    // At most six digits are converted, which keeps std::stoi within the range of int however long
    // the digit run is. No digit at all gives -1, which fails the range checks below.
    return end > from ? std::stoi(upper.substr(from, std::min<std::size_t>(end - from, 6))) : -1;
  };
  if (upper.rfind("VF", 0) == 0) {
    const int n = number(2);
    if (n >= 0 && n <= 31) {
      std::string out = "**VF" + std::string(n < 10 ? "0" : "") + std::to_string(n) +
                        "**: vector register, four single-precision lanes x, y, z, w";
      if (n == 0) out += "; reads (0, 0, 0, 1) after a reset";
      return out;
    }
  }
  if (upper.rfind("VI", 0) == 0) {
    const int n = number(2);
    if (n >= 0 && n <= 15) {
      return "**VI" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "**: integer register, 16 bits";
    }
  }
  if (upper.rfind("ACC", 0) == 0) return "**ACC**: the accumulator, four single-precision lanes";
  if (upper == "I") return "**I**: the immediate register, a single-precision value";
  if (upper == "Q") return "**Q**: the divider's result register";
  if (upper == "P") return "**P**: the elementary-function unit's result register";
  // Only R followed by lane letters or dots counts, so a label such as RESET is not mistaken for
  // the random register.
  if (upper.rfind('R', 0) == 0 && upper.find_first_not_of("R.XYZW") == std::string::npos) {
    return "**R**: the random register";
  }
  return {};
}

}  // namespace

TJson Hover(const TDocument& document, const TInstrDefs& defs, TPosition position) {
  const int label = LabelAt(document, position);
  const TUnderCursor under = Under(document, defs, position);
  std::string text;
  // A label wins over the token under the cursor, so an operand that names a label shows where the
  // label is and who uses it instead of the operand's pattern.
  if (label >= 0) {
    text = LabelHover(document, label);
  } else if (under.Token != nullptr && under.Token->Part == TPart::Mnemonic && under.Token->DefIndex >= 0) {
    text = MnemonicHover(defs, under.Token->DefIndex);
  } else if (under.Token != nullptr && under.Token->Part == TPart::Operand) {
    const std::string_view operand =
        under.Line.substr(under.Token->Begin, under.Token->End - under.Token->Begin);
    const TInstrDef& def = defs.Defs[under.Token->DefIndex];
    text = RegisterHover(operand);
    const std::string where = "Operand " + std::to_string(under.Token->Operand + 1) + " of " +
                              std::string(BaseOf(def)) + ": `" + def.OperandPatterns[under.Token->Operand] +
                              "`, " + KindText(def.OperandPatterns[under.Token->Operand]) + ".";
    text = text.empty() ? where : text + "\n\n" + where;
  }
  // A JSON null tells the client there is nothing to show. This covers blanks, comments and
  // mnemonics without a definition.
  if (text.empty()) return nullptr;
  const int row = position.Line;
  TJson hover = {{"contents", {{"kind", "markdown"}, {"value", text}}}};
  if (under.Token != nullptr) {
    hover["range"] = Range(row, document.Utf16Column(row, under.Token->Begin),
                           document.Utf16Column(row, under.Token->End));
  }
  return hover;
}

namespace {

// ---- completion ----

enum TItemKind {
  kKindFunctionItem = 3,
  kKindVariableItem = 6,
  kKindKeywordItem = 14,
  kKindValueItem = 12,
  kKindReference = 18
};

// The edit replaces the given range with the label itself, so a label must hold the complete new
// text for that range, not just the missing end. Passing a null range leaves the edit out.
TJson Item(const std::string& label, int kind, const std::string& detail, const TJson& range) {
  TJson item = {{"label", label}, {"kind", kind}};
  if (!detail.empty()) item["detail"] = detail;
  if (!range.is_null()) item["textEdit"] = {{"range", range}, {"newText", label}};
  return item;
}

// Offers each definition of the unit being typed, the plain name first and its variant forms after
// it. Nothing is filtered by what was typed so far; the range covers that text and the client
// narrows the list.
void MnemonicItems(const TInstrDefs& defs, int unit, const TJson& range, TJson& items) {
  for (int i = 0; i < defs.Count && i < kMaxInstrDefs; ++i) {
    const TInstrDef& def = defs.Defs[i];
    if (def.Unit != unit) continue;
    const std::string base(BaseOf(def));
    items.push_back(Item(base, kKindKeywordItem, BehaviourName(i), range));
    for (const std::string& form : FormsOf(def))
      items.push_back(Item(form, kKindKeywordItem, BehaviourName(i), range));
  }
}

// After "MNEMONIC.": the masks the definition takes.
void MaskItems(const TInstrDefs& defs, int unit, std::string_view base, const TJson& range, TJson& items) {
  // The typed name is looked up in its own unit only. An unknown name or a definition without a
  // suffix offers nothing.
  const int index = LookupToken(defs, base, unit);
  if (index < 0) return;
  const std::string_view suffix = SuffixOf(defs.Defs[index]);
  if (suffix.empty()) return;
  if (suffix != "DEST") {
    std::string mask(suffix);
    // Masks are offered in small letters. The shift is right for capital letters only, so the
    // suffixes in the table must be written in capitals.
    for (char& c : mask) c = static_cast<char>(c - 'A' + 'a');
    items.push_back(Item(mask, kKindValueItem, "the mask this definition takes", range));
    return;
  }
  // Runs through each non-empty choice of the four lanes, the full mask first. Bit 8 is x and bit
  // 1 is w: 15 gives "xyzw", 10 gives "xz" and 1 gives "w". Zero is left out because it would be
  // an empty mask.
  for (int bits = 15; bits >= 1; --bits) {
    std::string mask;
    for (int lane = 0; lane < 4; ++lane) {
      if ((bits & (8 >> lane)) != 0) mask += "xyzw"[lane];
    }
    items.push_back(Item(mask, kKindValueItem, "destination mask", range));
  }
}

// Register numbers have two digits. The texts before and after wrap the name into the form the
// pattern needs, for example "(" and "++)" give "(VI03++)".
void RegisterItems(const char* file, int count, const std::string& before, const std::string& after,
                   const TJson& range, TJson& items) {
  for (int n = 0; n < count; ++n) {
    const std::string name = std::string(file) + (n < 10 ? "0" : "") + std::to_string(n);
    std::string label = before;
    label += name;
    label += after;
    items.push_back(Item(label, kKindVariableItem, "", range));
  }
}

void LabelItems(const TDocument& document, const TJson& range, TJson& items) {
  const TMachine& machine = document.Machine();
  for (int i = 0; i < machine.LabelCount; ++i) {
    items.push_back(Item(machine.Labels[i].Name, kKindReference,
                         "label, program line " + std::to_string(machine.Labels[i].Line), range));
  }
}

void OperandItems(const TDocument& document, const TInstrDefs& defs, const TLexToken& token, int variant,
                  std::string_view typed, const TJson& range, TJson& items) {
  const TInstrDef& def = defs.Defs[token.DefIndex];
  std::string pattern = Upper(def.OperandPatterns[token.Operand]);
  if (variant > kVariantQ && token.Operand == 0) pattern = "ACC";
  if (token.Operand == 2 && (variant == kVariantI || variant == kVariantAI)) pattern = "I";
  if (token.Operand == 2 && (variant == kVariantQ || variant == kVariantAQ)) pattern = "Q";
  const std::string upperTyped = Upper(typed);
  // The size test requires something in front of DEST, so a pattern that is only "DEST" does not
  // count as a register with field letters.
  const bool dest = pattern.size() > 4 && pattern.compare(pattern.size() - 4, 4, "DEST") == 0;
  // Field letters after a whole register name.
  if (dest && upperTyped.size() >= 4 && (upperTyped.rfind("VF", 0) == 0 || upperTyped.rfind("VI", 0) == 0)) {
    // Keeps the first four characters as typed, including their case, and replaces letters already
    // written behind them. With "vf05x" typed, the items are "vf05x", "vf05y" and so on.
    const std::string name(typed.substr(0, 4));
    for (const char* letters : {"x", "y", "z", "w", "xyz", "xyzw"}) {
      items.push_back(Item(name + letters, kKindValueItem, "field letters", range));
    }
    return;
  }
  if (pattern == "VF" || pattern == "VFDEST") return RegisterItems("VF", 32, "", "", range, items);
  if (pattern == "VI" || pattern == "VIDEST") return RegisterItems("VI", 16, "", "", range, items);
  if (pattern == "(VI)DEST") return RegisterItems("VI", 16, "(", ")", range, items);
  if (pattern == "(--VI)") return RegisterItems("VI", 16, "(--", ")", range, items);
  if (pattern == "(VI++)") return RegisterItems("VI", 16, "(", "++)", range, items);
  // Has to be tested before the general IMM check further down, which would match these patterns
  // too and offer labels even inside the parentheses.
  if (pattern == "IMM11(VI)" || pattern == "IMM11(VI)DEST") {
    const std::size_t open = typed.find('(');
    // Before the parenthesis the offset is being typed, so labels fit. After it the offset is kept
    // and registers are offered: "TABLE(V" gives "TABLE(VI00)" up to "TABLE(VI15)".
    if (open != std::string_view::npos) {
      return RegisterItems("VI", 16, std::string(typed.substr(0, open)) + "(", ")", range, items);
    }
    return LabelItems(document, range, items);
  }
  if (pattern.rfind("IMM", 0) == 0) return LabelItems(document, range, items);
  // What is left has a single possible spelling, or none that can be listed: a floating-point
  // number, for instance, matches nothing here and gets no items.
  for (const char* exact : {"ACC", "I", "Q", "P", "R", "VI01"}) {
    if (pattern == exact) items.push_back(Item(exact, kKindVariableItem, KindText(exact), range));
  }
}

}  // namespace

TJson Completion(const TDocument& document, const TInstrDefs& defs, TPosition position) {
  const std::string_view line = document.Line(position.Line);
  const std::size_t offset = document.ByteOffset(position.Line, position.Character);
  // What is being typed ends at the cursor: a marker there shows which part it is.
  std::string probe(line.substr(0, offset));
  // The marker gives the part at the cursor at least one character, so an operand or mnemonic not
  // yet begun can still be found. Text behind the cursor is cut off and has no influence on the
  // list.
  probe += '\x01';
  const std::vector<TLexToken> tokens = LexLine(probe, defs);
  TJson items = TJson::array();
  // Here the end is exclusive, unlike in Under: the token wanted is the one that contains the
  // marker, which sits exactly at the offset.
  const auto it = std::find_if(tokens.begin(), tokens.end(),
                               [&](const TLexToken& t) { return t.Begin <= offset && offset < t.End; });
  if (it == tokens.end() || it->Part == TPart::Comment || it->Part == TPart::Label) return items;
  const int row = position.Line;
  // A view into probe without the marker, so probe must stay unchanged until the items are built.
  const std::string_view typed(probe.data() + it->Begin, offset - it->Begin);
  const TJson range = Range(row, document.Utf16Column(row, it->Begin), position.Character);
  if (it->Part == TPart::Mnemonic) {
    const std::size_t dot = typed.find('.');
    if (dot != std::string_view::npos) {
      // Only the mask behind the dot is replaced, because the items from MaskItems hold field
      // letters and no mnemonic. For a mnemonic beginning at byte 8 and "ADD.x" typed, the range
      // starts at byte 12.
      const TJson maskRange = Range(row, document.Utf16Column(row, it->Begin + dot + 1), position.Character);
      MaskItems(defs, it->Unit, typed.substr(0, dot), maskRange, items);
    } else {
      MnemonicItems(defs, it->Unit, range, items);
    }
  } else if (it->Part == TPart::Operand && it->DefIndex >= 0) {
    // The operand token does not carry the variant, so it is read again from the mnemonic of the
    // same unit. It stays 0, the plain form, when no such mnemonic is found.
    int variant = 0;
    for (const TLexToken& token : tokens) {
      if (token.Part == TPart::Mnemonic && token.Unit == it->Unit) {
        LookupToken(defs, std::string_view(probe).substr(token.Begin, token.End - token.Begin), token.Unit,
                    &variant);
      }
    }
    OperandItems(document, defs, *it, variant, typed, range, items);
  }
  return items;
}

TJson Definition(const TDocument& document, TPosition position) {
  const int label = LabelAt(document, position);
  if (label < 0) return nullptr;
  const TLabelSites sites = SitesOf(document, label);
  // The label table and the stored tokens are separate, so a label without a definition token is
  // answered with null rather than with an empty location.
  if (sites.Definitions.empty()) return nullptr;
  const TSourceToken& first = sites.Definitions.front();
  return Location(document, ByteRange(document, first.Line, first.Column, first.Length));
}

// Always returns an array, empty when the position names no label. With the declaration requested,
// all definition lines of the name come first, repeats included.
TJson References(const TDocument& document, TPosition position, bool withDeclaration) {
  TJson locations = TJson::array();
  const int label = LabelAt(document, position);
  if (label < 0) return locations;
  const TLabelSites sites = SitesOf(document, label);
  if (withDeclaration) {
    for (const TSourceToken& site : sites.Definitions) {
      locations.push_back(Location(document, ByteRange(document, site.Line, site.Column, site.Length)));
    }
  }
  for (const TSourceToken& site : sites.References) {
    locations.push_back(Location(document, ByteRange(document, site.Line, site.Column, site.Length)));
  }
  return locations;
}

TJson Rename(const TDocument& document, TPosition position, const std::string& newName) {
  const int label = LabelAt(document, position);
  if (label < 0) return nullptr;
  // The size limit leaves room for the terminating zero in the label buffer. The refused
  // characters are those that would end or split a name when the line is read again, such as the
  // "+" of an offset. The label is checked first, so a bad name away from a label gives null and
  // not an error.
  if (newName.empty() || newName.size() >= static_cast<std::size_t>(kLabelNameSize) ||
      newName.find_first_of(" \t;:,()+-\r\n") != std::string::npos) {
    throw TRenameError{"\"" + newName + "\" cannot be a label: it needs 1 to " +
                       std::to_string(kLabelNameSize - 1) +
                       " characters without blanks or any of ; : , ( ) + -"};
  }
  const TLabelSites sites = SitesOf(document, label);
  TJson edits = TJson::array();
  // Repeated definitions are renamed along with the first one, so they stay repeats of the same
  // label. In operands only the name part changes: renaming LOOP to NEXT turns "LOOP+2" into
  // "NEXT+2".
  for (const auto* group : {&sites.Definitions, &sites.References}) {
    for (const TSourceToken& site : *group) {
      edits.push_back(
          {{"range", ByteRange(document, site.Line, site.Column, site.Length)}, {"newText", newName}});
    }
  }
  return TJson{{"changes", {{document.Uri(), edits}}}};
}

TJson DocumentSymbols(const TDocument& document) {
  TJson symbols = TJson::array();
  const TMachine& machine = document.Machine();
  for (const TSourceToken& token : document.Loaded().Index.Tokens) {
    // Tokens with a program line are operands that name a label. Only definition lines become
    // symbols, and a repeated definition appears once for each of its lines.
    if (token.ProgramLine >= 0 || token.LabelIndex < 0 || token.LabelIndex >= machine.LabelCount) continue;
    const TJson range = ByteRange(document, token.Line, token.Column, token.Length);
    symbols.push_back({{"name", machine.Labels[token.LabelIndex].Name},
                       {"detail", "program line " + std::to_string(machine.Labels[token.LabelIndex].Line)},
                       {"kind", 12},
                       {"range", range},
                       {"selectionRange", range}});
  }
  return symbols;
}

namespace {

// The values are sent as indexes into tokenTypes of SemanticTokensLegend, so both must keep the
// same order and be changed together.
enum TTokenType { kTypeKeyword, kTypeVariable, kTypeNumber, kTypeFunction, kTypeComment };

// Expects capitals. VF and VI need a digit behind them, so a label such as VIEW is not coloured as
// a register.
bool IsRegisterText(const std::string& upper) {
  if (upper.size() >= 3 && (upper.rfind("VF", 0) == 0 || upper.rfind("VI", 0) == 0) && upper[2] >= '0' &&
      upper[2] <= '9') {
    return true;
  }
  if (upper.rfind("ACC", 0) == 0) return true;
  if (upper == "I" || upper == "Q" || upper == "P") return true;
  return !upper.empty() && upper[0] == 'R' && upper.find_first_not_of("R.XYZW") == std::string::npos;
}

// Returns -1 for empty text, which makes the writer skip it. Text that is neither a register, a
// parenthesis nor the start of a number is taken for a label and gets the function colour, the
// same as label definitions.
int OperandType(std::string_view text) {
  const std::string upper = Upper(text);
  if (upper.empty()) return -1;
  if (IsRegisterText(upper) || upper[0] == '(') return kTypeVariable;
  const char c = upper[0];
  if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') return kTypeNumber;
  return kTypeFunction;
}

class TTokenWriter {
 public:
  explicit TTokenWriter(const TDocument& document) : document_(document) {}
  void Add(int line, std::size_t begin, std::size_t end, int type, int modifiers = 0) {
    if (end <= begin || type < 0) return;
    const int start = document_.Utf16Column(line, begin);
    const int length = document_.Utf16Column(line, end) - start;
    data_.push_back(line - lastLine_);
    data_.push_back(line == lastLine_ ? start - lastStart_ : start);
    data_.push_back(length);
    data_.push_back(type);
    data_.push_back(modifiers);
    lastLine_ = line;
    lastStart_ = start;
  }
  TJson Data() const { return data_; }

 private:
  const TDocument& document_;
  std::vector<int> data_;
  int lastLine_ = 0;
  int lastStart_ = 0;
};

}  // namespace

TJson SemanticTokensLegend() {
  return TJson{{"tokenTypes", {"keyword", "variable", "number", "function", "comment"}},
               {"tokenModifiers", {"declaration"}}};
}

// Lexes every line anew and needs no result from Analyse. Rows ascend, and the writer depends on
// the lexer giving the tokens of a line from left to right.
TJson SemanticTokens(const TDocument& document, const TInstrDefs& defs) {
  TTokenWriter writer(document);
  for (int row = 0; row < document.LineCount(); ++row) {
    const std::string_view line = document.Line(row);
    for (const TLexToken& token : LexLine(line, defs)) {
      switch (token.Part) {
        // The last argument is a bit set: bit 0 stands for the first modifier of the legend,
        // "declaration".
        case TPart::Label: writer.Add(row, token.Begin, token.End, kTypeFunction, 1); break;
        case TPart::Mnemonic:
          // A mnemonic without a definition gets type -1 and so no colour.
          writer.Add(row, token.Begin, token.End, token.DefIndex >= 0 ? kTypeKeyword : -1);
          break;
        case TPart::Comment: writer.Add(row, token.Begin, token.End, kTypeComment); break;
        case TPart::Operand: {
          const std::string_view text = line.substr(token.Begin, token.End - token.Begin);
          const std::size_t open = text.find('(');
          // An offset with a register is coloured in two parts: "12(VI03)" becomes the number "12"
          // and the variable "(VI03)". With the parenthesis in front there is no offset, and the
          // operand stays one token.
          if (open != std::string_view::npos && open > 0) {
            writer.Add(row, token.Begin, token.Begin + open, OperandType(text.substr(0, open)));
            writer.Add(row, token.Begin + open, token.End, kTypeVariable);
          } else {
            writer.Add(row, token.Begin, token.End, OperandType(text));
          }
          break;
        }
        case TPart::Rest: break;
      }
    }
  }
  return TJson{{"data", writer.Data()}};
}

// Reports the problems stored by the last Analyse, in their stored order. Errors get severity 1
// and everything else 2. An array is returned even when there are none, so the client can clear
// what it showed before.
TJson Diagnostics(const TDocument& document) {
  TJson diagnostics = TJson::array();
  for (const TProblem& problem : document.Loaded().Problems) {
    diagnostics.push_back({{"range", ByteRange(document, problem.Line, problem.Column, problem.Length)},
                           {"severity", problem.Severity == TSeverity::Error ? 1 : 2},
                           {"source", "zarvik"},
                           {"message", problem.Cause}});
  }
  return diagnostics;
}

}  // namespace zarvik::lsp
