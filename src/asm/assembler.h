// The assembler: turns a program source into the program store of a machine,
// in two passes (labels first), through the line splitter and the operand
// decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/machine.h"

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

struct TLoadDetail {
  TLoadFailure Failure = TLoadFailure::None;
  std::string Reason;  // for CannotOpen: why (from the system)
  int Line = 0;        // for SyntaxError: physical line number
  std::string Cause;   // for SyntaxError: why the line was refused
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

// Second pass on one prepared instruction line: stores it as line LineCount.
// Returns 1 when stored (LineCount raised), 0 when rejected; `cause` (when
// given) then tells why: an unknown mnemonic, a wrong operand, a missing
// comma, a number out of range.
int DecodeInstructionLine(TMachine& machine, const char* text, std::string* cause = nullptr);

struct TMnemonicMatch {
  int32_t DefIndex = 0;
  int32_t VariantCode = 0;
  char Mask[kDestMaskSize] = {};
  char Marker = 0;
};
// Finds the definition an upper-cased mnemonic token names for a unit.
bool LookupMnemonic(const TInstrDefs& defs, const char* token, int unit, TMnemonicMatch& match);

// Decodes operand text k of one half of a line. Returns 1 when the text fitted
// its kind, 0 when not (the line still loads), -1 when the text is longer than
// kMaxTokenLength, its field text would not fit the operand's Mask or a
// decimal number in it does not fit in 32 bits (then `numberOutOfRange` is
// set, when given): the line must then be refused.
int DecodeOperand(TMachine& machine, int line, int unit, int k, const char* text,
                  bool* numberOutOfRange = nullptr);

// True when `field` is empty or holds exactly the letters of `reference`
// (order and repetition do not matter).
bool MatchesMask(const char* field, const char* reference);

struct TImmediate {
  int32_t Value = 0;
  bool NamedLabel = false;
  bool OutOfRange = false;  // a decimal number that does not fit in 32 bits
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
// A register number that does not fit in 32 bits gives
// kRegisterNumberOutOfRange.
inline constexpr int kRegisterNumberOutOfRange = -2;
int ReadVIRegister(const char* text, char* field);
int ReadVFRegister(const char* text, char* field);

}  // namespace zarvik
