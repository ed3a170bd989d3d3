// "zarvik-cli check" and the runner's diagnostics as a user sees them on a
// terminal or a script reads them: compiler form, JSON lines, exit statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "test_support.h"

namespace zarvik {
namespace {

namespace fs = std::filesystem;

using TResult = test::TShellResult;

class CheckCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "zarvik_check_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void File(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  TResult Run(const std::string& arguments, const std::string& environment = "") const {
    return test::RunShell("cd '" + dir_.string() + "' && " + environment + " " + ZARVIK_CLI + " " +
                          arguments + " </dev/null");
  }

  fs::path dir_;
};

TEST_F(CheckCommand, ExitStatusesAndEveryProblemOfEveryFile) {
  File("clean.zv", "NOP NOP\nNOP[E] NOP\n");
  File("warns.zv", "ADDV VF01, VF02, VI03 NOP\nNOP[E] NOP\n");
  File("errors.zv", "WRONG NOP\nNOP NOP\nNOP BOGUS\nNOP[E] NOP\n");
  struct TCase {
    std::string Arguments;
    int Status;
    std::string Err;  // exactly, or empty for none
  };
  const TCase cases[] = {
      {"check clean.zv", 0, ""},
      {"check warns.zv", 0,
       "warns.zv:1:18: warning: \"VI03\" is no VF register: it reads as VF00\n"
       "ADDV VF01, VF02, VI03 NOP\n"
       "                 ^~~~\n"},
      {"check --warnings-as-errors clean.zv warns.zv", 1, "warns.zv:1:18: warning"},
      {"check errors.zv clean.zv", 1,
       "errors.zv:1:1: error: unknown upper mnemonic \"WRONG\"\n"
       "WRONG NOP\n"
       "^~~~~\n"
       "errors.zv:3:5: error: unknown lower mnemonic \"BOGUS\"\n"
       "NOP BOGUS\n"
       "    ^~~~~\n"},
      {"check missing.zv", 1, "missing.zv: error: cannot open the program file: No such file or directory\n"},
      {"check --defs missing.txt clean.zv", 1,
       "missing.txt: error: definitions file: the file cannot be opened"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const TResult r = Run(c.Arguments);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_EQ(r.Err.substr(0, c.Err.size()), c.Err);
    if (c.Err.empty() || c.Err.back() == '\n') {
      EXPECT_EQ(r.Err, c.Err);
    }
    EXPECT_EQ(r.Out, "");
  }
}

// A comment of any length keeps a file valid, and the lines after a long
// line keep their numbers.
TEST_F(CheckCommand, LongLinesKeepTheFilesLineNumbers) {
  File("long.zv", ";" + std::string(600, 'c') + "\nNOP NOP ;" + std::string(300, 'd') + "\nNOP WRONG\n");
  const TResult r = Run("check long.zv");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.rfind("long.zv:3:5: error: unknown lower mnemonic \"WRONG\"\n", 0), 0u) << r.Err;
}

TEST_F(CheckCommand, JsonLinesCarryTheSameFieldsAsTheLoadErrorState) {
  File("p.zv", "NOP NOP\n\tWRONG NOP ; here\n");
  TResult r = Run("check --diagnostics-format=json p.zv");
  EXPECT_EQ(r.Status, 1);
  std::istringstream lines(r.Err);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  const auto diagnostic = nlohmann::json::parse(line);
  EXPECT_EQ(diagnostic["file"], "p.zv");
  EXPECT_EQ(diagnostic["line"], 2);
  EXPECT_EQ(diagnostic["column"], 2);
  EXPECT_EQ(diagnostic["severity"], "error");
  EXPECT_EQ(diagnostic["cause"], "unknown upper mnemonic \"WRONG\"");
  EXPECT_EQ(diagnostic["source"], "\tWRONG NOP ; here");
  EXPECT_FALSE(std::getline(lines, line));

  // The runner: the specified text goes into the object, and the state says it too.
  r = Run("run --diagnostics-format=json --json - p.zv");
  EXPECT_EQ(r.Status, 1);
  auto fromRun = nlohmann::json::parse(r.Err);
  EXPECT_EQ(fromRun["text"], "Sintax error in line 2\n\"WRONG NOP\"");
  const auto state = nlohmann::json::parse(r.Out);
  EXPECT_EQ(state["status"], "load-error");
  fromRun.erase("text");
  auto problem = state["problem"];
  problem.erase("text");
  EXPECT_EQ(problem, fromRun);
}

TEST_F(CheckCommand, ColourOnlyWhenAskedOrOnATerminal) {
  File("p.zv", "ADDV VF01, VF02, VI03 NOP\nNOP[E] NOP\n");
  EXPECT_EQ(Run("check p.zv").Err.find('\x1b'), std::string::npos);  // not a terminal
  EXPECT_NE(Run("check --color=always p.zv", "NO_COLOR=1").Err.find("\x1b[1;35mwarning:"), std::string::npos);
  EXPECT_EQ(Run("check --color=never p.zv").Err.find('\x1b'), std::string::npos);
  EXPECT_EQ(Run("check --color=sometimes p.zv").Status, 2);
}

TEST_F(CheckCommand, TheCaretStandsUnderTheColumnAsTheLineIsShown) {
  struct TCase {
    std::string Source;  // its first line has one problem
    std::string Shown;   // the two lines after the first of the diagnostic
  };
  const TCase cases[] = {
      {"\tADDV VF99, VF02, VF03 NOP",
       "        ADDV VF99, VF02, VF03 NOP\n             ^~~~\n"},  // tab stops of 8
      {"NOP\x01X NOP", "NOP\\x01X NOP\n^~~~~~~~\n"},               // a control character shown escaped
      {"NOP \xc3\xa9", "NOP \xc3\xa9\n    ^\n"},                   // one column for a character of two bytes
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    File("p.zv", c.Source + "\nNOP[E] NOP\n");
    const TResult r = Run("check p.zv");
    const std::size_t end = r.Err.find('\n');
    ASSERT_NE(end, std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.substr(end + 1), c.Shown) << r.Err;
  }
}

}  // namespace
}  // namespace zarvik
