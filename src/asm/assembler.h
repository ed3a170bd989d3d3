// The assembler: turns a program source into the program store of a machine,
// in two passes (labels first), through the line splitter and the operand
// decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/problem.h"

namespace zarvik {

inline constexpr int kMaxTokenLength = 50;  // longest mnemonic token or operand text
inline constexpr int kMessageSize = 512;

// Why a load failed, beyond the syntax-error message.
enum class TLoadFailure {
  None,
  CannotOpen,         // the file cannot be opened or read; see TLoadDetail::Reason
  SyntaxError,        // message written into the message buffer
  BehaviourNotBuilt,  // a line names a handler id without a behaviour; message written
};

// Where a token of the source stands in the file: its file line, its 1-based
// column (in bytes) and length, and what it is.
struct TSourceToken {
  int Line = 0;
  int Column = 0;
  int Length = 0;
  int ProgramLine = -1;  // the program line it belongs to; -1 for a label line
  int Unit = 0;
  int Operand = -1;     // -1 for a mnemonic token or a label line
  int LabelIndex = -1;  // the label a label line defines or an operand names
};

// The source's tokens and labels as the load found them, in file order.
struct TSourceIndex {
  std::vector<TSourceToken> Tokens;
  std::vector<int> FileLineOf;  // program line -> file line
};

struct TLoadDetail {
  TLoadFailure Failure = TLoadFailure::None;
  std::string Reason;  // for CannotOpen: why (from the system)
  int Line = 0;        // for SyntaxError: physical line number (the pieces counted)
  std::string Cause;   // for SyntaxError: why the line was refused
  // Every problem found, errors and warnings, in the order of the file; the
  // first error is the one the message names. Lines are the file's own
  // (a long line cut into pieces counts once), columns 1-based; File is left
  // for the caller to name.
  TProblems Problems;
  TSourceIndex Index;  // filled when the options ask for it
};

struct TLoadOptions {
  bool KeepGoing = false;  // past the first syntax error, to report every one
  bool Index = false;      // fill TLoadDetail::Index
  // Keep what the store holds after a failed load (for an editor's
  // analysis; a machine that runs is reset as the loader says).
  bool KeepStore = false;
};

// Loads a source file into the machine: resets it, collects the labels, then
// decodes every instruction line. Returns 1 on success, 0 on failure; a
// syntax error writes "Sintax error in line %d\n\"%s\"" into `message`
// (kMessageSize bytes), a line whose behaviour is not built writes its own
// text, a file that cannot be opened or read leaves it untouched. After a
// failure the machine is reset: no partial program remains.
// Limits are syntax errors on the line that would exceed them: more than
// kMaxLines instruction lines or kMaxLabels labels, a label name longer than
// kLabelNameSize - 1, a token or operand text longer than kMaxTokenLength, an
// operand field text longer than kOperandMaskSize - 1. A label after the last
// of kMaxLines lines is kept in the table, but no line records it.
int LoadSource(TMachine& machine, const char* path, char* message, TLoadDetail* detail = nullptr);
// The same over source text in memory (tests, fuzzing).
int LoadSourceFromText(TMachine& machine, const char* data, std::size_t size, char* message,
                       TLoadDetail* detail = nullptr);
// Either of the above, with options: `path` when `data` is nullptr.
int LoadSourceWith(TMachine& machine, const char* path, const char* data, std::size_t size, char* message,
                   TLoadDetail& detail, const TLoadOptions& options);

// The warnings about a whole loaded program: no end marker, labels never
// named, code after the end marker that no branch reaches, a branch in a
// delay slot. `fileLineOf` maps program lines to file lines, `labelsNamed`
// tells which labels an operand named.
void CheckProgram(const TMachine& machine, const TSourceIndex& index, TProblems& problems);

// A finding on one prepared line: where it lies (an offset into the text and
// a length) and why.
struct TLineNote {
  int Offset = 0;
  int Length = 0;
  std::string Cause;
};

// Where the parts of an instruction line lie, as offsets into its text.
struct TTokenSpan {
  int Unit = 0;
  int Operand = -1;  // -1 for the mnemonic token
  int Offset = 0;
  int Length = 0;
  int LabelIndex = -1;  // the label an operand named
};

// What decoding one instruction line found besides its fit.
struct TLineFindings {
  TLineNote Error;                  // why the line was refused
  std::vector<TLineNote> Warnings;  // operand texts that read as something else
  std::vector<TTokenSpan> Tokens;   // the mnemonic tokens and operand texts read
};

// Second pass on one prepared instruction line: stores it as line LineCount.
// Returns 1 when stored (LineCount raised), 0 when rejected; `cause` (when
// given) then tells why: an unknown mnemonic, a wrong operand, a missing
// comma.
int DecodeInstructionLine(TMachine& machine, const char* text, std::string* cause = nullptr);
// The same, telling where the error lies, what each operand text reads as and
// where every token is.
int DecodeInstructionLine(TMachine& machine, const char* text, TLineFindings& findings);

struct TMnemonicMatch {
  int32_t DefIndex = 0;
  int32_t VariantCode = 0;
  char Mask[kDestMaskSize] = {};
  char Marker = 0;
};
// Finds the definition an upper-cased mnemonic token names for a unit.
bool LookupMnemonic(const TInstrDefs& defs, const char* token, int unit, TMnemonicMatch& match);

// What the reading of one operand text found beyond its fit: why it reads as
// something other than what it says, and the label it named.
struct TOperandReport {
  std::string Cause;  // empty when the text reads as written
  int LabelIndex = -1;
};

// Decodes operand text k of one half of a line. Returns 1 when the text fitted
// its kind, 0 when not (the line still loads; the operand reads as register 0,
// 0 or 0.0), -1 when the text is longer than kMaxTokenLength or its field text
// would not fit the operand's Mask: the line must then be refused. `report`
// (when given) says why a text reads as 0, as the nearest end of the 32-bit
// range, or as anything but what it says, and which label it named.
int DecodeOperand(TMachine& machine, int line, int unit, int k, const char* text,
                  TOperandReport* report = nullptr);

// True when `field` is empty or holds exactly the letters of `reference`
// (order and repetition do not matter).
bool MatchesMask(const char* field, const char* reference);

struct TImmediate {
  int32_t Value = 0;
  bool NamedLabel = false;
  int LabelIndex = -1;      // the label named, when NamedLabel
  bool OutOfRange = false;  // a number beyond 32 bits: it reads as the nearest end
  bool NoNumber = false;    // a name that is no label and no number: it reads as 0
};
// Immediate readers over upper-cased operand text; they read at most the first
// kMaxTokenLength characters.
TImmediate ReadSmallImmediate(const TMachine& machine, const char* text);
TImmediate ReadWideImmediate(const TMachine& machine, const char* text);
uint32_t ReadHexadecimal(const char* text);
float ReadFloat(const char* text);

// Register readers: the register number, or -1 when the text is no register
// of that file; `field` receives the field text (kOperandMaskSize is not
// enough for hostile text: `field` must hold kMaxTokenLength + 1 bytes). A
// field text longer than kMaxTokenLength fails; a failure leaves `field` empty.
int ReadVIRegister(const char* text, char* field);
int ReadVFRegister(const char* text, char* field);

}  // namespace zarvik
