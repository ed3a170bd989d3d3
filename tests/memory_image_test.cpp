/*
 * Checks the text form of data memory in both directions: text parsed to a list of entries, a file
 * loaded into a machine, and memory formatted or saved as text. Loading is all or nothing, so the
 * tests fill two machines with the same pattern, load into one and compare it bit for bit with the
 * other. Error texts are part of what is tested: a fault in the text names its line, and a file
 * reports it in the same words as the parser. The files live in the temporary folder and are
 * replaced when a later case uses the same name.
 */
#include "core/memory_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace zarvik {
namespace {

// The process id keeps test processes that run at the same time out of each other's files. The
// name is simply appended, so "missing/none.txt" points into a folder that the tests do not
// create.
std::string TempPath(const std::string& name) {
  return test::TempFolder() + "memory_image_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode writes line ends and NUL bytes as given. The stream is a temporary that is closed at
// the end of its statement, so the text is on file before the path is returned.
std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = TempPath(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Every word a different pattern, so that any write shows.
void FillPattern(TMachine& machine) {
  // Quadword 70, lane 2 gets 0xA5000000 + 282 = 0xA500011A. The largest number added is 3999, so
  // the top byte stays 0xA5 and no two words are equal.
  for (int a = 0; a < kMemoryQuadwords; ++a) {
    for (int k = 0; k < 4; ++k)
      machine.DataMemory[a].Words[k] = 0xA5000000u + static_cast<uint32_t>(a * 4 + k);
  }
}

// Compares bits, not floats, so a NaN equals itself and -0 differs from 0. The size is that of the
// whole array.
bool SameMemory(const TMachine& a, const TMachine& b) {
  return std::memcmp(a.DataMemory, b.DataMemory, sizeof a.DataMemory) == 0;
}

struct TBadImage {
  // A view with its own length instead of a C string, because one case has a NUL inside a word.
  std::string_view Text;
  int Line;
  // Part of the message is enough; the test searches for it after the line prefix.
  const char* What;
};

TEST(MemoryImage, AFaultyImageNamesItsLineAndLeavesMemoryUnchanged) {
  using namespace std::literals;
  // In the case with the NUL the literal is split after \0, because "\02" would be read as a
  // single octal escape; the suffix sv keeps the bytes behind the NUL, which the message shows as
  // '?'. Addresses are compared by value, so 0xC repeats 12 and 0x3E8 is 1000, just outside the
  // range.
  const TBadImage cases[] = {
      {"5 1 2 3 4\n", 1, "no ':' after the address"},
      {"0: 1 2 3 4\n\n; note\nabc: 1 2 3 4\n", 4, "the address \"abc\" is not a number"},
      {"   : 1 2 3 4", 1, "no address before the ':'"},
      {"-1: 0 0 0 0", 1, "the address \"-1\" is not a number"},
      {"0xZ: 0 0 0 0", 1, "the address \"0xZ\" is not a number"},
      {"0: 1 2 3 4\n1000: 1 2 3 4\n", 2, "the address \"1000\" is outside 0..999"},
      {"0x3E8: 0 0 0 0", 1, "the address \"0x3E8\" is outside 0..999"},
      {"99999999999: 0 0 0 0", 1, "is outside 0..999"},
      {"1: 1 2 3", 1, "3 words only: a quadword has x, y, z and w"},
      {"1:  ; nothing", 1, "0 words only"},
      {"1: 7", 1, "1 word only"},
      {"1: 1 2 3 4 5", 1, "more than 4 words"},
      {"1: 1,2,3,4", 1, "the word \"1,2,3,4\" is not a number"},
      {"1: 1 2 3 x", 1, "the word \"x\" is not a number"},
      {"1: 0x 0 0 0", 1, "the word \"0x\" is not a number"},
      {"1: 0x1G 0 0 0", 1, "the word \"0x1G\" is not a number"},
      {"1: 1.2.3 0 0 0", 1, "the word \"1.2.3\" is not a number"},
      {"1: 1e 0 0 0", 1, "the word \"1e\" is not a number"},
      {"1: --1 0 0 0", 1, "the word \"--1\" is not a number"},
      {"1: 12abc 0 0 0", 1, "the word \"12abc\" is not a number"},
      {"1: nan(1) 0 0 0", 1, "the word \"nan(1)\" is not a number"},
      {"1: 0 0 0 -", 1, "the word \"-\" is not a number"},
      {"1: 0 0 0 1\0"
       "2"sv,
       1, "the word \"1?2\" is not a number"},
      {"1: 0x123456789 0 0 0", 1, "the hexadecimal word \"0x123456789\" has more than 8 digits"},
      {"1: -0x1 0 0 0", 1, "the hexadecimal word \"-0x1\" takes no sign"},
      {"1: 4294967296 0 0 0", 1, "the integer \"4294967296\" is outside -2147483648..4294967295"},
      {"1: -2147483649 0 0 0", 1, "the integer \"-2147483649\" is outside"},
      {"1: 99999999999999999999999 0 0 0", 1, "is outside -2147483648..4294967295"},
      {"1: 1e39 0 0 0", 1, "the float \"1e39\" is outside the single-precision range"},
      {"1: 0 0 0 -3.5e38", 1, "the float \"-3.5e38\" is outside the single-precision range"},
      {"1: 0 0 0 4e999999999999", 1, "is outside the single-precision range"},
      {"1: 0 0 0 0\n2: 0 0 0 0\n1: 0 0 0 0\n", 3, "address 1 is given again (first on line 1)"},
      {"12: 0 0 0 0\r\n0xC: 1 1 1 1\r\n", 2, "address 12 is given again (first on line 1)"},
  };
  for (const TBadImage& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starts with one entry, so that an empty list afterwards proves that a failed parse clears
    // it.
    std::vector<TMemoryImageEntry> entries(1);
    std::string error;
    EXPECT_FALSE(ParseMemoryImage(c.Text, entries, error));
    EXPECT_TRUE(entries.empty());
    const std::string prefix = "Memory image line " + std::to_string(c.Line) + ": ";
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the prefix.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_NE(error.find(c.What), std::string::npos) << error;

    auto machine = test::MakeMachine();
    FillPattern(*machine);
    auto before = test::MakeMachine();
    FillPattern(*before);
    std::string fileError;
    // Several cases have good lines before the faulty one. "0: 1 2 3 4" followed by address 1000
    // would change quadword 0 if entries were written to memory as they are read.
    EXPECT_FALSE(ReadMemoryImageFile(*machine, WriteFile("bad.txt", std::string(c.Text)), fileError));
    EXPECT_EQ(fileError, error);
    EXPECT_TRUE(SameMemory(*machine, *before));
  }
}

TEST(MemoryImage, ReadsEveryWordForm) {
  // A word with a point or an exponent is a float, a plain decimal one an integer: "-0" gives 0
  // but "-0.0" gives 0x80000000. Unsigned and signed ranges are both taken, so 2147483648 and
  // -2147483648 give the same bits. A float too small for single precision becomes a zero with its
  // sign, whereas one too large is refused.
  const struct {
    const char* Word;
    uint32_t Bits;
  } forms[] = {
      {"0x0", 0},
      {"0X1f", 0x1F},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"0x00000001", 1},
      {"123", 123},
      {"+7", 7},
      {"-1", 0xFFFFFFFFu},
      {"-0", 0},
      {"4294967295", 0xFFFFFFFFu},
      {"2147483648", 0x80000000u},
      {"-2147483648", 0x80000000u},
      {"1.5", 0x3FC00000u},
      {"-0.0", 0x80000000u},
      {"1e3", 0x447A0000u},
      {".5", 0x3F000000u},
      {"2.", 0x40000000u},
      {"-2E-3", test::Bits(-2e-3f)},
      {"0.1", 0x3DCCCCCDu},
      {"3.4028235e38", 0x7F7FFFFFu},
      {"1e-45", 1},
      {"1e-50", 0},
      {"-1e-50", 0x80000000u},
      {"inf", 0x7F800000u},
      {"-Infinity", 0xFF800000u},
      {"NaN", 0x7FC00000u},
      {"-nan", 0xFFC00000u},
  };
  std::string image = "; every form once, as word x, y, z or w\n\n";
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    const char* words[4] = {"0", "0", "0", "0"};
    // The lane follows from the index: form 5 goes to address 5, lane y (5 % 4 = 1), and the other
    // three words are 0. That shows a word that lands in the wrong lane.
    words[i % 4] = forms[i].Word;
    image +=
        std::to_string(i) + ":\t" + words[0] + " " + words[1] + "  " + words[2] + " " + words[3] + "\r\n";
  }
  image += "  0x3E7 : 1 2 3 4 ; the last quadword, hexadecimal address\n   ; comment only\n";
  std::vector<TMemoryImageEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseMemoryImage(image, entries, error)) << error;
  // One more than the forms, for the line at 0x3E7 = 999; blank and comment lines make no entry.
  ASSERT_EQ(entries.size(), std::size(forms) + 1);
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    SCOPED_TRACE(forms[i].Word);
    EXPECT_EQ(entries[i].Address, static_cast<int32_t>(i));
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(entries[i].Value.Words[k], k == i % 4 ? forms[i].Bits : 0u);
    }
  }
  EXPECT_EQ(entries.back().Address, 999);
  EXPECT_EQ(entries.back().Value.Words[3], 4u);

  // The list is still full from the parse above, so this also shows that an empty image is valid
  // and clears it.
  EXPECT_TRUE(ParseMemoryImage("", entries, error));
  EXPECT_TRUE(entries.empty());
}

TEST(MemoryImage, ALoadWritesOnlyTheGivenQuadwords) {
  auto machine = test::MakeMachine();
  FillPattern(*machine);
  auto expected = test::MakeMachine();
  FillPattern(*expected);
  std::string error;
  // The addresses are not in ascending order and the last line has no line end; both are accepted.
  ASSERT_TRUE(ReadMemoryImageFile(*machine, WriteFile("two.txt", "70: 1 2 3 4\n5: 0x3F800000 0 0 -1"), error))
      << error;
  expected->DataMemory[70] = TQuadword{{1, 2, 3, 4}};
  expected->DataMemory[5] = TQuadword{{0x3F800000u, 0, 0, 0xFFFFFFFFu}};
  EXPECT_TRUE(SameMemory(*machine, *expected));
}

TEST(MemoryImage, ASavedImageReadsBackToTheSameBits) {
  auto machine = test::MakeMachine();
  // Patterns that are easily lost on the way through text: NaNs with payloads, both zeros, the
  // smallest denormal, the infinities and the largest finite float.
  const uint32_t special[] = {0x7F800001u, 0xFFC12345u, 0x80000000u, 0x00000001u, 0x7F800000u,
                              0xFF800000u, 0x3DCCCCCDu, 0x7F7FFFFFu, 0xFFFFFFFFu, 0x00000000u};
  uint32_t state = 12345;
  for (int a = 0; a < kMemoryQuadwords; ++a) {
    for (int k = 0; k < 4; ++k) {
      // Fixed start and unsigned arithmetic, which wraps at 32 bits, so each run tests the same
      // words.
      state = state * 1103515245u + 12345u;
      // Every third quadword takes special patterns, shifted by its address. As 3 and 10 share no
      // factor, each pattern comes up in each lane. Quadword 0 gets the first four, which the text
      // checked below relies on.
      machine->DataMemory[a].Words[k] = (a % 3 == 0) ? special[(a + k) % std::size(special)] : state;
    }
  }
  // Without this, 998 would hold generated words, as 998 % 3 is 2. The line expected for it below
  // ends right after the last word, with no float comment.
  machine->DataMemory[998] = TQuadword{};

  const std::string text = FormatMemoryImage(*machine);
  EXPECT_NE(text.find("\n998: 0x00000000 0x00000000 0x00000000 0x00000000\n"), std::string::npos);
  EXPECT_NE(text.find("\n  0: 0x7F800001 0xFFC12345 0x80000000 0x00000001  ; nan -nan -0 1e-45\n"),
            std::string::npos)
      << text.substr(0, 400);

  const std::string path = TempPath("saved.txt");
  std::string error;
  ASSERT_TRUE(WriteMemoryImageFile(*machine, path, error)) << error;
  auto copy = test::MakeMachine();
  ASSERT_TRUE(ReadMemoryImageFile(*copy, path, error)) << error;
  EXPECT_TRUE(SameMemory(*machine, *copy));
  std::vector<TMemoryImageEntry> entries;
  ASSERT_TRUE(ParseMemoryImage(text, entries, error));
  // All 1000 quadwords are written out, including the one that is zero, so loading the image
  // replaces the whole memory.
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kMemoryQuadwords));
  for (int a = 0; a < kMemoryQuadwords; ++a) EXPECT_EQ(entries[static_cast<std::size_t>(a)].Address, a);
}

TEST(MemoryImage, FilesThatCannotBeReadOrWritten) {
  auto machine = test::MakeMachine();
  FillPattern(*machine);
  auto before = test::MakeMachine();
  FillPattern(*before);
  std::string error;

  // The folder itself does not exist, so the same path serves for a failed read here and a failed
  // write at the end.
  const std::string missing = TempPath("missing/none.txt");
  EXPECT_FALSE(ReadMemoryImageFile(*machine, missing, error));
  EXPECT_EQ(error, "Cannot open the memory image \"" + missing + "\": No such file or directory");

  const std::string directory = TempPath("dir");
  std::filesystem::create_directories(directory);
  EXPECT_FALSE(ReadMemoryImageFile(*machine, directory, error));
  EXPECT_EQ(error, "Cannot open the memory image \"" + directory + "\": it is a directory");

  // Neither may block or read forever.
  EXPECT_FALSE(ReadMemoryImageFile(*machine, "/dev/zero", error));
  EXPECT_EQ(error, "Cannot open the memory image \"/dev/zero\": it is not a regular file");
  // Any leftover of that name is removed first, because mkfifo fails if the path exists.
  const std::string fifo = TempPath("fifo");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadMemoryImageFile(*machine, fifo, error));
  EXPECT_EQ(error, "Cannot open the memory image \"" + fifo + "\": it is not a regular file");

  const std::string large = TempPath("large.txt");
  std::ofstream(large) << "0: 1 2 3 4\n";
  // Grows the file to one byte past the limit; its first line is a valid entry, so a load that
  // went ahead would have something to write.
  std::filesystem::resize_file(large, kMaxMemoryImageBytes + 1);
  EXPECT_FALSE(ReadMemoryImageFile(*machine, large, error));
  EXPECT_EQ(error, "Cannot open the memory image \"" + large + "\": it is larger than 4194304 bytes");
  // One check covers all the refused reads above, since none of them may touch memory.
  EXPECT_TRUE(SameMemory(*machine, *before));

  EXPECT_FALSE(WriteMemoryImageFile(*machine, directory, error));
  EXPECT_EQ(error, "Cannot write the memory image \"" + directory + "\": Is a directory");
  EXPECT_FALSE(WriteMemoryImageFile(*machine, fifo, error));  // no reader: fails at once
  // Only the start of the message is compared, so the system's reason after it is left open.
  EXPECT_EQ(error.rfind("Cannot write the memory image \"" + fifo + "\": ", 0), 0u) << error;
  EXPECT_FALSE(WriteMemoryImageFile(*machine, missing, error));
  EXPECT_EQ(error, "Cannot write the memory image \"" + missing + "\": No such file or directory");
  ::unlink(fifo.c_str());
}

}  // namespace
}  // namespace zarvik
