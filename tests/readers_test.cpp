// The file readers against what editors write: a byte-order mark, CR LF line
// ends, numbers beyond 32 bits; and the atomic writer every save goes through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "asm/assembler.h"
#include "core/atomic_file.h"
#include "core/defs.h"
#include "core/memory_image.h"
#include "test_support.h"

namespace zarvik {
namespace {

namespace fs = std::filesystem;

// The UTF-8 form of the mark, three bytes that a reader must skip before the first field or line.
const std::string kBom = "\xEF\xBB\xBF";

// Binary mode keeps CR LF as it stands. A file that cannot be opened gives an empty string, not an
// error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string BundledDefinitions() { return ReadFile(test::SourcePath("data/instructions.txt")); }

// Expects bare LF line ends; a text that already has CR LF would get a second CR.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The same table, whatever the encoding details of its file.
TEST(Readers, DefinitionsWithAByteOrderMarkOrCrLfReadAsTheBundledOnes) {
  const std::string plain = BundledDefinitions();
  TInstrDefs reference;
  ASSERT_EQ(LoadInstrDefsFromText(reference, plain.data(), plain.size()), 1);
  // A comment of 248 characters and its CR LF: 250 bytes, one read of 249.
  const std::string longComment = "#" + std::string(247, 'c') + "\n";
  for (const std::string& text :
       {kBom + plain, WithCrLf(plain), WithCrLf(longComment + plain), kBom + WithCrLf(longComment + plain)}) {
    // A new table for each text, so nothing read from the previous one can make the comparison
    // pass.
    TInstrDefs defs;
    ASSERT_EQ(LoadInstrDefsFromText(defs, text.data(), text.size()), 1);
    // Must hold before the loop, which uses one index for both tables.
    ASSERT_EQ(defs.Count, reference.Count);
    for (int i = 0; i < defs.Count; ++i) {
      EXPECT_STREQ(defs.Defs[i].Mnemonic, reference.Defs[i].Mnemonic);
      EXPECT_EQ(defs.Defs[i].OperandCount, reference.Defs[i].OperandCount);
      EXPECT_EQ(defs.Defs[i].Throughput, reference.Defs[i].Throughput);
      EXPECT_EQ(defs.Defs[i].SpareNumber, reference.Defs[i].SpareNumber);
    }
  }
}

TEST(Readers, ASourceWithAByteOrderMarkAndCrLfLoads) {
  const std::string source =
      kBom + WithCrLf("; " + std::string(240, 'x') + "\nNOP INTADDW VI01, VI00, 7\nNOP[E] NOP\n");
  auto machine = test::MakeMachine();
  char message[kMessageSize] = {};
  ASSERT_EQ(LoadSourceFromText(*machine, source.data(), source.size(), message), 1) << message;
  EXPECT_EQ(machine->LineCount, 2);
  EXPECT_EQ(machine->Lines[0].Operands[kUnitLower][2].BigImm, 7);
}

TEST(Readers, AMemoryImageWithAByteOrderMarkLoads) {
  std::vector<TMemoryImageEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseMemoryImage(kBom + "5: 1 2 3 4\r\n", entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Address, 5);
  EXPECT_EQ(entries[0].Value.Words[3], 4u);
}

// The accepted range joins signed and unsigned 32 bits, from -2147483648 to 4294967295. The upper
// end is stored as the bit pattern of -1, and anything above it gives the same -1 with the flag
// set.
TEST(Readers, DecimalsBeyondThirtyTwoBitsReadAsTheNearestEnd) {
  struct TCase {
    const char* Text;
    int32_t Value;
    bool OutOfRange;
  };
  const TCase cases[] = {
      {"4294967295", -1, false},        {"-2147483648", INT32_MIN, false},     {"4294967296", -1, true},
      {"-2147483649", INT32_MIN, true}, {"99999999999999999999999", -1, true}, {"  12 and more", 12, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starts false for each case, so a true can only come from this call.
    bool outOfRange = false;
    EXPECT_EQ(ReadDecimal(c.Text, &outOfRange), c.Value);
    EXPECT_EQ(outOfRange, c.OutOfRange);
  }

  // A definitions field is refused with its line.
  const std::string defs = "0\nNOP\n0\n0\n4294967297\n0\n";
  TInstrDefs table;
  TDefsLoadResult result;
  // Cut to 32 bits, 4294967297 would be 1 and pass as an ordinary number; the load has to fail
  // instead. It is the fifth line of the text.
  EXPECT_EQ(LoadInstrDefsFromText(table, defs.data(), defs.size(), &result), 0);
  EXPECT_EQ(result.Problem, TDefsProblem::NumberOutOfRange);
  EXPECT_EQ(result.Line, 5);
}

TEST(Readers, TheLoaderTellsTheCauseOfASyntaxError) {
  auto machine = test::MakeMachine();
  const std::string source = "NOP NOP\nNOP BOGUS\n";
  TLoadDetail detail;
  char message[kMessageSize] = {};
  ASSERT_EQ(LoadSourceFromText(*machine, source.data(), source.size(), message, &detail), 0);
  // Compared letter for letter, with the source line quoted, so a change to the loader's wording
  // must be made here too.
  EXPECT_STREQ(message, "Sintax error in line 2\n\"NOP BOGUS\"");
  EXPECT_EQ(detail.Failure, TLoadFailure::SyntaxError);
  EXPECT_EQ(detail.Line, 2);
  EXPECT_EQ(detail.Cause, "unknown lower mnemonic \"BOGUS\"");
}

// Gives each test a new, empty directory, so that Entries counts only what the test and the writer
// put there.
class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "zarvik_atomic_XXXXXX").string();
    // mkdtemp replaces the X letters inside the string itself, so dir_ can be set only after the
    // call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts temporary files as well, which is how a leftover one is found.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(AtomicFile, TheTargetChangesOnlyWhenTheNewTextIsComplete) {
  const std::string target = (dir_ / "state.json").string();
  std::ofstream(target) << "old";
  {
    // The inner block ends the life of the writer before the checks that follow; without a commit
    // the target must keep "old".
    TAtomicFile file;
    ASSERT_TRUE(file.Open(target, TTargetKind::RegularOnly));
    ASSERT_TRUE(file.Write("new"));
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Entries(), 1u);  // the temporary file has no name yet
  }                            // dropped without a commit
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(Entries(), 1u);

  std::string reason;
  // The same replacement carried through to the end, which must leave one entry, the target.
  ASSERT_TRUE(WriteFileAtomically(target, "new", TTargetKind::RegularOnly, reason)) << reason;
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, ALinkStaysALinkAndDevicesAreWrittenOnlyWhenAllowed) {
  const fs::path real = dir_ / "real.txt";
  std::ofstream(real) << "old";
  fs::create_symlink(real, dir_ / "link.txt");
  std::string reason;
  ASSERT_TRUE(WriteFileAtomically((dir_ / "link.txt").string(), "new", TTargetKind::RegularOnly, reason));
  // Renaming a new file over the link itself would have turned it into a regular file and left
  // real.txt at "old".
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(ReadFile(real), "new");

  // A device is refused before anything is replaced when only regular files are allowed; AnyStream
  // lets the same path through.
  EXPECT_FALSE(WriteFileAtomically("/dev/null", "x", TTargetKind::RegularOnly, reason));
  EXPECT_EQ(reason, "it is not a regular file");
  EXPECT_TRUE(WriteFileAtomically("/dev/null", "x", TTargetKind::AnyStream, reason));
  // This device opens but fails each write with a full-disk error, so the failure must reach the
  // caller with the system's own text.
  EXPECT_FALSE(WriteFileAtomically("/dev/full", "x", TTargetKind::AnyStream, reason));
  EXPECT_EQ(reason, "No space left on device");
}

}  // namespace
}  // namespace zarvik
