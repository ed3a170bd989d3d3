// Texts of the register, memory and flag views and the readings of typed text.
#include "present/value_formats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "present/register_edit.h"
#include "test_support.h"

namespace zarvik {
namespace {

using test::Bits;
using test::Float;

TEST(GeneralFloatText, FifteenDigitsTrimmedAndScientificBelowATenThousandth) {
  const struct {
    float Value;
    const char* Text;
  } cases[] = {
      {1.0f, "1"},
      {-2.5f, "-2.5"},
      {0.1f, "0.100000001490116"},
      {0.000001f, "9.99999997475243E-7"},
      {0.0001f, "9.99999974737875E-5"},       // the nearest single lies below 1E-4
      {0.0001220703125f, "0.0001220703125"},  // from 1E-4 on: fixed
      {1e15f, "999999986991104"},             // 15 digits before the point: still fixed
      {1e16f, "1.00000002725642E16"},         // no exponent sign or padding
      {3.0e-39f, "3.000000645916E-39"},       // subnormal; zeros trimmed
      {16777216.0f, "16777216"},
      {1e-10f, "1.00000001335143E-10"},
      {0.0f, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(GeneralFloatText(c.Value), c.Text) << c.Text;
  EXPECT_EQ(GeneralFloatText(std::numeric_limits<float>::quiet_NaN()), "NAN");
  EXPECT_EQ(GeneralFloatText(std::numeric_limits<float>::infinity()), "INF");
  // The sign of an infinity is lost in this text; the fast grid, by contrast, shows -INF.
  EXPECT_EQ(GeneralFloatText(-std::numeric_limits<float>::infinity()), "INF");
}

TEST(GeneralFloatText, RoundingThatCarriesIntoTheExponentPicksTheFormAfterRounding) {
  // 9.99999999999999999E-5 rounds to 1E-4 at 15 digits; no single is that
  // close, so the double path is checked through the largest single below.
  EXPECT_EQ(GeneralFloatText(std::nextafter(0.0001f, 0.0f)), "9.99999901978299E-5");
  // The largest single checks the other end: a two-digit exponent without a plus sign.
  EXPECT_EQ(GeneralFloatText(std::numeric_limits<float>::max()), "3.40282346638529E38");
}

// Detail and Fast hold the two texts expected for the same bits. They differ only for floating
// point, where the detail text has up to 15 digits and the grid six decimals.
TEST(RegisterFormats, EveryFormOfOneLaneInTheDetailAndTheFastGrid) {
  // One bit pattern is read in several formats: 0x3F800000 is 1065353216 as an integer, 66584576
  // after dividing by 16 and 260096 after dividing by 4096.
  const uint32_t one = Bits(1.0f);
  const struct {
    TRegisterFormat Format;
    uint32_t Bits;
    const char* Detail;
    const char* Fast;
  } cases[] = {
      {TRegisterFormat::FloatingPoint, one, "1", "1.000000"},
      {TRegisterFormat::FixedPoint0, one, "1065353216", "1065353216"},
      {TRegisterFormat::FixedPoint4, one, "66584576.000000", "66584576.000000"},
      {TRegisterFormat::FixedPoint12, one, "260096.000000", "260096.000000"},
      {TRegisterFormat::Hexadecimal, one, "0x3F800000", "0x3F800000"},
      {TRegisterFormat::FixedPoint15, 1, "0.000031", "0.000031"},
      {TRegisterFormat::FixedPoint12, 0xFFFFF000u, "-1.000000", "-1.000000"},
      {TRegisterFormat::FixedPoint0, 0xFFFFFFFFu, "-1", "-1"},
      {TRegisterFormat::Hexadecimal, 0x2Au, "0x002A", "0x002A"},
      {TRegisterFormat::FloatingPoint, Bits(0.1f), "0.100000001490116", "0.100000"},
      {TRegisterFormat::FloatingPoint, 0x7FC00000u, "NAN", "NAN"},
      {TRegisterFormat::FloatingPoint, Bits(-std::numeric_limits<float>::infinity()), "INF", "-INF"},
  };
  for (const auto& c : cases) {
    // Hexadecimal is padded to at least four digits and grows when needed: 0x2A shows as 0x002A,
    // while 0x3F800000 uses all eight.
    EXPECT_EQ(DetailLaneText(c.Bits, c.Format), c.Detail) << c.Detail;
    EXPECT_EQ(FastVFLaneText(c.Bits, c.Format), c.Fast) << c.Fast;
  }
}

// Apart from hexadecimal, the tested formats all show the plain signed 16-bit number, so 0x8000
// reads -32768 and 12 fraction bits make no difference. The padding here is two digits, not the
// four used for VF lanes.
TEST(RegisterFormats, VIShowsSigned16BitsOrTwoDigitHexadecimal) {
  EXPECT_EQ(VIValueText(0xFFFF, TRegisterFormat::FloatingPoint), "-1");
  EXPECT_EQ(VIValueText(0xFFFF, TRegisterFormat::FixedPoint12), "-1");
  EXPECT_EQ(VIValueText(0xFFFF, TRegisterFormat::Hexadecimal), "0xFFFF");
  EXPECT_EQ(VIValueText(5, TRegisterFormat::Hexadecimal), "0x05");
  EXPECT_EQ(VIValueText(0x8000, TRegisterFormat::FixedPoint0), "-32768");
}

// Unlike the detail text of a register, the float form keeps six decimals. Integers are signed,
// and hexadecimal has at least four digits.
TEST(MemoryFormats, WordTexts) {
  EXPECT_EQ(MemoryWordText(Bits(1.0f), TMemoryFormat::Integer), "1065353216");
  EXPECT_EQ(MemoryWordText(Bits(1.0f), TMemoryFormat::Hexadecimal), "0x3F800000");
  EXPECT_EQ(MemoryWordText(Bits(1.0f), TMemoryFormat::Float), "1.000000");
  EXPECT_EQ(MemoryWordText(0xFFFFFFFFu, TMemoryFormat::Integer), "-1");
  EXPECT_EQ(MemoryWordText(0xFFFFFFFFu, TMemoryFormat::Hexadecimal), "0xFFFFFFFF");
  EXPECT_EQ(MemoryWordText(7, TMemoryFormat::Hexadecimal), "0x0007");
  EXPECT_EQ(MemoryWordText(0, TMemoryFormat::Integer), "0");
}

TEST(MemoryFormats, ReadingsOfTypedText) {
  // Typed memory text is never refused: a number at the start is used and the rest dropped, so "
  // -7x" gives -7, and text without a number gives 0. In hexadecimal, "1G" gives 16, the same as
  // 0x10, so the G takes up a digit place instead of ending the number.
  const struct {
    TMemoryFormat Format;
    const char* Text;
    uint32_t Word;
  } cases[] = {
      {TMemoryFormat::Integer, "12", 12},
      {TMemoryFormat::Integer, "  -7x", 0xFFFFFFF9u},
      {TMemoryFormat::Integer, "+3", 3},
      {TMemoryFormat::Integer, "abc", 0},
      {TMemoryFormat::Integer, "", 0},
      {TMemoryFormat::Integer, "4294967295", 0xFFFFFFFFu},  // wraps to 32 bits
      {TMemoryFormat::Hexadecimal, "ff", 255},
      {TMemoryFormat::Hexadecimal, "0x10", 16},
      {TMemoryFormat::Hexadecimal, "1G", 16},
      {TMemoryFormat::Float, "1.5", Bits(1.5f)},
      {TMemoryFormat::Float, "", 0},
      {TMemoryFormat::Float, "-2.5e1", Bits(-25.0f)},
      {TMemoryFormat::Float, " .5", Bits(0.5f)},
      {TMemoryFormat::Float, "3e", Bits(3.0f)},
      {TMemoryFormat::Float, "inf", 0},   // no number
      {TMemoryFormat::Float, "0x10", 0},  // the "0" only
      {TMemoryFormat::Float, "0.1", Bits(0.1f)},
      {TMemoryFormat::Float, "1e39", Bits(std::numeric_limits<float>::infinity())},
  };
  for (const auto& c : cases) {
    // The quotes make empty text and leading blanks visible in a failure message.
    EXPECT_EQ(ReadMemoryWord(c.Text, c.Format), c.Word) << '"' << c.Text << '"';
  }
}

TEST(RegisterEntries, NamesInOrderAndTheSlotsTheyName) {
  EXPECT_STREQ(RegisterEntryName(0), "VF00");
  EXPECT_STREQ(RegisterEntryName(31), "VF31");
  EXPECT_STREQ(RegisterEntryName(32), "VI00");
  EXPECT_STREQ(RegisterEntryName(47), "VI15");
  // These five follow the 32 VF and 16 VI names, at entries 48 to 52; entry 53 is past the end and
  // has an empty name.
  const char* tail[] = {"ACC", "I", "P", "Q", "R"};
  for (int k = 0; k < 5; ++k) EXPECT_STREQ(RegisterEntryName(48 + k), tail[k]);
  EXPECT_STREQ(RegisterEntryName(53), "");

  for (int index = 0; index < kRegisterEntryCount; ++index) {
    // Goes from list position to name to slot. Position and slot are equal except for P and Q, so
    // code that has an entry index must convert it through the name and not use it as a slot.
    const int slot = RegisterSlotOfEntry(RegisterEntryName(index));
    // P and Q appear in the list in the other order than their slots.
    const int expected = index == 50 ? kSlotP : index == 51 ? kSlotQ : index;
    EXPECT_EQ(slot, expected) << RegisterEntryName(index);
  }
  // Empty text and numbers just past the last VF and VI register all give -1, the value the edit
  // functions treat as no register.
  EXPECT_EQ(RegisterSlotOfEntry(""), -1);
  EXPECT_EQ(RegisterSlotOfEntry("VF32"), -1);
  EXPECT_EQ(RegisterSlotOfEntry("VI16"), -1);
}

// The result is a number whose decimal digits are the bits, so 32, binary 100000, becomes one
// hundred thousand. Leading zeros are lost, and the flag texts have to pad them back.
TEST(BitDigits, BitsBecomeDecimalDigits) {
  EXPECT_EQ(BitDigits(0), 0u);
  EXPECT_EQ(BitDigits(1), 1u);
  EXPECT_EQ(BitDigits(32), 100000u);
  EXPECT_EQ(BitDigits(63), 111111u);
  EXPECT_EQ(BitDigits(0xA5), 10100101u);
  EXPECT_EQ(BitDigits(255), 11111111u);
}

TEST(FlagTexts, ClipHistoryStatusBitsAndMacNibbles) {
  auto machine = test::MakeMachine();
  machine->ClipFlags[0] = 1;
  machine->ClipFlags[1] = 32;
  machine->ClipFlags[2] = 63;
  // The low byte is 0x02, so the text is 000010; the set bit in the high byte must not appear.
  machine->ClipFlags[3] = 0x0102;  // only the low byte is shown
  // 48 is 32 + 16, which sets bits 4 and 5. Status texts are indexed from the lowest bit, so just
  // entries 4 and 5 show 1.
  machine->StatusFlags = 48;
  machine->MacFlags[1] = 0x0A;
  const TFlagTexts texts = FlagTexts(*machine);
  EXPECT_EQ(texts.Clip[0], "000001");
  EXPECT_EQ(texts.Clip[1], "100000");
  EXPECT_EQ(texts.Clip[2], "111111");
  EXPECT_EQ(texts.Clip[3], "000010");
  EXPECT_EQ(texts.Mac[0], "0000");
  EXPECT_EQ(texts.Mac[1], "1010");
  for (int n = 0; n < 12; ++n) EXPECT_EQ(texts.Status[n], n == 4 || n == 5 ? "1" : "0") << n;
  // 0x30 gives 110000: four digits are the minimum width of a MAC text, not a limit. The texts are
  // computed again because the earlier result does not follow the machine.
  machine->MacFlags[3] = static_cast<int8_t>(0x30);  // a set bit above bit 3 widens the text
  EXPECT_EQ(FlagTexts(*machine).Mac[3], "110000");
}

class RegisterEditTest : public ::testing::Test {
 protected:
  // googletest creates a new fixture object for each test, so this initialiser gives each one its
  // own machine without a SetUp.
  std::unique_ptr<TMachine> machine_ = test::MakeMachine();
};

TEST_F(RegisterEditTest, FieldsOfVFAndVIRegisters) {
  TRegister& vf = machine_->Regs[VFSlot(2)];
  vf.X = Bits(1.0f);
  vf.Y = Bits(0.1f);
  machine_->SetStall(VFSlot(2), 3);
  vf.LastRead = 7;
  vf.LastWrite = 9;
  // Stall and stamps are shown as plain decimal numbers whatever the format; the format applies to
  // the lanes.
  TRegisterFields f = RegisterFields(*machine_, VFSlot(2), TRegisterFormat::FloatingPoint);
  EXPECT_EQ(f.Lanes[0], "1");
  EXPECT_EQ(f.Lanes[1], "0.100000001490116");
  EXPECT_EQ(f.Lanes[2], "0");
  EXPECT_EQ(f.Stall, "3");
  EXPECT_EQ(f.LastRead, "7");
  EXPECT_EQ(f.LastWrite, "9");

  // The high half is filled to show that a VI register displays only its low 16 bits. Lanes other
  // than the first stay empty, because a VI register has a single value.
  machine_->Regs[VISlot(3)].X = 0xABCDFFFFu;
  f = RegisterFields(*machine_, VISlot(3), TRegisterFormat::Hexadecimal);
  EXPECT_EQ(f.Lanes[0], "0xFFFF");
  EXPECT_EQ(f.Lanes[1], "");
  EXPECT_EQ(f.Lanes[3], "");

  // Slot -1 means that no register is chosen, and the fields are left empty instead of showing
  // zeros.
  f = RegisterFields(*machine_, -1, TRegisterFormat::FloatingPoint);
  EXPECT_EQ(f.Lanes[0], "");
  EXPECT_EQ(f.Stall, "");
}

TEST_F(RegisterEditTest, FloatLanesReadLeniently) {
  TRegister& reg = machine_->Regs[VFSlot(5)];
  machine_->SetStall(VFSlot(5), 2);
  reg.LastWrite = 4;
  // An edit changes the lane and nothing else: the countdown of 2 and the write stamp of 4 must
  // survive it.
  EXPECT_EQ(ApplyLaneEdit(*machine_, VFSlot(5), 2, "2.5", TRegisterFormat::FloatingPoint),
            TLaneEdit::Written);
  EXPECT_EQ(reg.Z, Bits(2.5f));
  EXPECT_EQ(machine_->Stall(VFSlot(5)), 2);
  EXPECT_EQ(reg.LastWrite, 4);
  // In the floating-point format, text without a number counts as 0 and is written, while the
  // strict formats refuse such text.
  EXPECT_EQ(ApplyLaneEdit(*machine_, kSlotAcc, 3, "junk", TRegisterFormat::FloatingPoint),
            TLaneEdit::Written);
  EXPECT_EQ(machine_->Regs[kSlotAcc].W, 0u);
}

TEST_F(RegisterEditTest, VIRulesKeepTheHighHalfAndRefuseOtherLanes) {
  TRegister& reg = machine_->Regs[VISlot(4)];
  // Marks the high half, which each accepted edit below must leave at 0x1234 while the low 16 bits
  // change.
  reg.X = 0x12340000u;
  EXPECT_EQ(ApplyLaneEdit(*machine_, VISlot(4), 0, "-1", TRegisterFormat::FloatingPoint), TLaneEdit::Written);
  EXPECT_EQ(reg.X, 0x1234FFFFu);
  // 65537 is 0x10001, so only 0x0001 reaches the low half: decimal input wraps to 16 bits and is
  // not refused. The fixed-point format does not scale it.
  EXPECT_EQ(ApplyLaneEdit(*machine_, VISlot(4), 0, "65537", TRegisterFormat::FixedPoint4),
            TLaneEdit::Written);
  EXPECT_EQ(reg.X, 0x12340001u);
  // An empty field writes 0 here, unlike in the hexadecimal format, where an emptied VF field is
  // not written.
  EXPECT_EQ(ApplyLaneEdit(*machine_, VISlot(4), 0, "", TRegisterFormat::FloatingPoint), TLaneEdit::Written);
  EXPECT_EQ(reg.X, 0x12340000u);
  EXPECT_EQ(ApplyLaneEdit(*machine_, VISlot(4), 0, "0x9", TRegisterFormat::Hexadecimal), TLaneEdit::Written);
  EXPECT_EQ(reg.X, 0x12340009u);
  // A VI register takes a value in lane 0 only. Text typed into another lane is refused, while an
  // empty one is passed over without complaint.
  EXPECT_EQ(ApplyLaneEdit(*machine_, VISlot(4), 2, "3", TRegisterFormat::FloatingPoint), TLaneEdit::Refused);
  EXPECT_EQ(ApplyLaneEdit(*machine_, VISlot(4), 2, "", TRegisterFormat::FloatingPoint),
            TLaneEdit::NotWritten);
  EXPECT_EQ(reg.Y, 0u);
}

// What a lane shows in a format reads back as the same bits, in the detail
// panel and in the fast grid, for every format.
TEST_F(RegisterEditTest, EveryFormatReadsBackWhatItShows) {
  // Includes zero with the sign bit set, the largest finite and smallest normal singles, and
  // values with high integer bits, where a lost sign or digit would show.
  const uint32_t patterns[] = {0u,          1u,          0x3F800000u, 0x40400000u, 0xC0490FDBu,
                               0x80000000u, 0x7F7FFFFFu, 0x12345678u, 0xFFFFFFFEu, 0x00800000u};
  for (int f = 0; f < kRegisterFormatCount; ++f) {
    const auto format = static_cast<TRegisterFormat>(f);
    for (uint32_t bits : patterns) {
      // The text NAN does not carry the payload, so such bits cannot be restored from it. Of these
      // patterns that concerns 0xFFFFFFFE.
      if (format == TRegisterFormat::FloatingPoint && std::isnan(std::bit_cast<float>(bits))) continue;
      for (const std::string& shown : {DetailLaneText(bits, format), FastVFLaneText(bits, format)}) {
        // Six decimals cannot carry every single: 0x00800000 would show as zero. In floating point
        // the grid text is therefore tried only where it equals the detail text. Fixed point has
        // no such gap, as even a step of 2^-15, about 0.00003, is visible in six decimals.
        if (format == TRegisterFormat::FloatingPoint && shown != DetailLaneText(bits, format)) continue;
        // Stops the test here, since comparing the register makes no sense when nothing was
        // written.
        ASSERT_EQ(ApplyLaneEdit(*machine_, VFSlot(5), 0, shown, format), TLaneEdit::Written) << shown;
        EXPECT_EQ(machine_->Regs[VFSlot(5)].X, bits) << "format " << f << " text " << shown;
      }
    }
  }
  // The issue's case: VF05 X in hexadecimal.
  EXPECT_EQ(ApplyLaneEdit(*machine_, VFSlot(5), 0, " 0x40400000 ", TRegisterFormat::Hexadecimal),
            TLaneEdit::Written);
  EXPECT_EQ(machine_->Regs[VFSlot(5)].X, Bits(3.0f));
  // Fixed point rounds to its nearest step.
  EXPECT_EQ(ApplyLaneEdit(*machine_, VFSlot(5), 1, "0.1", TRegisterFormat::FixedPoint4), TLaneEdit::Written);
  // 0.1 x 16 = 1.6, and the nearest step is 2. Cutting off the fraction would give 1.
  EXPECT_EQ(machine_->Regs[VFSlot(5)].Y, 2u);
  EXPECT_EQ(ApplyLaneEdit(*machine_, VFSlot(5), 1, "-2", TRegisterFormat::FixedPoint12), TLaneEdit::Written);
  // -2 x 4096 = -8192, stored in two's complement.
  EXPECT_EQ(machine_->Regs[VFSlot(5)].Y, static_cast<uint32_t>(-8192));
}

// The strict formats need the whole text to be one valid value. The rows cover a wrong character,
// too many digits, a prefix without digits, an unfinished exponent and values just or far past the
// range: 2147483648 is one more than INT32_MAX.
TEST_F(RegisterEditTest, TextThatIsNoValueOfTheFormatIsRefusedWithItsReason) {
  const struct {
    const char* Text;
    TRegisterFormat Format;
    int Slot;
    // Only a fragment of the message, so the test looks for it inside the reason and does not
    // compare the whole text.
    const char* Reason;
  } cases[] = {
      {"0x4040000G", TRegisterFormat::Hexadecimal, VFSlot(5), "no hexadecimal number of 1 to 8 digits"},
      {"123456789", TRegisterFormat::Hexadecimal, VFSlot(5), "no hexadecimal number of 1 to 8 digits"},
      {"0x", TRegisterFormat::Hexadecimal, kSlotAcc, "no hexadecimal number"},
      {"0x10000", TRegisterFormat::Hexadecimal, VISlot(2), "no hexadecimal number of 1 to 4 digits"},
      {"1.5.2", TRegisterFormat::FixedPoint4, VFSlot(5), "no decimal number"},
      {"3e", TRegisterFormat::FixedPoint0, VFSlot(5), "no decimal number"},
      {"0x10", TRegisterFormat::FixedPoint0, kSlotI, "no decimal number"},
      {"2147483648", TRegisterFormat::FixedPoint0, VFSlot(5), "out of the range of Fixed point 0"},
      {"70000", TRegisterFormat::FixedPoint15, VFSlot(5),
       "out of the range of Fixed Point 15 (-65536.000000 to"},
  };
  for (const auto& c : cases) {
    // Copied before the edit, because a refused text must leave the lane as it was.
    const TRegister before = machine_->Regs[c.Slot];
    std::string reason;
    EXPECT_EQ(ApplyLaneEdit(*machine_, c.Slot, 0, c.Text, c.Format, &reason), TLaneEdit::Invalid) << c.Text;
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << reason;
    // The message must also repeat what was typed, so the user can see which entry it is about.
    EXPECT_NE(reason.find(c.Text), std::string::npos) << reason;
    EXPECT_EQ(machine_->Regs[c.Slot].X, before.X) << c.Text;
  }
  // An emptied field in a strict format writes nothing and asks nothing.
  EXPECT_EQ(ApplyLaneEdit(*machine_, VFSlot(5), 0, "  ", TRegisterFormat::Hexadecimal),
            TLaneEdit::NotWritten);
}

// Without a chosen register there is nowhere to write. Typed text asks the caller to clear the
// field, while an empty field needs no action.
TEST_F(RegisterEditTest, NothingChosenClearsATypedField) {
  EXPECT_EQ(ApplyLaneEdit(*machine_, -1, 0, "3", TRegisterFormat::FloatingPoint), TLaneEdit::ClearField);
  EXPECT_EQ(ApplyLaneEdit(*machine_, -1, 0, "", TRegisterFormat::FloatingPoint), TLaneEdit::NotWritten);
}

}  // namespace
}  // namespace zarvik
