// Flag behaviours: clip tests against the 24-bit mask, clip read and write,
// the MAC word and status flags combined with VI values, the sticky write.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "core/status.h"
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "test_support.h"

namespace zarvik {
namespace {

// A machine whose line 6 (after six lines of NOP NOP) has `instruction` as its
// lower half, with CurrentLine on it (the load resets the machine: set flags
// and registers afterwards).
std::unique_ptr<TMachine> Load(const std::string& instruction) {
  auto machine = test::MakeMachine();
  std::string source;
  for (int i = 0; i < 6; ++i) source += "NOP NOP\n";
  std::string message;
  // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros return without a value and
  // so can't stand in a function that returns a machine.
  EXPECT_TRUE(test::Assemble(*machine, source + "NOP " + instruction + "\n", &message)) << message;
  machine->CurrentLine = 6;
  return machine;
}

// Calls the behaviour straight from the table through the line's lower DefIndex, with no engine
// step around it. The test gets the raw status, and can try the same line again after changing a
// countdown.
int32_t Try(TMachine& machine) {
  const TProgramLine& line = machine.Lines[machine.CurrentLine];
  return kBehaviours[line.DefIndex[kUnitLower]].Run(machine, line, test::Engine());
}

// One row sets up all the flag state and VI02, runs one instruction and names the value VI03 must
// end with. Flags that the instruction does not look at are mostly left at zero.
struct TFlagCase {
  const char* Name;
  const char* Instruction;  // writes VI03; the MAC forms read VI02
  // Entry 0 is the current group and entry 3 the third previous one. Each holds six bits, and
  // entry k lines up with bits 6k to 6k+5 of a mask: 32 in entry 3 is 32 << 18 = 0x800000.
  std::array<uint16_t, 4> Clip;
  // The instructions see the low 16 bits only. With 0x10020 here, STATEQ against 0x30020 compares
  // 0x20 with 0x20 and gives 1.
  uint32_t Status;
  // Packed into a 16-bit word, four bits apart with entry 0 lowest: {2, 0, 0, 1} gives 0x1002. The
  // entries are signed, so -1 in entry 0 extends over the higher positions and the word becomes
  // 0xFFFF.
  std::array<int8_t, 4> Mac;
  uint16_t Source;  // VI02
  uint16_t Expected;
};

// The case's name and instruction, in place of its bytes, in test listings and failures.
void PrintTo(const TFlagCase& c, std::ostream* out) { *out << c.Name << ": " << c.Instruction; }

class LowerFlagResult : public ::testing::TestWithParam<TFlagCase> {};

TEST_P(LowerFlagResult, WritesVIWithCountdownOne) {
  const TFlagCase& c = GetParam();
  auto machine = Load(c.Instruction);
  TMachine& m = *machine;
  for (int k = 0; k < 4; ++k) {
    m.ClipFlags[k] = c.Clip[k];
    m.MacFlags[k] = c.Mac[k];
  }
  m.StatusFlags = c.Status;
  m.Regs[VISlot(2)].SetVI(c.Source);
  // A value that no case expects, so an instruction that fails to write its destination can't pass
  // by luck.
  m.Regs[VISlot(3)].SetVI(0x5A5A);

  ASSERT_EQ(Try(m), kStatusCompleted);
  const TRegister& d = m.Regs[VISlot(3)];
  EXPECT_EQ(d.VI(), c.Expected);
  EXPECT_EQ(m.Stall(VISlot(3)), 1);
  EXPECT_EQ(d.LastWrite, 6);
  // Only the forms that name VI02 may stamp it as read. For the others the stamp has to stay at
  // the 0 left by the load.
  const bool readsSource = std::string(c.Instruction).find("VI02") != std::string::npos;
  EXPECT_EQ(m.Regs[VISlot(2)].LastRead, readsSource ? 6 : 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m.ClipFlags[k], c.Clip[k]) << "a test changed the clip words";
  EXPECT_EQ(m.StatusFlags, c.Status);
}

// These are shared by the cases below. The value 63 is all six bits of a group, so kAllClip makes
// up the full 24-bit word 0xFFFFFF, while kPlusX sets just bit 0 of the current group.
constexpr std::array<uint16_t, 4> kNoClip = {0, 0, 0, 0};
constexpr std::array<uint16_t, 4> kPlusX = {1, 0, 0, 0};
constexpr std::array<uint16_t, 4> kAllClip = {63, 63, 63, 63};
constexpr std::array<int8_t, 4> kNoMac = {0, 0, 0, 0};

// CLTANY gives 1 when clip word and mask share a bit, CLTNONE when they share none. CLTALL gives 1
// when the two together fill all 24 bits: 1 | 0xFFFFFE does, but a third previous group of 31 with
// mask 0 leaves bit 23 open. CLREAD joins the two newest groups, 5 + (2 << 6) = 133, and drops the
// older two, which is why these are 63 in that case.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowerFlagResult,
    ::testing::Values(
        TFlagCase{"AnyCurrentPlusX", "CLTANY VI03, 1", kPlusX, 0, kNoMac, 0, 1},
        TFlagCase{"AnyCurrentMinusX", "CLTANY VI03, 2", kPlusX, 0, kNoMac, 0, 0},
        TFlagCase{"AnyPreviousPlusX", "CLTANY VI03, 64", kPlusX, 0, kNoMac, 0, 0},
        TFlagCase{"AnyThirdPrevious", "CLTANY VI03, 0x800000", {0, 0, 0, 32}, 0, kNoMac, 0, 1},
        TFlagCase{"AnyIgnoresMaskAbove24Bits", "CLTANY VI03, 0x7F000000", kAllClip, 0, kNoMac, 0, 0},
        TFlagCase{"NoneCurrentPlusX", "CLTNONE VI03, 1", kPlusX, 0, kNoMac, 0, 0},
        TFlagCase{"NoneCurrentMinusX", "CLTNONE VI03, 2", kPlusX, 0, kNoMac, 0, 1},
        TFlagCase{"NonePreviousPlusX", "CLTNONE VI03, 64", kPlusX, 0, kNoMac, 0, 1},
        TFlagCase{"ReadCurrentAndPrevious", "CLREAD VI03", {5, 2, 63, 63}, 0, kNoMac, 0, 133},
        TFlagCase{"ReadAllSet", "CLREAD VI03", kAllClip, 0, kNoMac, 0, 4095},
        TFlagCase{"AllSetMaskZero", "CLTALL VI03, 0", kAllClip, 0, kNoMac, 0, 1},
        TFlagCase{"AllClearFullMask", "CLTALL VI03, 0xFFFFFF", kNoClip, 0, kNoMac, 0, 1},
        TFlagCase{"AllClearMaskOneShort", "CLTALL VI03, 0xFFFFFE", kNoClip, 0, kNoMac, 0, 0},
        TFlagCase{"AllFlagsFillTheMaskGap", "CLTALL VI03, 0xFFFFFE", kPlusX, 0, kNoMac, 0, 1},
        TFlagCase{"AllGapInThirdPrevious", "CLTALL VI03, 0", {63, 63, 63, 31}, 0, kNoMac, 0, 0},
        TFlagCase{"MacEqualAfterResetZero", "MACEQ VI03, VI02", kNoClip, 0, kNoMac, 0, 1},
        TFlagCase{"MacEqualAfterResetNonzero", "MACEQ VI03, VI02", kNoClip, 0, kNoMac, 0x8000, 0},
        TFlagCase{"MacOrAfterResetCopies", "MACOR VI03, VI02", kNoClip, 0, kNoMac, 0xBEEF, 0xBEEF},
        TFlagCase{"MacAndAfterReset", "MACAND VI03, VI02", kNoClip, 0, kNoMac, 0xFFFF, 0},
        TFlagCase{"MacWordPacksFourBits", "MACOR VI03, VI02", kNoClip, 0, {2, 0, 0, 1}, 0, 0x1002},
        TFlagCase{"MacBytesReadSigned", "MACEQ VI03, VI02", kNoClip, 0, {-1, 0, 0, 0}, 0xFFFF, 1},
        TFlagCase{"MacAndMasks", "MACAND VI03, VI02", kNoClip, 0, {15, 15, 0, 0}, 0x0F3C, 0x003C},
        TFlagCase{"StatusAndDivideByZero", "STATAND VI03, 0x20", kNoClip, 0x20, kNoMac, 0, 0x20},
        TFlagCase{"StatusEqualDivideByZero", "STATEQ VI03, 0x20", kNoClip, 0x20, kNoMac, 0, 1},
        TFlagCase{"StatusEqualOtherBitSet", "STATEQ VI03, 0x20", kNoClip, 0x30, kNoMac, 0, 0},
        TFlagCase{"StatusEqualLow16BitsOnly", "STATEQ VI03, 0x30020", kNoClip, 0x10020, kNoMac, 0, 1},
        TFlagCase{"StatusOr", "STATOR VI03, 0x10001", kNoClip, 0x10, kNoMac, 0, 0x11},
        TFlagCase{"StatusAndLow16Bits", "STATAND VI03, 0x12345", kNoClip, 0xFFFFFFFFu, kNoMac, 0, 0x2345}),
    [](const ::testing::TestParamInfo<TFlagCase>& param) { return std::string(param.param.Name); });

TEST(LowerClipWrite, LoadsTheFourGroupsAndIgnoresBitsAbove23) {
  // Groups 2, 3, 4, 5 and three bits above bit 23.
  auto machine = Load("CLWRITE 0x71440C2");
  // The immediate is 2 + (3 << 6) + (4 << 12) + (5 << 18) + (7 << 24). The last term must vanish
  // without spilling into any group.
  ASSERT_EQ(Try(*machine), kStatusCompleted);
  EXPECT_EQ(machine->ClipFlags[0], 2);
  EXPECT_EQ(machine->ClipFlags[1], 3);
  EXPECT_EQ(machine->ClipFlags[2], 4);
  EXPECT_EQ(machine->ClipFlags[3], 5);
}

TEST(LowerClipWrite, AllBitsThenTestAllAndRead) {
  auto machine = test::MakeMachine();
  std::string message;
  ASSERT_TRUE(test::Assemble(*machine,
                             "NOP CLWRITE 0xFFFFFF\n"
                             "NOP CLTALL VI03, 0\n"
                             "NOP CLREAD VI04\n",
                             &message))
      << message;
  // This test runs through the engine, so each line works on the flags the line before it left.
  // With every clip bit set, a mask of 0 is enough for CLTALL, and CLREAD gives 63 + (63 << 6) =
  // 4095.
  test::StepLines(*machine, 3);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(machine->ClipFlags[k], 63);
  EXPECT_EQ(machine->Regs[VISlot(3)].VI(), 1);
  EXPECT_EQ(machine->Regs[VISlot(4)].VI(), 4095);
  // One cycle a line shows that a clip write holds up neither the test nor the read that follows
  // it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(machine->Lines[i].LineCycles, 1) << "line " << i;
}

TEST(LowerStickyStatusWrite, KeepsLowSixBitsLoadsNextSixClearsTheRest) {
  struct TCase {
    uint32_t Before;
    const char* Instruction;
    uint32_t After;
  };
  // The result is (before & 0x3F) | (immediate & 0xFC0). In the first row 0x2A stays and 0xFC0 is
  // loaded, giving 0xFEA. In the last row 0x15 stays, 0x0C0 is loaded, and the high bits of both
  // the old flags and the immediate are dropped.
  const TCase cases[] = {
      {0x2A, "STATSET 0xFFF", 0xFEA},
      {0xFFF, "STATSET 0", 0x3F},
      {0xFFFFF015u, "STATSET 0x1F0C0", 0x0D5},
  };
  for (const TCase& c : cases) {
    auto machine = Load(c.Instruction);
    machine->StatusFlags = c.Before;
    ASSERT_EQ(Try(*machine), kStatusCompleted);
    EXPECT_EQ(machine->StatusFlags, c.After) << c.Instruction << std::hex << " from 0x" << c.Before;
  }
}

TEST(LowerFlagWrites, StampNoRegister) {
  for (const char* instruction : {"CLWRITE 0x41", "STATSET 0x40"}) {
    auto machine = Load(instruction);
    // A copy of the whole machine taken after the load and before the run. Only its registers are
    // compared, since the clip or status flags are meant to change.
    const auto before = std::make_unique<TMachine>(*machine);
    ASSERT_EQ(Try(*machine), kStatusCompleted);
    // Comparing the raw bytes of the array covers the values and both stamps of every register at
    // once.
    EXPECT_EQ(std::memcmp(machine->Regs, before->Regs, sizeof before->Regs), 0) << instruction;
  }
}

TEST(LowerMacFlags, StallOnOperandOneOnly) {
  auto machine = Load("MACOR VI03, VI02");
  TMachine& m = *machine;
  m.Regs[VISlot(2)].SetVI(7);
  m.SetStall(VISlot(2), 2);
  // Parameters are counted from one with the destination first, so VI02, the operand at index 1,
  // is reported as parameter 2. The checks below show that the stalled try wrote and stamped
  // nothing.
  EXPECT_EQ(Try(m), kStatusStallParam2);
  EXPECT_EQ(m.Regs[VISlot(3)].VI(), 0);
  EXPECT_EQ(m.Regs[VISlot(3)].LastWrite, 0);
  EXPECT_EQ(m.Regs[VISlot(2)].LastRead, 0);

  // No engine step runs between the tries, so the countdown has to be cleared by hand.
  m.SetStall(VISlot(2), 0);
  m.SetStall(VISlot(3), 4);  // the destination is not tested
  EXPECT_EQ(Try(m), kStatusCompleted);
  // The MAC word is 0 after the load, so the OR passes the 7 in VI02 through.
  EXPECT_EQ(m.Regs[VISlot(3)].VI(), 7);
}

}  // namespace
}  // namespace zarvik
