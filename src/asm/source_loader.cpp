// The source loader: two passes over a program source, labels first, then
// every instruction line through the line splitter.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "core/line_reader.h"

namespace zarvik {
namespace {

constexpr int kPieceLength = kLineBufferSize - 1;
// A load that goes on past its errors stops collecting them here.
constexpr std::size_t kMostErrors = 100;

// Where the source comes from; each pass opens it anew.
struct TSource {
  const char* Path = nullptr;
  const char* Data = nullptr;
  std::size_t Size = 0;
};

void Open(std::optional<TLineReader>& reader, const TSource& source) {
  if (source.Path != nullptr || source.Data == nullptr) {
    reader.emplace(source.Path);
  } else {
    reader.emplace(source.Data, source.Size);
  }
}

// One piece of at most 249 characters, prepared: the comment removed, the
// rest cleaned. It knows the file line it comes from and the column its text
// begins at, so that a long line cut into pieces is still one line of the
// file. A piece that continues a line whose comment began in an earlier
// piece is comment as a whole.
struct TPiece {
  char Text[kLineBufferSize] = {};
  std::size_t Length = 0;
  int FileLine = 0;
  int Column = 1;    // the file column of Text[0]
  int Start = 1;     // the file column the piece begins at
  bool Cut = false;  // it continues a line cut at the 249th character
};

class TPieceReader {
 public:
  explicit TPieceReader(TLineReader& reader) : reader_(reader) {}

  bool Next(TPiece& piece) {
    if (!reader_.Next(piece.Text)) return false;
    piece.Cut = continuing_;
    if (continuing_) {
      offset_ += kPieceLength;
    } else {
      ++fileLine_;
      offset_ = 0;
      inComment_ = false;
    }
    const std::size_t raw = std::strlen(piece.Text);
    continuing_ = raw == static_cast<std::size_t>(kPieceLength) && piece.Text[kPieceLength - 1] != '\n';
    piece.FileLine = fileLine_;
    if (inComment_) piece.Text[0] = '\0';
    if (char* semicolon = std::strchr(piece.Text, ';')) {
      *semicolon = '\0';
      inComment_ = true;
    }
    // CleanLine turns tabs and line ends into blanks and drops the leading ones.
    std::size_t lead = 0;
    while (piece.Text[lead] == ' ' || piece.Text[lead] == '\t' || piece.Text[lead] == '\r' ||
           piece.Text[lead] == '\n') {
      ++lead;
    }
    piece.Length = std::strlen(CleanLine(piece.Text));
    piece.Column = offset_ + static_cast<int>(lead) + 1;
    piece.Start = offset_ + 1;
    return true;
  }

 private:
  TLineReader& reader_;
  int fileLine_ = 0;
  int offset_ = 0;
  bool continuing_ = false;
  bool inComment_ = false;
};

bool IsLabelLine(const char* text, std::size_t length) { return length > 0 && text[length - 1] == ':'; }

// Collects the labels with the number of the instruction line that follows
// each. Labels beyond the table or with overlong names are not stored: the
// second pass refuses their lines.
void CollectLabels(TMachine& machine, TLineReader& reader) {
  TPieceReader pieces(reader);
  TPiece piece;
  int32_t instructionLines = 0;
  while (pieces.Next(piece)) {
    const std::size_t length = piece.Length;
    if (length == 0) continue;
    if (!IsLabelLine(piece.Text, length)) {
      ++instructionLines;
      continue;
    }
    const std::size_t nameLength = length - 1;
    if (machine.LabelCount >= kMaxLabels || nameLength >= static_cast<std::size_t>(kLabelNameSize)) continue;
    TLabel& label = machine.Labels[machine.LabelCount++];
    std::memcpy(label.Name, piece.Text, nameLength);
    label.Name[nameLength] = '\0';
    label.Line = instructionLines;
  }
}

// A label line of the second pass: names the line the next instruction will
// occupy. `ordinal` counts the label lines so far, this one included. Returns
// the index of the label found, -1 when none.
int TakeLabel(TMachine& machine, const char* name, std::size_t nameLength, int ordinal) {
  if (ordinal > kMaxLabels || nameLength >= static_cast<std::size_t>(kLabelNameSize)) return -1;
  for (int i = 0; i < machine.LabelCount; ++i) {
    if (std::strcmp(machine.Labels[i].Name, name) != 0) continue;
    // After a full store there is no next line to carry it.
    if (machine.LineCount < kMaxLines) machine.Lines[machine.LineCount].LabelIndex = i;
    return i;
  }
  return -1;
}

std::string LabelCause(std::size_t nameLength, int ordinal) {
  if (ordinal > kMaxLabels) return "more than " + std::to_string(kMaxLabels) + " labels";
  if (nameLength >= static_cast<std::size_t>(kLabelNameSize)) {
    return "a label name longer than " + std::to_string(kLabelNameSize - 1) + " characters";
  }
  return "the label is not where the first pass found it";
}

// The second pass with what it finds.
class TDecodePass {
 public:
  TDecodePass(TMachine& machine, char* message, TLoadDetail& detail, const TLoadOptions& options)
      : machine_(machine), message_(message), detail_(detail), options_(options) {}

  enum class TResult { Done, SyntaxError, ReadError };

  TResult Run(TLineReader& reader) {
    TPieceReader pieces(reader);
    TPiece piece;
    while (pieces.Next(piece)) {
      ++physicalLine_;
      if (piece.Length == 0) continue;
      const bool accepted = IsLabelLine(piece.Text, piece.Length) ? Label(piece) : Instruction(piece);
      if (!accepted && (!options_.KeepGoing || errors_ >= kMostErrors)) break;
    }
    if (errors_ > 0) return TResult::SyntaxError;
    return reader.Ok() ? TResult::Done : TResult::ReadError;
  }

 private:
  bool Label(TPiece& piece) {
    piece.Text[--piece.Length] = '\0';
    const int ordinal = ++labelLines_;
    const int found = TakeLabel(machine_, piece.Text, piece.Length, ordinal);
    labelFileLines_.push_back(piece.FileLine);
    if (found < 0) {
      Error(piece, TLineNote{0, static_cast<int>(piece.Length), LabelCause(piece.Length, ordinal)});
      return false;
    }
    const int own = ordinal - 1;
    if (found != own && found < static_cast<int>(labelFileLines_.size())) {
      Warn(piece, TProblemKind::Program,
           TLineNote{0, static_cast<int>(piece.Length),
                     "label \"" + std::string(piece.Text) +
                         "\" is defined twice: every reference goes to the "
                         "first one, on line " +
                         std::to_string(labelFileLines_[found])});
    }
    Token(piece, 0, static_cast<int>(piece.Length), -1, -1, -1, own);
    Cut(piece);
    return true;
  }

  bool Instruction(TPiece& piece) {
    TLineFindings findings;
    const int programLine = machine_.LineCount;
    if (DecodeInstructionLine(machine_, piece.Text, findings) != 1) {
      Tokens(piece, findings, programLine);
      Error(piece, findings.Error);
      if (options_.KeepGoing && machine_.LineCount < kMaxLines) {
        // The first pass counted this line: keep the numbers in step.
        TProgramLine& line = machine_.Lines[machine_.LineCount];
        const int32_t labelIndex = line.LabelIndex;
        ClearLine(line);
        line.LabelIndex = labelIndex;
        ++machine_.LineCount;
        detail_.Index.FileLineOf.push_back(piece.FileLine);
      }
      return false;
    }
    detail_.Index.FileLineOf.push_back(piece.FileLine);
    Tokens(piece, findings, programLine);
    for (const TLineNote& note : findings.Warnings) Warn(piece, TProblemKind::Operand, note);
    Cut(piece);
    return true;
  }

  void Tokens(const TPiece& piece, const TLineFindings& findings, int programLine) {
    for (const TTokenSpan& span : findings.Tokens) {
      Token(piece, span.Offset, span.Length, programLine, span.Unit, span.Operand, span.LabelIndex);
    }
  }

  void Token(const TPiece& piece, int offset, int length, int programLine, int unit, int operand, int label) {
    TSourceToken token;
    token.Line = piece.FileLine;
    token.Column = piece.Column + offset;
    token.Length = length;
    token.ProgramLine = programLine;
    token.Unit = unit < 0 ? 0 : unit;
    token.Operand = operand;
    token.LabelIndex = label;
    detail_.Index.Tokens.push_back(token);
  }

  // A piece of a cut line that holds more than a comment is read as a line
  // of its own; that deserves a word.
  void Cut(const TPiece& piece) {
    if (!piece.Cut) return;
    Warn(piece, TProblemKind::Program,
         TLineNote{0, static_cast<int>(piece.Length),
                   "the line is longer than " + std::to_string(kPieceLength) +
                       " characters: the text from column " + std::to_string(piece.Start) +
                       " is read as a line of its own"});
  }

  TProblem At(const TPiece& piece, const TLineNote& note, TProblemKind kind, TSeverity severity) const {
    TProblem problem;
    problem.Kind = kind;
    problem.Severity = severity;
    problem.Line = piece.FileLine;
    problem.Column = piece.Column + note.Offset;
    problem.Length = note.Length;
    problem.Cause = note.Cause;
    return problem;
  }

  void Warn(const TPiece& piece, TProblemKind kind, const TLineNote& note) {
    detail_.Problems.push_back(At(piece, note, kind, TSeverity::Warning));
  }

  void Error(const TPiece& piece, const TLineNote& note) {
    TProblem problem = At(piece, note, TProblemKind::Syntax, TSeverity::Error);
    if (problem.Cause.empty()) problem.Cause = "syntax error";
    if (piece.Cut) {
      problem.Cause += " (the line is longer than " + std::to_string(kPieceLength) +
                       " characters and was cut at column " + std::to_string(piece.Start) + ")";
    }
    if (errors_++ == 0) {
      char text[kMessageSize];
      std::snprintf(text, sizeof text, "Sintax error in line %d\n\"%s\"", physicalLine_, piece.Text);
      if (message_ != nullptr) std::memcpy(message_, text, sizeof text);
      problem.Text = text;
      detail_.Failure = TLoadFailure::SyntaxError;
      detail_.Line = physicalLine_;
      detail_.Cause = problem.Cause;
    }
    detail_.Problems.push_back(std::move(problem));
  }

  TMachine& machine_;
  char* message_;
  TLoadDetail& detail_;
  const TLoadOptions& options_;
  int physicalLine_ = 0;
  int labelLines_ = 0;
  std::size_t errors_ = 0;
  std::vector<int> labelFileLines_;  // the file line of each label line so far
};

int CannotOpen(TMachine& machine, const TLineReader& reader, TLoadDetail& detail) {
  ResetMachine(machine);
  detail.Failure = TLoadFailure::CannotOpen;
  detail.Reason = reader.Error();
  TProblem problem;
  problem.Kind = TProblemKind::CannotOpen;
  problem.Cause = "cannot open the program file: " + detail.Reason;
  detail.Problems.push_back(std::move(problem));
  return 0;
}

int Load(TMachine& machine, const TSource& source, char* message, TLoadDetail& detail,
         const TLoadOptions& options) {
  detail = TLoadDetail{};
  ResetMachine(machine);

  std::optional<TLineReader> reader;
  Open(reader, source);
  if (!reader->Ok()) return CannotOpen(machine, *reader, detail);
  CollectLabels(machine, *reader);
  if (!reader->Ok()) return CannotOpen(machine, *reader, detail);

  Open(reader, source);  // closes the first pass's file
  if (!reader->Ok()) return CannotOpen(machine, *reader, detail);
  TDecodePass pass(machine, message, detail, options);
  switch (pass.Run(*reader)) {
    case TDecodePass::TResult::Done: break;
    case TDecodePass::TResult::SyntaxError:
      if (!options.KeepStore) ResetMachine(machine);
      if (!options.Index) detail.Index = TSourceIndex{};
      return 0;
    case TDecodePass::TResult::ReadError: return CannotOpen(machine, *reader, detail);
  }
  CheckProgram(machine, detail.Index, detail.Problems);
  std::stable_sort(detail.Problems.begin(), detail.Problems.end(), [](const TProblem& a, const TProblem& b) {
    return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
  });
  if (!options.Index) detail.Index = TSourceIndex{};
  return 1;
}

}  // namespace

int LoadSource(TMachine& machine, const char* path, char* message, TLoadDetail* detail) {
  TLoadDetail scratch;
  return LoadSourceWith(machine, path, nullptr, 0, message, detail != nullptr ? *detail : scratch, {});
}

int LoadSourceFromText(TMachine& machine, const char* data, std::size_t size, char* message,
                       TLoadDetail* detail) {
  TLoadDetail scratch;
  return LoadSourceWith(machine, nullptr, data != nullptr ? data : "", data != nullptr ? size : 0, message,
                        detail != nullptr ? *detail : scratch, {});
}

int LoadSourceWith(TMachine& machine, const char* path, const char* data, std::size_t size, char* message,
                   TLoadDetail& detail, const TLoadOptions& options) {
  TSource source;
  source.Path = data == nullptr ? path : nullptr;
  source.Data = data;
  source.Size = data != nullptr ? size : 0;
  return Load(machine, source, message, detail, options);
}

}  // namespace zarvik
