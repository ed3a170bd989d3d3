// Hostile inputs: definitions files and sources beyond every limit, files that
// cannot be read, and programs that fault or never end. Each gets its one
// clear outcome, and nothing is written past any table or field: the tables
// sit between guard bytes, and every text field must hold its terminator.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "engine/engine.h"
#include "present/code_view.h"
#include "test_support.h"

namespace zarvik {
namespace {

// Feeds the definitions loader, the source loader and the command line runner input at and past
// their limits, then checks the result, the reported detail and the state left behind. The
// in-memory tests reuse one guarded object for a whole table of cases, so leftovers of one case
// would show in the next. Source tests load a small valid program first, which gives a refusal
// something to remove. File tests use a fixture with its own folder and guarded machine. Most run
// tests start the runner as a separate process and read its exit status, stderr and JSON; the last
// one steps the engine directly.
constexpr unsigned char kGuard = 0xA5;
// A stray write is noticed if it lands within 64 bytes of either end of the object and changes a
// byte there. The guard value is not zero, so a misplaced terminator or zero fill shows up too.
constexpr std::size_t kGuardSize = 64;

// An object between two runs of guard bytes.
template <typename T>
struct TGuarded {
  // Declaration order matters: members lie in memory in this order, which puts the two runs on
  // either side of Object. An overrun from one field into the next inside Object does not reach
  // them; the Terminated checks cover the text fields.
  unsigned char Before[kGuardSize];
  T Object;
  unsigned char After[kGuardSize];

  // Object is left to its own default initialization. As this constructor is user-provided,
  // make_unique does not zero the memory first, so plain fields of T hold whatever its own
  // initializers or a later load put there.
  TGuarded() {
    std::memset(Before, kGuard, sizeof Before);
    std::memset(After, kGuard, sizeof After);
  }
  bool Intact() const {
    // One index serves both runs because they have the same size.
    for (std::size_t i = 0; i < kGuardSize; ++i) {
      if (Before[i] != kGuard || After[i] != kGuard) return false;
    }
    return true;
  }
};

// strnlen stops at size, so a field without a terminator is not read past its end. In a field of
// 4, "ABC" gives 3 and passes, while four letters with no NUL give 4 and fail.
bool Terminated(const char* field, std::size_t size) { return strnlen(field, size) < size; }

std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// Builds the exact refusal text, compared character for character. SyntaxError(1001, "L500") gives
// a first line ending in 1001 and a second line with L500 in quotes, without a line end after it.
std::string SyntaxError(int line, const std::string& text) {
  return "Sintax error in line " + std::to_string(line) + "\n\"" + text + "\"";
}

// --- Definitions files ---------------------------------------------------

void ExpectDefinitionsInBounds(const TInstrDefs& defs) {
  // These two checks use ASSERT because the loop below indexes Defs up to Count. A failure leaves
  // this helper, while the calling test goes on.
  ASSERT_GE(defs.Count, 0);
  ASSERT_LE(defs.Count, kMaxInstrDefs);
  for (int d = 0; d < defs.Count; ++d) {
    const TInstrDef& def = defs.Defs[d];
    EXPECT_TRUE(Terminated(def.Mnemonic, sizeof def.Mnemonic)) << d;
    EXPECT_GE(def.OperandCount, 0) << d;
    EXPECT_LE(def.OperandCount, kMaxOperands) << d;
    // Covers all pattern slots of the definition, including those past OperandCount, since a stray
    // write could land in an unused one.
    for (const auto& pattern : def.OperandPatterns) EXPECT_TRUE(Terminated(pattern, sizeof pattern)) << d;
  }
  // The record after the last complete one: an incomplete definition never lands there.
  if (defs.Count < kMaxInstrDefs) {
    // With a full table there is no next record, and Defs[Count] would lie outside the array;
    // hence the condition around this block.
    const TInstrDef& next = defs.Defs[defs.Count];
    EXPECT_EQ(next.Mnemonic[0], '\0');
    EXPECT_EQ(next.OperandCount, 0);
    EXPECT_EQ(next.OperandPatterns[0][0], '\0');
  }
}

TEST(HostileDefinitions, EveryFileGetsItsOutcomeAndStaysInItsFields) {
  using namespace std::string_literals;
  const std::string good = "0\nOK\n0\n0\n1\n0\n";
  // The operand count 4 is followed by four pattern lines, the last of 49 characters, and then by
  // the two closing numbers.
  const std::string fourOperands = "1\nFOUR\n0\n4\nVI\nVI\nVI\n" + std::string(49, 'P') + "\n3\n0\n";
  struct TCase {
    const char* Name;
    std::string Text;
    int Result;
    TDefsProblem Problem;
    int Line;  // field line named by the detail (0: none)
    int Count;
  };
  const TCase cases[] = {
      {"missing spare-number field", good + "1\nX\n0\n0\n1\n", 0, TDefsProblem::EndsInsideDefinition, 11, 1},
      {"missing pattern lines", good + "1\nX\n0\n3\nVI\n", 0, TDefsProblem::EndsInsideDefinition, 11, 1},
      {"201 definitions", Repeat(good, 201), 0, TDefsProblem::TooManyDefinitions, 1201, 200},
      {"200 definitions and a comment", Repeat(good, 200) + "# end\n", 1, TDefsProblem::None, 0, 200},
      {"operand count 9", good + "1\nX\n0\n9\nVI\nVI\nVI\nVI\nVI\n", 0, TDefsProblem::BadOperandCount, 10, 1},
      {"four operands, a pattern of 49", good + fourOperands, 1, TDefsProblem::None, 0, 2},
      {"300-character mnemonic", good + "1\n" + std::string(300, 'M') + "\n0\n0\n1\n0\n", 0,
       TDefsProblem::MnemonicTooLong, 8, 1},
      {"249-character pattern", good + "1\nX\n0\n1\n" + std::string(249, 'p') + "\n1\n0\n", 0,
       TDefsProblem::PatternTooLong, 11, 1},
      {"NUL inside the mnemonic", "0\nAB\0CDEFGHIJKLMNOPQRSTUVWXYZ\n0\n0\n1\n0\n"s, 1, TDefsProblem::None, 0,
       1},
      {"binary bytes as fields", "0\n\x01\x02\x7f\x80\xff\n\xfe\n\x80\n\x9b\n\x00\x00\n"s, 1,
       TDefsProblem::None, 0, 1},
      {"no line end at the end", good + "1\nLAST\n0\n0\n7\n3", 1, TDefsProblem::None, 0, 2},
      {"no line end inside a definition", good + "1\nLAST\n0", 0, TDefsProblem::EndsInsideDefinition, 9, 1},
      {"nothing but a NUL", "\0"s, 0, TDefsProblem::EndsInsideDefinition, 1, 0},
  };
  // Shared by all the cases. After the 200-definition case the next one keeps a single definition,
  // and the check of the following record then fails unless the load cleared the old entries.
  auto defs = std::make_unique<TGuarded<TInstrDefs>>();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh for each case, so a problem or line reported earlier cannot satisfy a later check.
    TDefsLoadResult detail;
    // The size is passed along with the pointer because some texts contain NUL bytes, where a
    // length taken from the characters would stop early.
    const int result = LoadInstrDefsFromText(defs->Object, c.Text.data(), c.Text.size(), &detail);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(detail.Problem, c.Problem);
    EXPECT_EQ(detail.Line, c.Line);
    EXPECT_EQ(defs->Object.Count, c.Count);
    ExpectDefinitionsInBounds(defs->Object);
    EXPECT_TRUE(defs->Intact());
  }
  // What the kept definitions hold.
  const std::string nul = "0\nAB\0CDEFGHIJKLMNOPQRSTUVWXYZ\n0\n0\n1\n0\n"s;
  LoadInstrDefsFromText(defs->Object, nul.data(), nul.size());
  EXPECT_STREQ(defs->Object.Defs[0].Mnemonic, "AB");  // the rest of the piece after a NUL is lost
  LoadInstrDefsFromText(defs->Object, fourOperands.data(), fourOperands.size());
  EXPECT_EQ(defs->Object.Defs[0].OperandPatterns[3], std::string(49, 'P'));
  const std::string last = good + "1\nLAST\n0\n0\n7\n3";
  LoadInstrDefsFromText(defs->Object, last.data(), last.size());
  // The final field has no line end after it and must still be read: 3, not a default.
  EXPECT_EQ(defs->Object.Defs[1].SpareNumber, 3);
}

// --- Sources -------------------------------------------------------------

void ExpectStoreInBounds(const TMachine& machine) {
  ASSERT_GE(machine.LineCount, 0);
  ASSERT_LE(machine.LineCount, kMaxLines);
  ASSERT_GE(machine.LabelCount, 0);
  ASSERT_LE(machine.LabelCount, kMaxLabels);
  // Walks the whole label and line arrays rather than the used part, so damage in unused records
  // is found as well. ASSERT stops at the first bad field instead of reporting thousands.
  for (const TLabel& label : machine.Labels) ASSERT_TRUE(Terminated(label.Name, sizeof label.Name));
  for (const TProgramLine& line : machine.Lines) {
    for (int unit = kUnitUpper; unit <= kUnitLower; ++unit) {
      ASSERT_TRUE(Terminated(line.DestMask[unit], sizeof line.DestMask[unit]));
      for (const TOperand& operand : line.Operands[unit]) {
        ASSERT_TRUE(Terminated(operand.Mask, sizeof operand.Mask));
        ASSERT_TRUE(Terminated(operand.LabelRef, sizeof operand.LabelRef));
      }
    }
  }
}

// A refused load leaves the machine as a reset does: no line, no label, and
// nothing of the program loaded before.
void ExpectReset(const TMachine& machine) {
  EXPECT_EQ(machine.LineCount, 0);
  EXPECT_EQ(machine.LabelCount, 0);
  // The earlier program has two instruction lines and one label, so three records cover all it
  // stored and one beyond.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(machine.Lines[i].DefIndex[kUnitUpper], 0);
    EXPECT_EQ(machine.Lines[i].DefIndex[kUnitLower], 0);
    EXPECT_EQ(machine.Lines[i].LabelIndex, -1);
    EXPECT_EQ(machine.Lines[i].Operands[kUnitLower][0].Kind, 0);
    EXPECT_STREQ(machine.Labels[i].Name, "");
  }
}

std::unique_ptr<TGuarded<TMachine>> MakeGuardedMachine() {
  auto guarded = std::make_unique<TGuarded<TMachine>>();
  TMachine& machine = guarded->Object;
  // The definitions go straight into the guarded machine, so the tables the loads write to are the
  // ones between the guards. EXPECT is used because ASSERT cannot appear in a function that
  // returns a value.
  EXPECT_EQ(LoadInstrDefs(machine.InstrDefs, test::SourcePath("data/instructions.txt").c_str()), 1);
  ResetMachine(machine);
  return guarded;
}

// Loads a program first, so that a refused load must also remove it.
constexpr const char* kEarlierProgram = "start:\nADDV.xyz VF01, VF02, VF03 BRA start\nNOP[E] NOP\n";

struct TOutcome {
  // Neither 0 nor 1, so a result that was never assigned matches no expectation.
  int Result = -1;
  std::string Message;
  TLoadDetail Detail;
};

TEST(HostileSources, EverySourceGetsItsOutcomeAndStaysInItsFields) {
  using namespace std::string_literals;
  std::string labels501;
  for (int i = 0; i < 501; ++i) labels501 += "L" + std::to_string(i) + ":\nNOP NOP\n";
  // The part up to the semicolon has 9 characters, and 9 + 9991 = 10,000.
  const std::string longComment = "NOP NOP ;" + std::string(9991, 'c');  // 10,000 characters
  struct TCase {
    const char* Name;
    std::string Text;
    int Result;
    std::string Message;  // exact message of a refusal
    int Line;             // physical line of a syntax error
  };
  const TCase cases[] = {
      {"1000 instruction lines", Repeat("NOP NOP\n", 1000), 1, "", 0},
      {"1001 instruction lines", Repeat("NOP NOP\n", 1001), 0, SyntaxError(1001, "NOP NOP"), 1001},
      {"501 labels", labels501, 0, SyntaxError(1001, "L500"), 1001},
      // Read in pieces of 249: the comment goes on in every later piece.
      {"10,000-character line", longComment + "\nNOP[E] NOP\n", 1, "", 0},
      {"60-character mnemonic token", std::string(60, 'N') + " NOP\n", 0,
       SyntaxError(1, std::string(60, 'N') + " NOP"), 1},
      {"60-character lower token", "NOP " + std::string(60, 'N') + "\n", 0,
       SyntaxError(1, "NOP " + std::string(60, 'N')), 1},
      // A register that does not exist reads as register 0; the line loads.
      {"operand naming VF999", "ADDV.xyz VF999, VF01, VF02 MOVV VF999, VF01\nNOP[E] NOP\n", 1, "", 0},
      {"non-UTF-8 bytes", "NOP NOP\n\xc3\x28 \xff\xfe NOP\n", 0, SyntaxError(2, "\xc3\x28 \xff\xfe NOP"), 2},
      {"NUL ends the line's text", "NOP NOP\0 trailing bytes\nNOP[E] NOP\n"s, 1, "", 0},
      {"a lone NUL", "\0"s, 1, "", 0},
      {"no line end at the end", "NOP NOP\nNOP[E] NOP", 1, "", 0},
      {"label name of 52", std::string(52, 'n') + ":\nNOP NOP\n", 0, SyntaxError(1, std::string(52, 'n')), 1},
  };
  auto guarded = MakeGuardedMachine();
  TMachine& machine = guarded->Object;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Reloaded before each case, because the case before may have replaced or removed it.
    ASSERT_TRUE(test::Assemble(machine, kEarlierProgram));
    char message[kMessageSize];
    // Filled with a letter so that a refusal that writes no message cannot pass by chance. The NUL
    // in the last byte keeps the comparison below inside the array.
    std::memset(message, 'G', sizeof message);
    message[kMessageSize - 1] = '\0';
    TLoadDetail detail;
    const int result = LoadSourceFromText(machine, c.Text.data(), c.Text.size(), message, &detail);
    EXPECT_EQ(result, c.Result);
    ExpectStoreInBounds(machine);
    EXPECT_TRUE(guarded->Intact());
    if (c.Result == 0) {
      EXPECT_EQ(message, c.Message);
      EXPECT_EQ(detail.Failure, TLoadFailure::SyntaxError);
      EXPECT_EQ(detail.Line, c.Line);
      // The refused text may have had many good lines before the bad one, 1000 of them in one
      // case; none of these may stay either.
      ExpectReset(machine);
    } else {
      EXPECT_EQ(detail.Failure, TLoadFailure::None);
    }
  }

  // The two-register line as it was stored and as the code view shows it.
  const std::string vf999 = "ADDV.xyz VF999, VF01, VF02 MOVV VF999, VF01\n";
  ASSERT_TRUE(test::Assemble(machine, vf999));
  // The register that does not exist became 0, and the operand after it kept its own number.
  EXPECT_EQ(machine.Lines[0].Operands[kUnitUpper][0].Reg, 0);
  EXPECT_EQ(machine.Lines[0].Operands[kUnitUpper][1].Reg, 1);
  // The view prints what the store holds, not the source text, so VF999 comes back as VF00.
  EXPECT_EQ(InstructionText(machine, 0, kUnitUpper), "ADDV.xyz VF00, VF01, VF02");
  EXPECT_EQ(InstructionText(machine, 0, kUnitLower), "MOVV VF00, VF01");
}

// GoogleTest builds a new fixture object for each test, so the folder and the machine are not
// shared between tests.
class HostileSourceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    dir_ = std::filesystem::path(test::TempFolder()) / ("hostile_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The overloads that take an error code do not throw, which matters in tests that never
    // created unreadable.zv.
    std::error_code ignored;
    std::filesystem::permissions(dir_ / "unreadable.zv", std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before the path is handed out. Binary mode leaves the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  TOutcome LoadFile(const std::string& path) {
    EXPECT_TRUE(test::Assemble(guarded_->Object, kEarlierProgram));
    TOutcome outcome;
    // A known text, so a test can tell whether LoadSource wrote a message at all.
    char message[kMessageSize] = "untouched";
    outcome.Result = LoadSource(guarded_->Object, path.c_str(), message, &outcome.Detail);
    outcome.Message = message;
    return outcome;
  }
  std::filesystem::path dir_;
  std::unique_ptr<TGuarded<TMachine>> guarded_ = MakeGuardedMachine();
};

TEST_F(HostileSourceFiles, AnEmptyFileLoadsAnEmptyProgram) {
  const TOutcome outcome = LoadFile(Write("empty.zv", ""));
  EXPECT_EQ(outcome.Result, 1);
  EXPECT_EQ(outcome.Detail.Failure, TLoadFailure::None);
  // Loading nothing succeeds, yet it still replaces the earlier program.
  ExpectReset(guarded_->Object);
  EXPECT_TRUE(guarded_->Intact());
}

TEST_F(HostileSourceFiles, ADirectoryIsRefusedWithItsReason) {
  // On Linux a directory can be opened for reading and fails only at the read, so a successful
  // open alone does not prove that there is a file.
  const TOutcome outcome = LoadFile(dir_.string());
  EXPECT_EQ(outcome.Result, 0);
  EXPECT_EQ(outcome.Message, "untouched");  // the reason is in the detail, not the message
  EXPECT_EQ(outcome.Detail.Failure, TLoadFailure::CannotOpen);
  EXPECT_EQ(outcome.Detail.Reason, "it is a directory");
  ExpectReset(guarded_->Object);
}

// A device that never ends and a pipe whose open would wait for a writer:
// both are refused at once, as sources and as definitions files.
TEST_F(HostileSourceFiles, DevicesAndPipesAreRefusedWithoutReading) {
  const std::string fifo = (dir_ / "pipe.zv").string();
  // Nothing ever opens the pipe for writing, so a plain blocking open would hang the test rather
  // than fail it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    SCOPED_TRACE(path);
    const TOutcome outcome = LoadFile(path);
    EXPECT_EQ(outcome.Result, 0);
    EXPECT_EQ(outcome.Detail.Failure, TLoadFailure::CannotOpen);
    EXPECT_EQ(outcome.Detail.Reason, "it is not a regular file");
    ExpectReset(guarded_->Object);
    auto defs = std::make_unique<TInstrDefs>();
    TDefsLoadResult detail;
    EXPECT_EQ(LoadInstrDefs(*defs, path.c_str(), &detail), 0);
    EXPECT_EQ(detail.Problem, TDefsProblem::CannotOpen);
    EXPECT_EQ(defs->Count, 0);
  }
}

TEST_F(HostileSourceFiles, AnUnreadableFileIsRefusedWithItsReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its permissions";
  const std::string path = Write("unreadable.zv", "NOP NOP\n");
  // Mode 0 takes the read permission from the owner too, which is the user running the test.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const TOutcome outcome = LoadFile(path);
  EXPECT_EQ(outcome.Result, 0);
  EXPECT_EQ(outcome.Message, "untouched");
  EXPECT_EQ(outcome.Detail.Failure, TLoadFailure::CannotOpen);
  // Taken from the system rather than written out, so the comparison holds whatever wording the
  // platform uses.
  EXPECT_EQ(outcome.Detail.Reason, std::strerror(EACCES));
  ExpectReset(guarded_->Object);
}

// --- Run-time faults and runaway programs, through the runner ------------

test::TShellResult RunCli(const std::string& arguments) {
  // With its input redirected from /dev/null, the runner cannot sit waiting for a terminal.
  return test::RunShell(std::string(ZARVIK_CLI) + " " + arguments + " </dev/null");
}

TEST(HostileRuns, FaultsEndTheRunWithTheirTextAndStatusThree) {
  struct TCase {
    const char* Name;
    std::string Source;
    std::string Options;
    int Status;
    std::string Outcome;  // the JSON status
    std::string Text;     // stderr and the JSON error
    int Line;             // current line at the end
  };
  const TCase cases[] = {
      {"invalid operation", "NOP SETI -1\nADDVi VF01, VF00, I NOP\nNOP SQRTQ Q, VF01x\nNOP[E] NOP\n", "", 3,
       "error", "Invalid floating point operation", 2},
      {"division by zero", "NOP RSQLENP P, VF01\nNOP[E] NOP\n", "", 3, "error",
       "Floating point division by zero", 0},
      {"load past the memory", "NOP LOADVO VF01, 1000(VI00)\nNOP[E] NOP\n", "", 3, "error",
       "Data memory access out of range: quadword 1000 (valid 0 to 999)", 0},
      {"store below the memory", "NOP NOP\nNOP STOREVD VF01, (--VI00)\nNOP[E] NOP\n", "", 3, "error",
       "Data memory access out of range: quadword -1 (valid 0 to 999)", 1},
      {"runaway loop", "loop:\nNOP BRA loop\nNOP NOP\n", "--max-steps 5000", 0, "max-steps", "", 0},
      {"runaway through a register jump", "NOP JMPR VI00\nNOP NOP\n", "--max-steps 5000", 0, "max-steps", "",
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = test::TempFolder() + "hostile_run_" + std::to_string(getpid()) + ".zv";
    std::ofstream(path) << c.Source;
    // The dash after --json sends the state to standard output, which is parsed below.
    const test::TShellResult run = RunCli("run " + c.Options + " --json - " + path);
    std::remove(path.c_str());
    EXPECT_EQ(run.Status, c.Status);
    // The runaway programs have no end marker, which the loader warns of.
    if (c.Text.empty()) {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(run.Err.rfind(path + ":", 0), 0u) << run.Err;
      EXPECT_NE(run.Err.find(": warning: no line carries the end marker [E]\n"), std::string::npos)
          << run.Err;
    } else {
      // Compared whole: these programs have an end marker, so no warning may stand beside the
      // fault text.
      EXPECT_EQ(run.Err, c.Text + "\n");
    }
    // The last argument turns exceptions off; broken JSON then gives a discarded value, which the
    // next line reports together with the output.
    const auto state = nlohmann::json::parse(run.Out, nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << run.Out;
    EXPECT_EQ(state["status"], c.Outcome);
    EXPECT_EQ(state["current_line"], c.Line);
    if (!c.Text.empty()) {
      EXPECT_EQ(state["error"], c.Text);
    }
  }
}

// Each branch in a delay slot nests one more step inside the last: a chain
// through every line of a full store, with the log on, through the runner.
TEST(HostileRuns, AChainOfDelaySlotsThroughTheWholeStoreEnds) {
  const std::string path = test::TempFolder() + "hostile_chain_" + std::to_string(getpid()) + ".zv";
  std::ofstream(path) << Repeat("NOP BRA 1\n", 999) << "NOP[E] NOP\n";
  const std::string logPath = path + ".log";
  const test::TShellResult run = RunCli("run --log-file " + logPath + " --steps 1 --json - " + path);
  std::remove(path.c_str());
  std::ifstream logFile(logPath);
  const std::string log((std::istreambuf_iterator<char>(logFile)), {});
  std::remove(logPath.c_str());
  ASSERT_EQ(run.Status, 0) << run.Err;
  EXPECT_NE(log.find("Executing instruction line 998 LOWER [BRA 1]"), std::string::npos);
  // The innermost delay slot reached the end marker (after the loader's
  // warnings about each branch in a delay slot).
  const std::string end = "\nEnd of Program\n";
  // Without this check a shorter text would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(run.Err.size(), end.size());
  EXPECT_EQ(run.Err.substr(run.Err.size() - end.size()), end);
  const auto state = nlohmann::json::parse(run.Out);
  // The outermost branch sets its target last: 0 + 1 = 1. The 999 cycles are one for each branch;
  // the end marker adds none.
  EXPECT_EQ(state["current_line"], 1);
  EXPECT_EQ(state["cycle_count"], 999);
}

// The cycle counter wraps as a 32-bit register does instead of overflowing.
TEST(HostileRuns, CycleCountWrapsPastItsRange) {
  auto machine = test::MakeMachine();
  ASSERT_TRUE(test::Assemble(*machine, "NOP NOP\nNOP NOP\n"));
  // One below the wrap. Adding 1 to this value in signed arithmetic is undefined in C++, so the
  // counter has to be advanced in a way that is defined to wrap.
  machine->CycleCount = INT32_MAX;
  test::StepLine(*machine);
  EXPECT_EQ(machine->CycleCount, INT32_MIN);
  // The line's own counter is separate and is not affected by the wrap.
  EXPECT_EQ(machine->Lines[0].LineCycles, 1);
}

}  // namespace
}  // namespace zarvik
