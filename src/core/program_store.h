// The program store: assembled lines, each holding an upper and a lower
// instruction already decoded into a definition index, a variant, a
// destination mask and up to four operands; and the label table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarvik {

inline constexpr int kMaxLines = 1000;
inline constexpr int kMaxLabels = 500;
inline constexpr int kDestMaskSize = 50;  // 49 characters and the terminator
inline constexpr int kOperandMaskSize = 8;
inline constexpr int kLabelRefSize = 52;
inline constexpr int kLabelNameSize = 52;
inline constexpr int kUnitUpper = 0;
inline constexpr int kUnitLower = 1;

// Operand kinds: the pattern names of the definitions file.
enum OperandKind : int32_t {
  kKindNone = 0,
  kKindVI = 1,
  kKindVF = 2,
  kKindVIDest = 3,
  kKindVFDest = 4,
  kKindAcc = 5,
  kKindImm24 = 6,
  kKindImm15 = 7,
  kKindImm12 = 8,
  kKindImm11 = 9,
  kKindImm5 = 10,
  kKindI = 11,
  kKindImm11VI = 12,
  kKindImm11VIDest = 13,
  kKindVIDestIndirect = 14,   // "(VI)DEST"
  kKindVIPreDecrement = 15,   // "(--VI)"
  kKindVIPostIncrement = 16,  // "(VI++)"
  kKindP = 17,
  kKindQ = 18,
  kKindR = 19,
  kKindVI01 = 20,
  kKindFmm32 = 21,
  // The R register with field letters ("R", "RX", "R.X"): gives the R
  // transfers a lane to work on while still waiting on R's countdown.
  kKindRDest = 22,
  kOperandKindCount = 23,
};

// Pattern name of each kind, indexed by kind (index 0 is empty).
extern const char* const kOperandKindNames[kOperandKindCount];

// Mnemonic suffixes that select an instruction form, indexed by variant code.
enum Variant : int32_t {
  kVariantPlain = 0,
  kVariantI = 1,
  kVariantX = 2,
  kVariantY = 3,
  kVariantZ = 4,
  kVariantW = 5,
  kVariantQ = 6,
  kVariantA = 7,
  kVariantAI = 8,
  kVariantAQ = 9,
  kVariantAX = 10,
  kVariantAY = 11,
  kVariantAZ = 12,
  kVariantAW = 13,
  kVariantCount = 14,
};

// Suffix as shown by the code view ("", "i", "x", ... "Aw").
extern const char* const kVariantSuffixes[kVariantCount];

struct TOperand {
  int32_t Kind = 0;
  int32_t Reg = 0;
  char Mask[kOperandMaskSize] = {};
  int32_t BigImm = 0;
  int32_t SmallImm = 0;
  float FloatImm = 0.0f;
  char LabelRef[kLabelRefSize] = {};
};

struct TMachine;
struct TProgramLine;
struct TEngineContext;

// A behaviour: one try of a line's upper or lower instruction, in the
// engine's context of the step under way (its journal, its listeners, the
// stepper of a delay slot, the seed clock).
using TBehaviourFunction = int32_t (*)(TMachine& machine, const TProgramLine& line, TEngineContext& engine);

// What the engine looks up for one half the first time it executes a line:
// the behaviour and the issue counter that gates it. It is part of the line
// so that clearing the line forgets it.
// A behaviour with a specialised form also decodes its operands here once,
// and the engine then runs that form, which reads them from here: the
// register slots of its roles, the slots whose readiness a try checks with
// the status each gives when not ready, the lane selection and the
// immediate. Packed, so that both halves, the breakpoint, the marker and the
// line's slow-path byte share one 64-byte record at the front of the line.
struct [[gnu::packed]] TResolvedHalf {
  // Never null once the line is resolved (a half that completes at once and
  // changes nothing runs a behaviour that does just that).
  TBehaviourFunction Run = nullptr;
  // Slots as byte offsets of their registers in TMachine::Regs.
  uint16_t Slot[3] = {};
  uint16_t CheckSlot[2] = {};
  int8_t CheckStatus[2] = {};
  int8_t Broadcast = -1;
  uint8_t Lanes = 0;
  int32_t Immediate = 0;
  // The issue counter that gates the half: definition * 16 + variant, or
  // kNoGate.
  uint16_t Gate = 0xFFFF;
  // How many of CheckSlot a try of the specialised form waits for: it stalls
  // exactly while one of them is not ready (or its gate holds it), which lets
  // a run without listeners pass such stalls in one go. kChecksUnknown for
  // the general forms, whose stalls the engine sits out cycle by cycle.
  uint8_t Checks = 0xFF;

  static constexpr uint16_t kNoGate = 0xFFFF;
  static constexpr uint8_t kChecksUnknown = 0xFF;
  bool Gated() const { return Gate != kNoGate; }
  int GateDef() const { return Gate >> 4; }
  int GateVariant() const { return Gate & 15; }
};
static_assert(sizeof(TResolvedHalf) == 29);

// The line's slow-path byte: 0 once its halves are resolved and neither has
// an issue gate, which is the only kind of line the engine's quiet loop runs
// without a second look.
inline constexpr uint8_t kLineResolved = 0;
inline constexpr uint8_t kLineUnresolved = 1;
inline constexpr uint8_t kLineResolvedGated = 2;

// The statuses of both halves' tries in a line's first cycle.
struct TLineStatus {
  int32_t Upper = 0;
  int32_t Lower = 0;
};
// Both tries of a resolved line's first cycle in one call, the upper half
// first, as the engine's quiet loop makes them.
using TLineTries = TLineStatus (*)(TMachine& machine, TProgramLine& line, TEngineContext& engine);

struct TProgramLine {
  // The hot record: what every step of the line reads.
  TResolvedHalf Halves[2] = {};
  char Marker = 0;
  uint8_t Resolution = kLineUnresolved;
  int32_t Breakpoint = 0;
  // Set with the halves (a fused handler where the behaviour table has one
  // for the pair); next to the line's cycle count, which every step writes.
  TLineTries Tries = nullptr;
  // The rest: what the assembler decoded, the counts and the label.
  int32_t LineCycles = 0;
  int32_t LabelIndex = -1;
  int32_t DefIndex[2] = {0, 0};
  int32_t VariantCode[2] = {0, 0};
  char DestMask[2][kDestMaskSize] = {};
  TOperand Operands[2][4] = {};
};
static_assert(offsetof(TProgramLine, Breakpoint) + sizeof(int32_t) <= 64,
              "the hot record is the line's first 64 bytes");

struct TLabel {
  char Name[kLabelNameSize] = {};
  int32_t Line = 0;
};

// Clears an operand, FloatImm included, so that no value of an earlier program
// survives a load.
void ClearOperand(TOperand& operand);
// Clears a line; Marker is left as it is (the assembler writes it).
void ClearLine(TProgramLine& line);

}  // namespace zarvik
