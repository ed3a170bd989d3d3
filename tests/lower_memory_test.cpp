// Loads and stores between the registers and data memory: lane rules,
// sign extension, base updates, readiness, countdowns and refused addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "core/run_error.h"
#include "core/status.h"
#include "engine/behaviour_table.h"
#include "test_support.h"

namespace zarvik {
namespace {

// A machine at line 5 (after five lines of NOP NOP) whose lower half is
// `instruction` (the load resets the machine: set registers afterwards).
struct TFixture {
  // Owns the machine. Line below points into its Lines, so the pointer holds only as long as this
  // machine lives and its program is not loaded again.
  std::unique_ptr<TMachine> Machine = test::MakeMachine();
  TProgramLine* Line = nullptr;

  // The five filler lines put the instruction at index 5, so that a stamp of 5 in LastRead or
  // LastWrite can be told from the 0 of an untouched register. EXPECT is used because a fatal
  // assertion needs a function that returns void, which a constructor is not; after a failed
  // assembly the test therefore goes on, with the failure recorded.
  explicit TFixture(const std::string& instruction) {
    std::string source;
    for (int i = 0; i < 5; ++i) source += "NOP NOP\n";
    std::string message;
    EXPECT_TRUE(test::Assemble(*Machine, source + "NOP " + instruction + "\n", &message)) << message;
    // Set by hand because Try does not step the machine. The tests expect this number back as the
    // stamp of the registers an access reads or writes.
    Machine->CurrentLine = 5;
    Line = &Machine->Lines[5];
  }
  // Runs the lower instruction's behaviour once, straight from the table, and returns its status.
  // No cycle passes, so a countdown reads 4 right after the write instead of a value already
  // counted down, and a stalled access comes back at once instead of being retried. A refused
  // address leaves here as a TRunError.
  int32_t Try() { return kBehaviours[Line->DefIndex[kUnitLower]].Run(*Machine, *Line, test::Engine()); }
  TRegister& VI(int n) { return Machine->Regs[VISlot(n)]; }
  int32_t StallVI(int n) const { return Machine->Stall(VISlot(n)); }
  int32_t StallVF(int n) const { return Machine->Stall(VFSlot(n)); }
  TRegister& VF(int n) { return Machine->Regs[VFSlot(n)]; }
  TQuadword& Memory(int address) { return Machine->DataMemory[address]; }
  void FillMemory(int address, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    Memory(address) = TQuadword{{x, y, z, w}};
  }
};

// Each lane holds a different value, so a read from the wrong lane shows. The x word has bits set
// above the low 16: 0x00071234 must arrive as 0x1234.
TEST(LowerIntegerLoad, EmptyMaskReadsLaneX) {
  TFixture f("LOADI VI01, (VI02)");
  f.VI(2).SetVI(40);
  f.FillMemory(40, 0x00071234u, 2, 3, 4);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VI(1).VI(), 0x1234) << "the low 16 bits of the word";
  EXPECT_EQ(f.StallVI(1), 4);
  EXPECT_EQ(f.VI(1).LastWrite, 5);
  EXPECT_EQ(f.VI(2).LastRead, 5);
  EXPECT_EQ(f.StallVI(2), 0);
}

// Both lanes go to the same register in lane order: x puts 11 there, then w replaces it with the
// low half of 0xFFFF8000, which is 0x8000. Quadword 4 is filled with 99 to show an address that
// moves on from lane to lane.
TEST(LowerIntegerLoad, LastSelectedLaneWinsAllFromOneQuadword) {
  TFixture f("LOADI.XW VI01, (VI02)");
  f.VI(2).SetVI(3);
  f.FillMemory(3, 11, 22, 33, 0xFFFF8000u);
  f.FillMemory(4, 99, 99, 99, 99);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VI(1).VI(), 0x8000);
}

// The address has to be formed before the result is written: 6 + 1 reads quadword 7, and its y
// word 123 then replaces the 6. One register gets both the read and the write stamp.
TEST(LowerIntegerLoad, BaseMayBeTheDestination) {
  TFixture f("LOADIO.Y VI02, 1(VI02)");
  f.VI(2).SetVI(6);
  f.FillMemory(7, 0, 123, 0, 0);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VI(2).VI(), 123);
  EXPECT_EQ(f.VI(2).LastRead, 5);
  EXPECT_EQ(f.VI(2).LastWrite, 5);
}

TEST(LowerIntegerLoad, OffsetSumWrapsIn16BitsUnsigned) {
  // 0xFFFF + 3 is address 2, not 65538 or a negative sum.
  TFixture f("LOADIO VI01, 3(VI02)");
  f.VI(2).SetVI(0xFFFF);
  f.FillMemory(2, 77, 0, 0, 0);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VI(1).VI(), 77);
}

// The base is the second operand, hence the status for parameter 2. The stalled try must leave the
// destination's value and countdown and both stamps as they were, since the same instruction is
// tried again later.
TEST(LowerIntegerLoad, StallsOnTheBaseOnly) {
  TFixture f("LOADI VI01, (VI02)");
  f.VI(1).SetVI(55);
  f.Machine->SetStall(VISlot(2), 2);
  EXPECT_EQ(f.Try(), kStatusStallParam2);
  EXPECT_EQ(f.VI(1).VI(), 55);
  EXPECT_EQ(f.StallVI(1), 0);
  EXPECT_EQ(f.VI(1).LastWrite, 0);
  EXPECT_EQ(f.VI(2).LastRead, 0);

  f.Machine->SetStall(VISlot(2), 0);
  f.Machine->SetStall(VISlot(1), 3);  // the destination is not tested
  EXPECT_EQ(f.Try(), kStatusCompleted);
}

// The value is widened as a signed 16-bit number: 0xFFFE is -2 and becomes 0xFFFFFFFE in y and z,
// while x and w keep 1 and 4. Both registers are merely read, so they get a read stamp and no
// countdown.
TEST(LowerIntegerStore, SignExtendsIntoSelectedLanesOnly) {
  TFixture f("STOREI.YZ VI01, (VI02)");
  f.VI(1).SetVI(0xFFFE);
  f.VI(2).SetVI(8);
  f.FillMemory(8, 1, 2, 3, 4);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.Memory(8).Words[0], 1u);
  EXPECT_EQ(f.Memory(8).Words[1], 0xFFFFFFFEu);
  EXPECT_EQ(f.Memory(8).Words[2], 0xFFFFFFFEu);
  EXPECT_EQ(f.Memory(8).Words[3], 4u);
  EXPECT_EQ(f.VI(1).LastRead, 5);
  EXPECT_EQ(f.VI(2).LastRead, 5);
  EXPECT_EQ(f.StallVI(1), 0);
  EXPECT_EQ(f.StallVI(2), 0);
}

// The address is 12 - 2 = 10. The value register still counts down from 4 and the store completes
// all the same; a pending base is what stops it, as the second try shows.
TEST(LowerIntegerStore, WithOffsetEmptyMaskWritesLaneXAndDoesNotTestTheValue) {
  TFixture f("STOREIO VI01, -2(VI02)");
  f.VI(1).SetVI(0x7FFF);
  f.VI(2).SetVI(12);
  f.Machine->SetStall(VISlot(1), 4);
  f.FillMemory(10, 9, 9, 9, 9);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.Memory(10).Words[0], 0x7FFFu);
  EXPECT_EQ(f.Memory(10).Words[1], 9u);

  f.Machine->SetStall(VISlot(2), 1);
  EXPECT_EQ(f.Try(), kStatusStallParam2);
}

// The address is 30 + 2 = 32. The destination starts with 7 in all lanes, so y and w show that the
// mask kept them. With a plain offset the base is read but not updated: its value stays 30 and its
// write stamp 0.
TEST(LowerVectorLoad, MaskLeavesUnselectedLanes) {
  TFixture f("LOADVO.XZ VF04, 2(VI01)");
  f.VI(1).SetVI(30);
  f.FillMemory(32, 10, 20, 30, 40);
  f.VF(4).SetAllLanes(7);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VF(4).X, 10u);
  EXPECT_EQ(f.VF(4).Y, 7u);
  EXPECT_EQ(f.VF(4).Z, 30u);
  EXPECT_EQ(f.VF(4).W, 7u);
  EXPECT_EQ(f.StallVF(4), 4);
  EXPECT_EQ(f.VF(4).LastWrite, 5);
  EXPECT_EQ(f.VI(1).LastRead, 5);
  EXPECT_EQ(f.VI(1).LastWrite, 0);
  EXPECT_EQ(f.VI(1).VI(), 30);
}

// The base is taken as a signed 16-bit number, so the address is -2 + 5 = 3. Read as unsigned and
// not wrapped, the sum would be 65539 and the access would be refused.
TEST(LowerVectorLoad, NegativeBaseAndPositiveOffsetAddSigned) {
  TFixture f("LOADVO VF04, 5(VI01)");
  f.VI(1).SetVI(0xFFFE);  // -2
  f.FillMemory(3, 1, 2, 3, 4);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VF(4).W, 4u);
}

// Quadwords 9 and 10 hold different words, so the loaded lanes tell whether the address was taken
// after the decrement. The base counts as a result here as well: it gets a write stamp and a
// countdown of 4 like the vector register.
TEST(LowerVectorLoad, PreDecrementFromTenReadsNine) {
  TFixture f("LOADVD.XYZW VF04, (--VI01)");
  f.VI(1).SetVI(10);
  f.FillMemory(9, 1, 2, 3, 4);
  f.FillMemory(10, 5, 6, 7, 8);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VF(4).X, 1u);
  EXPECT_EQ(f.VF(4).W, 4u);
  EXPECT_EQ(f.VI(1).VI(), 9);
  EXPECT_EQ(f.StallVI(1), 4);
  EXPECT_EQ(f.VI(1).LastRead, 5);
  EXPECT_EQ(f.VI(1).LastWrite, 5);
  EXPECT_EQ(f.StallVF(4), 4);
}

TEST(LowerVectorLoad, PostIncrementReadsTenLeavesEleven) {
  TFixture f("LOADVP VF04, (VI01++)");
  f.VI(1).SetVI(10);
  f.FillMemory(10, 5, 6, 7, 8);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.VF(4).X, 5u);
  EXPECT_EQ(f.VF(4).W, 8u);
  EXPECT_EQ(f.VI(1).VI(), 11);
  EXPECT_EQ(f.StallVI(1), 4);
  EXPECT_EQ(f.VI(1).LastWrite, 5);
}

// The readiness test has to come before the base update. If a stalled try already moved the base,
// each retry would move it again and the load would end up at a later quadword than 10.
TEST(LowerVectorLoad, StallsOnTheBaseAndChangesNothing) {
  TFixture f("LOADVP VF04, (VI01++)");
  f.VI(1).SetVI(10);
  f.Machine->SetStall(VISlot(1), 1);
  EXPECT_EQ(f.Try(), kStatusStallParam2);
  EXPECT_EQ(f.VI(1).VI(), 10);
  EXPECT_EQ(f.VI(1).LastWrite, 0);
  EXPECT_EQ(f.StallVF(4), 0);
}

// A vector store reports its value as parameter 2 and its base as parameter 3, whereas the integer
// stores above report the base as parameter 2. With both registers pending, the value's code wins,
// so it is tested first.
TEST(LowerVectorStore, StallCodesNameTheValueThenTheBase) {
  TFixture f("STOREVO VF04, 0(VI01)");
  f.Machine->SetStall(VISlot(1), 2);
  EXPECT_EQ(f.Try(), kStatusStallParam3);
  f.Machine->SetStall(VFSlot(4), 2);
  EXPECT_EQ(f.Try(), kStatusStallParam2);
  EXPECT_EQ(f.VF(4).LastRead, 0);
  EXPECT_EQ(f.VI(1).LastRead, 0);
}

// Only the sum has to be in range: the base 1000 is itself past the last quadword, yet 1000 - 1 =
// 999 is accepted.
TEST(LowerVectorStore, WithOffsetStoresSelectedLanes) {
  TFixture f("STOREVO.YW VF04, -1(VI01)");
  f.VI(1).SetVI(1000);  // 1000 - 1 is the last quadword
  test::SetVF(*f.Machine, VFSlot(4), 1.0f, 2.0f, 3.0f, 4.0f);
  ASSERT_EQ(f.Try(), kStatusCompleted);
  EXPECT_EQ(f.Memory(999).Words[0], 0u);
  EXPECT_EQ(f.Memory(999).Words[1], test::Bits(2.0f));
  EXPECT_EQ(f.Memory(999).Words[2], 0u);
  EXPECT_EQ(f.Memory(999).Words[3], test::Bits(4.0f));
  EXPECT_EQ(f.VF(4).LastRead, 5);
  EXPECT_EQ(f.VI(1).LastRead, 5);
  EXPECT_EQ(f.StallVI(1), 0);
  EXPECT_EQ(f.VI(1).LastWrite, 0);
}

// The neighbouring quadword is checked too, because a store at the wrong side of the update would
// land there: 10 for the decrement, 11 for the increment.
TEST(LowerVectorStore, PreDecrementAndPostIncrementMoveTheBase) {
  TFixture dec("STOREVD VF04, (--VI01)");
  dec.VI(1).SetVI(10);
  dec.VF(4).SetAllLanes(0x55u);
  ASSERT_EQ(dec.Try(), kStatusCompleted);
  EXPECT_EQ(dec.Memory(9).Words[3], 0x55u);
  EXPECT_EQ(dec.Memory(10).Words[3], 0u);
  EXPECT_EQ(dec.VI(1).VI(), 9);
  EXPECT_EQ(dec.StallVI(1), 4);
  EXPECT_EQ(dec.VI(1).LastWrite, 5);

  TFixture inc("STOREVP VF04, (VI01++)");
  inc.VI(1).SetVI(10);
  inc.VF(4).SetAllLanes(0x66u);
  ASSERT_EQ(inc.Try(), kStatusCompleted);
  EXPECT_EQ(inc.Memory(10).Words[0], 0x66u);
  EXPECT_EQ(inc.Memory(11).Words[0], 0u);
  EXPECT_EQ(inc.VI(1).VI(), 11);
  EXPECT_EQ(inc.StallVI(1), 4);
  EXPECT_EQ(inc.StallVF(4), 0) << "a store writes no VF";
}

// The store and the load must copy words, not float values: passing a signalling NaN through float
// operations can turn it into a quiet one. The base VI01 is left at 0, so both instructions use
// quadword 20.
TEST(LowerVectorMemory, FloatBitPatternsRoundTrip) {
  const uint32_t patterns[4] = {0x7FC12345u /* quiet NaN with payload */, 0x80000000u /* -0 */,
                                0x00000001u /* smallest denormal */, 0x7F800001u /* signalling NaN */};
  auto machine = test::MakeMachine();
  std::string message;
  ASSERT_TRUE(test::Assemble(*machine,
                             "NOP STOREVO VF04, 20(VI01)\n"
                             "NOP LOADVO VF09, 20(VI01)\n",
                             &message))
      << message;
  for (int lane = 0; lane < 4; ++lane) machine->Regs[VFSlot(4)].SetLane(lane, patterns[lane]);
  test::StepLines(*machine, 2);
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(machine->DataMemory[20].Words[lane], patterns[lane]) << "lane " << lane;
    EXPECT_EQ(machine->Regs[VFSlot(9)].Lane(lane), patterns[lane]) << "lane " << lane;
  }
}

struct TRefusedCase {
  const char* Name;
  const char* Instruction;  // base VI01; VI03 or VF03 the other register
  // The raw 16 bits of the base. The vector forms read them as signed, so 0x8000 is -32768; the
  // integer forms read them as unsigned, so 0xFFFF is 65535.
  uint16_t Base;
  // The quadword number the error must name. Vector sums are not wrapped: 0x7FFF + 5 gives 32772
  // and -32768 - 1 gives -32769. Integer sums wrap to 16 bits, so 0 - 1 gives 65535.
  int Address;
};

// The case's name and instruction, in place of its bytes, in test listings and failures.
void PrintTo(const TRefusedCase& c, std::ostream* out) { *out << c.Name << ": " << c.Instruction; }

class LowerRefusedAccess : public ::testing::TestWithParam<TRefusedCase> {};

TEST_P(LowerRefusedAccess, RaisesAndChangesNothing) {
  const TRefusedCase& c = GetParam();
  TFixture f(c.Instruction);
  f.VI(1).SetVI(c.Base);
  f.VI(3).SetVI(0x1111);
  f.VF(3).SetAllLanes(0x2222u);
  // Memory holds the numbers 0 to 999, while the registers hold 0x1111 (4369) and 0x2222 (8738). A
  // value moved in either direction by mistake therefore always differs from what it replaces.
  for (int q = 0; q < kMemoryQuadwords; ++q) f.FillMemory(q, q, q, q, q);
  // Taken after all the setup and just before the try, so that a difference found later can come
  // only from the refused access.
  const auto before = std::make_unique<TMachine>(*f.Machine);

  try {
    f.Try();
    // Not fatal, so the comparisons below still run and show what the access changed.
    ADD_FAILURE() << "the access was not refused";
  } catch (const TRunError& error) {
    char expected[96];
    std::snprintf(expected, sizeof expected, "Data memory access out of range: quadword %d (valid 0 to 999)",
                  c.Address);
    EXPECT_STREQ(error.what(), expected);
  }
  // Compares all the registers with their stamps, and so covers the base too: a pre-decrement from
  // 0 must not leave 0xFFFF behind when address -1 is refused.
  EXPECT_EQ(std::memcmp(f.Machine->Regs, before->Regs, sizeof before->Regs), 0) << "a register changed";
  EXPECT_EQ(std::memcmp(f.Machine->DataMemory, before->DataMemory, sizeof before->DataMemory), 0)
      << "memory changed";
}

// The lambda makes each case's name part of the test name, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowerRefusedAccess,
    ::testing::Values(TRefusedCase{"VectorLoadOffsetMinusOne", "LOADVO VF03, -1(VI01)", 0, -1},
                      TRefusedCase{"VectorStoreOffsetMinusOne", "STOREVO VF03, -1(VI01)", 0, -1},
                      TRefusedCase{"VectorLoadSumIsNotWrapped", "LOADVO VF03, 5(VI01)", 0x7FFF, 32772},
                      TRefusedCase{"VectorStoreMostNegative", "STOREVO.X VF03, -1(VI01)", 0x8000, -32769},
                      TRefusedCase{"VectorLoadPreDecrementFromZero", "LOADVD VF03, (--VI01)", 0, -1},
                      TRefusedCase{"VectorStorePreDecrementFromZero", "STOREVD VF03, (--VI01)", 0, -1},
                      TRefusedCase{"VectorLoadPostIncrementAt1000", "LOADVP VF03, (VI01++)", 1000, 1000},
                      TRefusedCase{"VectorStorePostIncrementAt1000", "STOREVP VF03, (VI01++)", 1000, 1000},
                      TRefusedCase{"IntegerLoad1000", "LOADI VI03, (VI01)", 1000, 1000},
                      TRefusedCase{"IntegerStoreAllOnes", "STOREI.XYZW VI03, (VI01)", 0xFFFF, 65535},
                      TRefusedCase{"IntegerLoadOffsetBelowZero", "LOADIO VI03, -1(VI01)", 0, 65535},
                      TRefusedCase{"IntegerStoreOffsetPast999", "STOREIO VI03, 10(VI01)", 990, 1000}),
    [](const ::testing::TestParamInfo<TRefusedCase>& param) { return std::string(param.param.Name); });

}  // namespace
}  // namespace zarvik
