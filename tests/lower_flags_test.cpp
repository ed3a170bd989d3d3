// Flag behaviours: clip tests against the 24-bit mask, clip read and write,
// the MAC word and status flags combined with VI values, the sticky write.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "core/behaviour_table.h"
#include "core/engine.h"
#include "core/status.h"
#include "test_support.h"

namespace zarvik {
namespace {

constexpr int kUpperNop = 16;
constexpr int kClipAny = 36, kClipNone = 37, kClipRead = 38, kClipAll = 39, kClipWrite = 40;
constexpr int kMacAnd = 41, kMacEqual = 42, kMacOr = 43;
constexpr int kStatusAnd = 44, kStatusEqual = 45, kStatusOr = 46, kStickyWrite = 47;

bool IsMac(int handler) { return handler >= kMacAnd && handler <= kMacOr; }
bool WritesFlagWord(int handler) { return handler == kClipWrite || handler == kStickyWrite; }

// Line 6 holding `handler`: operand 0 is VI03 (or the immediate for the two
// flag writes), operand 1 VI02 for the MAC forms, else the immediate.
TProgramLine& SetFlagLine(TMachine& machine, int handler, int32_t immediate) {
  machine.LineCount = 7;
  machine.CurrentLine = 6;
  TProgramLine& line = machine.Lines[6];
  line.DefIndex[kUnitUpper] = kUpperNop;
  line.DefIndex[kUnitLower] = handler;
  TOperand* ops = line.Operands[kUnitLower];
  if (WritesFlagWord(handler)) {
    ops[0].Kind = kKindImm24;
    ops[0].BigImm = immediate;
    return line;
  }
  ops[0].Kind = kKindVI;
  ops[0].Reg = 3;
  if (IsMac(handler)) {
    ops[1].Kind = kKindVI;
    ops[1].Reg = 2;
  } else {
    ops[1].Kind = kKindImm24;
    ops[1].BigImm = immediate;
  }
  return line;
}

int32_t TryLower(TMachine& machine, const TProgramLine& line) {
  return kBehaviours[line.DefIndex[kUnitLower]].Run(machine, line);
}

struct TFlagCase {
  const char* Name;
  int Handler;
  std::array<uint16_t, 4> Clip;
  uint32_t Status;
  std::array<int8_t, 4> Mac;
  uint16_t Source;    // VI02, the MAC forms' operand 1
  int32_t Immediate;  // mask or immediate
  uint16_t Expected;  // VI03
};

class LowerFlagResult : public ::testing::TestWithParam<TFlagCase> {};

TEST_P(LowerFlagResult, WritesVIWithCountdownOne) {
  const TFlagCase& c = GetParam();
  auto machine = test::MakeMachine();
  const TProgramLine& line = SetFlagLine(*machine, c.Handler, c.Immediate);
  for (int k = 0; k < 4; ++k) {
    machine->ClipFlags[k] = c.Clip[k];
    machine->MacFlags[k] = c.Mac[k];
  }
  machine->StatusFlags = c.Status;
  machine->Regs[VISlot(2)].SetVI(c.Source);
  machine->Regs[VISlot(3)].SetVI(0x5A5A);

  ASSERT_EQ(TryLower(*machine, line), kStatusCompleted);
  const TRegister& d = machine->Regs[VISlot(3)];
  EXPECT_EQ(d.VI(), c.Expected);
  EXPECT_EQ(d.Stall, 1);
  EXPECT_EQ(d.LastWrite, 6);
  EXPECT_EQ(machine->Regs[VISlot(2)].LastRead, IsMac(c.Handler) ? 6 : 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(machine->ClipFlags[k], c.Clip[k]) << "a test changed the clip words";
  EXPECT_EQ(machine->StatusFlags, c.Status);
}

constexpr std::array<uint16_t, 4> kNoClip = {0, 0, 0, 0};
constexpr std::array<uint16_t, 4> kPlusX = {1, 0, 0, 0};
constexpr std::array<int8_t, 4> kNoMac = {0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, LowerFlagResult,
    ::testing::Values(
        TFlagCase{"AnyCurrentPlusX", kClipAny, kPlusX, 0, kNoMac, 0, 1, 1},
        TFlagCase{"AnyCurrentMinusX", kClipAny, kPlusX, 0, kNoMac, 0, 2, 0},
        TFlagCase{"AnyPreviousPlusX", kClipAny, kPlusX, 0, kNoMac, 0, 64, 0},
        TFlagCase{"AnyThirdPrevious", kClipAny, {0, 0, 0, 32}, 0, kNoMac, 0, 32 << 18, 1},
        TFlagCase{"AnyIgnoresMaskAbove24Bits", kClipAny, {63, 63, 63, 63}, 0, kNoMac, 0, 0x7F000000, 0},
        TFlagCase{"NoneCurrentPlusX", kClipNone, kPlusX, 0, kNoMac, 0, 1, 0},
        TFlagCase{"NoneCurrentMinusX", kClipNone, kPlusX, 0, kNoMac, 0, 2, 1},
        TFlagCase{"NonePreviousPlusX", kClipNone, kPlusX, 0, kNoMac, 0, 64, 1},
        TFlagCase{"ReadCurrentAndPrevious", kClipRead, {5, 2, 63, 63}, 0, kNoMac, 0, 0, 133},
        TFlagCase{"ReadAllSet", kClipRead, {63, 63, 63, 63}, 0, kNoMac, 0, 0, 4095},
        TFlagCase{"AllSetMaskZero", kClipAll, {63, 63, 63, 63}, 0, kNoMac, 0, 0, 1},
        TFlagCase{"AllClearFullMask", kClipAll, kNoClip, 0, kNoMac, 0, 0xFFFFFF, 1},
        TFlagCase{"AllClearMaskOneShort", kClipAll, kNoClip, 0, kNoMac, 0, 0xFFFFFE, 0},
        TFlagCase{"AllFlagsFillTheMaskGap", kClipAll, {1, 0, 0, 0}, 0, kNoMac, 0, 0xFFFFFE, 1},
        TFlagCase{"AllGapInThirdPrevious", kClipAll, {63, 63, 63, 31}, 0, kNoMac, 0, 0, 0},
        TFlagCase{"MacEqualAfterResetZero", kMacEqual, kNoClip, 0, kNoMac, 0, 0, 1},
        TFlagCase{"MacEqualAfterResetNonzero", kMacEqual, kNoClip, 0, kNoMac, 0x8000, 0, 0},
        TFlagCase{"MacOrAfterResetCopies", kMacOr, kNoClip, 0, kNoMac, 0xBEEF, 0, 0xBEEF},
        TFlagCase{"MacAndAfterReset", kMacAnd, kNoClip, 0, kNoMac, 0xFFFF, 0, 0},
        TFlagCase{"MacWordPacksFourBits", kMacOr, kNoClip, 0, {2, 0, 0, 1}, 0, 0, 0x1002},
        TFlagCase{"MacBytesReadSigned", kMacEqual, kNoClip, 0, {-1, 0, 0, 0}, 0xFFFF, 0, 1},
        TFlagCase{"MacAndMasks", kMacAnd, kNoClip, 0, {15, 15, 0, 0}, 0x0F3C, 0, 0x003C},
        TFlagCase{"StatusAndDivideByZero", kStatusAnd, kNoClip, 0x20, kNoMac, 0, 0x20, 0x20},
        TFlagCase{"StatusEqualDivideByZero", kStatusEqual, kNoClip, 0x20, kNoMac, 0, 0x20, 1},
        TFlagCase{"StatusEqualOtherBitSet", kStatusEqual, kNoClip, 0x30, kNoMac, 0, 0x20, 0},
        TFlagCase{"StatusEqualLow16BitsOnly", kStatusEqual, kNoClip, 0x10020, kNoMac, 0, 0x30020, 1},
        TFlagCase{"StatusOr", kStatusOr, kNoClip, 0x10, kNoMac, 0, 0x10001, 0x11},
        TFlagCase{"StatusAndLow16Bits", kStatusAnd, kNoClip, 0xFFFFFFFFu, kNoMac, 0, 0x12345, 0x2345}),
    [](const ::testing::TestParamInfo<TFlagCase>& param) { return std::string(param.param.Name); });

TEST(LowerClipWrite, LoadsTheFourGroupsAndIgnoresBitsAbove23) {
  auto machine = test::MakeMachine();
  const TProgramLine& line =
      SetFlagLine(*machine, kClipWrite, 0x7000000 | (5 << 18) | (4 << 12) | (3 << 6) | 2);
  ASSERT_EQ(TryLower(*machine, line), kStatusCompleted);
  EXPECT_EQ(machine->ClipFlags[0], 2);
  EXPECT_EQ(machine->ClipFlags[1], 3);
  EXPECT_EQ(machine->ClipFlags[2], 4);
  EXPECT_EQ(machine->ClipFlags[3], 5);
}

TEST(LowerClipWrite, AllBitsThenTestAllAndRead) {
  auto machine = test::MakeMachine();
  ASSERT_EQ(TryLower(*machine, SetFlagLine(*machine, kClipWrite, 0xFFFFFF)), kStatusCompleted);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(machine->ClipFlags[k], 63);
  ASSERT_EQ(TryLower(*machine, SetFlagLine(*machine, kClipAll, 0)), kStatusCompleted);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 1);
  ASSERT_EQ(TryLower(*machine, SetFlagLine(*machine, kClipRead, 0)), kStatusCompleted);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 4095);
}

TEST(LowerStickyStatusWrite, KeepsLowSixBitsLoadsNextSixClearsTheRest) {
  struct TCase {
    uint32_t Before;
    int32_t Immediate;
    uint32_t After;
  };
  const TCase cases[] = {
      {0x2A, 0xFFF, 0xFEA},
      {0xFFF, 0, 0x3F},
      {0xFFFFF000u | 0x15, 0x1F0C0, 0x0D5},
  };
  for (const TCase& c : cases) {
    auto machine = test::MakeMachine();
    machine->StatusFlags = c.Before;
    const TProgramLine& line = SetFlagLine(*machine, kStickyWrite, c.Immediate);
    ASSERT_EQ(TryLower(*machine, line), kStatusCompleted);
    EXPECT_EQ(machine->StatusFlags, c.After)
        << std::hex << "before 0x" << c.Before << ", immediate 0x" << c.Immediate;
  }
}

TEST(LowerFlagWrites, StampNoRegister) {
  auto machine = test::MakeMachine();
  const auto before = std::make_unique<TMachine>(*machine);
  ASSERT_EQ(TryLower(*machine, SetFlagLine(*machine, kClipWrite, 0x41)), kStatusCompleted);
  ASSERT_EQ(TryLower(*machine, SetFlagLine(*machine, kStickyWrite, 0x40)), kStatusCompleted);
  EXPECT_EQ(std::memcmp(machine->Regs, before->Regs, sizeof before->Regs), 0);
}

TEST(LowerMacFlags, StallOnOperandOneOnly) {
  auto machine = test::MakeMachine();
  const TProgramLine& line = SetFlagLine(*machine, kMacOr, 0);
  machine->Regs[VISlot(2)].SetVI(7);
  machine->SetStall(VISlot(2), 2);
  EXPECT_EQ(TryLower(*machine, line), kStatusStallParam2);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 0);
  EXPECT_EQ(machine->Regs[VISlot(3)].LastWrite, 0);
  EXPECT_EQ(machine->Regs[VISlot(2)].LastRead, 0);

  machine->SetStall(VISlot(2), 0);
  machine->SetStall(VISlot(3), 4);  // the destination is not tested
  EXPECT_EQ(TryLower(*machine, line), kStatusCompleted);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 7);
}

TEST(LowerFlagTiming, CompletesInTheLinesFirstCycle) {
  auto machine = test::MakeMachine();
  SetFlagLine(*machine, kClipAny, 1);
  machine->CurrentLine = 6;
  StepLine(*machine);
  EXPECT_EQ(machine->Lines[6].LineCycles, 1);
  EXPECT_EQ(machine->CurrentLine, 7);
}

}  // namespace
}  // namespace zarvik
