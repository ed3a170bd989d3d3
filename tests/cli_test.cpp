/*
 * Drives the command line program the way a user does: the tests write their inputs to a temporary
 * folder, run the program through the shell and look at what comes back. RunCli gives the exit
 * status, standard output and standard error; with "--json -" standard output holds the state at
 * the stop as one JSON object, which the tests parse. The statuses expected here are 0 for a run
 * that ends or stops as asked, 1 for a file that cannot be loaded, 2 for wrong arguments and 3 for
 * a run that fails on the way.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "test_support.h"

namespace zarvik {
namespace {

using TResult = test::TShellResult;

const std::string& Folder() { return test::TempFolder(); }

// Runs the runner with `arguments` (already quoted for the shell).
TResult RunCli(const std::string& arguments) {
  // Standard input comes from /dev/null, so a child that reads it meets the end of the file at
  // once instead of waiting on the terminal.
  return test::RunShell(std::string(ZARVIK_CLI) + " " + arguments + " </dev/null");
}

// Writes one input file, a program or a memory image, and returns its path for the command line.
// The name is appended to the folder as it is, and a second file of the same name replaces the
// first, so the tests use different names.
std::string Program(const std::string& name, const std::string& text) {
  const std::string path = Folder() + name;
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // child process opens the file.
  std::ofstream(path) << text;
  return path;
}

TEST(Runner, RunsTheBranchExampleToItsEnd) {
  const TResult r = RunCli("run --json - " + test::SourcePath("examples/branch_loop.zv"));
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto state = nlohmann::json::parse(r.Out);
  EXPECT_EQ(state["status"], "end");
  EXPECT_EQ(state["registers"]["VI02"]["value"], 55);
  // 0x37 is 55, the value of VI02, found again in the first word of quadword 0.
  EXPECT_EQ(state["memory"]["0"][0], "0x00000037");
  // Lanes are given as bit patterns: 0x3F800000 is 1.0 as a float, in the fourth lane, w.
  EXPECT_EQ(state["registers"]["VF00"]["lanes"][3], "0x3F800000");
  EXPECT_EQ(state["line_count"], 8);
  EXPECT_EQ(state["line_cycles"].size(), 8u);
  EXPECT_FALSE(state.contains("error"));
}

TEST(Runner, ListsTheCodeViewRows) {
  const std::string path = Program("cli_listing.zv", "NOP NOP\nloop:\nADDV.xy VF01, VF02, VF03 BRA loop\n");
  const TResult r = RunCli("run --listing " + path);
  ASSERT_EQ(r.Status, 0);
  // Columns are parted by tabs. The label has a row without a number and takes none from the
  // program, so the ADDV row is 1 although it is the third line of the source.
  EXPECT_EQ(r.Out, "0\tNOP\tNOP\n\tloop:\t\n1\tADDV.xy VF01, VF02, VF03\tBRA LOOP\n");
}

TEST(Runner, BreakpointsAndBounds) {
  const std::string path = Program("cli_loop.zv", "NOP NOP\nNOP BRA 0\nNOP NOP\n");
  TResult r = RunCli("run --break 1 --json - " + path);
  ASSERT_EQ(r.Status, 0);
  EXPECT_EQ(nlohmann::json::parse(r.Out)["status"], "breakpoint");
  r = RunCli("run --max-steps 10 --json - " + path);
  ASSERT_EQ(r.Status, 0);
  const auto state = nlohmann::json::parse(r.Out);
  EXPECT_EQ(state["status"], "max-steps");
}

// --break LINE:CONDITION and --watch TARGET[:CONDITION]: where each stops,
// and a bad one is a usage error that names its column.
TEST(Runner, ConditionalBreakpointsAndWatchpoints) {
  const std::string path = Program("cli_countdown.zv",
                                   "NOP INTADDW VI01, VI00, 5\n"
                                   "loop:\n"
                                   "NOP INTSUBW VI01, VI01, 1\n"
                                   "NOP STOREI.x VI01, (VI02)\n"
                                   "NOP BRGTZ VI01, loop\n"
                                   "NOP INTADDW VI02, VI02, 1\n"
                                   "NOP[E] NOP\n");
  struct TCase {
    const char* Options;
    const char* Status;
    // The line the run stands on, not yet run. A watchpoint therefore shows the line after the one
    // that made the change.
    int Line;
    int VI01;
  };
  const TCase cases[] = {
      {"--break '2:VI01 == 2'", "breakpoint", 2, 2}, {"--break '2:VI01 > 100'", "end", 5, 0},
      {"--watch 'mem[3]'", "watchpoint", 3, 1},      {"--watch 'VI01:VI01 < 3'", "watchpoint", 2, 2},
      {"--watch 'mem[3].y'", "end", 5, 0},
  };
  // A long flat chain in a condition: 1+1+...+1 is 20001.
  std::string chain = "1";
  for (int i = 0; i < 20000; ++i) chain += "+1";
  // 20001 == VI01 + 19999 holds when VI01 is 2, and in the watch below 20001 > VI01 + 19998 means
  // VI01 < 3. Both long conditions must stop where their short forms in the table above do.
  const std::string longBreak = "--break '2:" + chain + " == VI01 + 19999'";
  const std::string longWatch = "--watch 'VI01:" + chain + " > VI01 + 19998'";
  // The table keeps bare pointers into the two strings, which have to live until the loop is done.
  const TCase longCases[] = {{longBreak.c_str(), "breakpoint", 2, 2},
                             {longWatch.c_str(), "watchpoint", 2, 2}};
  // Spans let two arrays of different lengths go through the same checks.
  for (const auto& table : {std::span<const TCase>(cases), std::span<const TCase>(longCases)}) {
    for (const TCase& c : table) {
      // The long options have some 40000 characters; the trace shows the first 40.
      SCOPED_TRACE(std::string(c.Options).substr(0, 40));
      const TResult r = RunCli(std::string("run ") + c.Options + " --json - " + path);
      ASSERT_EQ(r.Status, 0) << r.Err;
      const auto state = nlohmann::json::parse(r.Out);
      EXPECT_EQ(state["status"], c.Status);
      EXPECT_EQ(state["current_line"], c.Line);
      EXPECT_EQ(state["registers"]["VI01"]["value"], c.VI01);
    }
  }
  // In turn: a comparison without its right side, a line that is no number, a quadword past 999,
  // which the memory image test still accepts, and a lane other than x, y, z and w.
  for (const char* bad :
       {"--break '2:VI01 =='", "--break 'x:1'", "--watch 'mem[1000]'", "--watch 'VF02.q'"}) {
    SCOPED_TRACE(bad);
    const TResult r = RunCli(std::string("run ") + bad + " " + path);
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("zarvik-cli: "), std::string::npos) << r.Err;
  }
  EXPECT_NE(RunCli("run --break '2:VI01 ==' " + path).Err.find("column 8"), std::string::npos);
}

// A condition that cannot be evaluated ends the run with a status of its
// own, told on standard error and in the JSON state with its place.
TEST(Runner, AConditionThatCannotBeEvaluatedIsTheRunsStatus) {
  const std::string path = Program("cli_condition.zv",
                                   "NOP INTADDW VI01, VI00, 2\n"
                                   "loop:\n"
                                   "NOP INTSUBW VI01, VI01, 1\n"
                                   "NOP BRGTZ VI01, loop\n"
                                   "NOP NOP\n"
                                   "NOP[E] NOP\n");
  struct TCase {
    const char* Options;
    const char* Condition;
    int Line;  // where the run stopped
    int ProblemLine;
  };
  const TCase cases[] = {{"--break '1:cycle % 0 == 1'", "cycle % 0 == 1", 1, 1},
                         {"--watch 'VI01:mem[VI01 - 1].x > 0'", "mem[VI01 - 1].x > 0", 2, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    const TResult r = RunCli(std::string("run ") + c.Options + " --json - " + path);
    EXPECT_EQ(r.Status, 3);
    EXPECT_NE(r.Err.find(std::string("condition \"") + c.Condition + "\" cannot be evaluated"),
              std::string::npos)
        << r.Err;
    // The state is written in full although the exit status tells of a failure.
    const auto state = nlohmann::json::parse(r.Out);
    EXPECT_EQ(state["status"], "condition-error");
    EXPECT_EQ(state["current_line"], c.Line);
    EXPECT_EQ(state["problem"]["line"], c.ProblemLine);
    EXPECT_EQ(state["problem"]["condition"], c.Condition);
    EXPECT_EQ(state["error"], state["problem"]["text"]);
  }
}

TEST(Runner, FailuresHaveTheirExitStatus) {
  const std::string bad = Program("cli_bad.zv", "NOP NOP\nWRONG NOP\n");
  TResult r = RunCli("run " + bad);
  EXPECT_EQ(r.Status, 1);
  // The specified message comes first and the compiler form follows, with the path as it was
  // given. Both count source lines from 1, unlike the program lines in the state, which start at
  // 0.
  EXPECT_EQ(r.Err, "Sintax error in line 2\n\"WRONG NOP\"\n" + bad +
                       ":2:1: error: unknown upper mnemonic \"WRONG\"\nWRONG NOP\n^~~~~\n");
  r = RunCli("run /nonexistent/file.zv");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("/nonexistent/file.zv"), std::string::npos);
  EXPECT_EQ(RunCli("run").Status, 2);
  // Arguments are judged before the program file: nothing here writes a.zv, yet the status is 2
  // and not the 1 of a file that cannot be opened.
  EXPECT_EQ(RunCli("run --steps x a.zv").Status, 2);
  EXPECT_EQ(RunCli("walk a.zv").Status, 2);
  EXPECT_EQ(RunCli("run --help").Status, 0);
}

// The machine's counter wraps more than once between two of the run's
// pieces of 65536 steps: the total is the same as a step at a time.
TEST(Runner, TheCycleCountPastTwoToTheThirtyTwoIsTheSameInARunAndInSteps) {
  const std::string program = Program("cli_wrap.zv", test::kWrapProgram);
  for (const char* steps : {"", "--steps 5 "}) {
    const TResult r = RunCli("run --json - --defs " + test::SlowNopDefinitions() + " " + steps + program);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto state = nlohmann::json::parse(r.Out);
    // The total has to be read as 64 bits, since it does not fit in 32. The machine's own counter,
    // checked next, has wrapped and is down to 1.
    EXPECT_EQ(state["cycle_count"].get<uint64_t>(), test::kWrapProgramCycles) << steps;
    EXPECT_EQ(state["machine_cycle_count"], 1) << steps;
  }
}

TEST(Runner, RunTimeErrorIsStatusThree) {
  const std::string path = Program(
      "cli_err.zv", "NOP SETI 3e38\nADDVi VF01, VF00, I NOP\nADDV VF02, VF01, VF01 NOP\nNOP[E] NOP\n");
  const TResult r = RunCli("run --json - " + path);
  EXPECT_EQ(r.Status, 3);
  EXPECT_EQ(r.Err, "Floating point overflow\n");
  const auto state = nlohmann::json::parse(r.Out);
  EXPECT_EQ(state["status"], "error");
  EXPECT_EQ(state["error"], "Floating point overflow");
  EXPECT_EQ(state["current_line"], 2);
}

TEST(Runner, WritesTheProfileAndTheTrace) {
  const std::string path = Program(
      "cli_profile.zv", "NOP INTADDW VI01, VI00, 2\nNOP DIVQ Q, VF00w, VF00w\nNOP WAITQ\nNOP[E] NOP\n");
  const std::string profile = Folder() + "cli_profile.csv";
  const std::string trace = Folder() + "cli_trace.jsonl";
  const TResult r = RunCli("run --profile " + profile + " --trace " + trace + " --json - " + path);
  ASSERT_EQ(r.Status, 0) << r.Err;
  std::ifstream csv(profile);
  const std::string text((std::istreambuf_iterator<char>(csv)), {});
  EXPECT_EQ(
      text,
      "line,upper,lower,runs,cycles,stall_cycles,operand_stalls,issue_stalls,p_waits,q_waits,wait_cycles\n"
      "0,\"NOP\",\"INTADDW VI01, VI00, 2\",1,1,0,0,0,0,0,0\n"
      "1,\"NOP\",\"DIVQ Q, VF00w, VF00w\",1,1,0,0,0,0,0,0\n"
      "2,\"NOP\",\"WAITQ\",1,7,6,0,0,0,0,6\n");
  // The sum of the cycles column: 1 + 1 + 7.
  EXPECT_EQ(nlohmann::json::parse(r.Out)["cycle_count"], 9);
  std::ifstream lines(trace);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(first, "{\"cycle\":0,\"line\":0,\"kind\":\"step begin\"}");
  // The first line has been read already. Three executed lines with 4 events each and 6 wait
  // events make 18; the end marker adds none.
  int count = 1;
  for (std::string line; std::getline(lines, line);) ++count;
  // Per line a step begin, two tries and a completion; and the six cycles
  // the wait lets pass.
  EXPECT_EQ(count, 18);
}

TEST(Runner, LoadsAMemoryImageBeforeTheRun) {
  const std::string path =
      Program("cli_memory.zv", "NOP LOADVO VF01, 5(VI00)\nNOP STOREVO VF01, 6(VI00)\nNOP[E] NOP\n");
  // A number with a point is stored as float bits, so 1.5 becomes 0x3FC00000; one without is
  // stored as an integer, so -1 becomes 0xFFFFFFFF. The program's load and store must carry these
  // bits over unchanged, even where they are no valid float.
  const std::string image = Program("cli_memory.txt", "; two quadwords\n5: 1.5 -1 0x10 7\n999: 1 2 3 4\n");
  TResult r = RunCli("run --memory " + image + " --json - " + path);
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto state = nlohmann::json::parse(r.Out);
  const auto copied = nlohmann::json::array({"0x3FC00000", "0xFFFFFFFF", "0x00000010", "0x00000007"});
  EXPECT_EQ(state["memory"]["5"], copied);
  EXPECT_EQ(state["memory"]["6"], copied);
  EXPECT_EQ(state["memory"]["999"][3], "0x00000004");

  const std::string badImage = Program("cli_bad_memory.txt", "5: 1 2 3 4\n6: 1 2 3\n");
  r = RunCli("run --memory " + badImage + " " + path);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "Memory image line 2: 3 words only: a quadword has x, y, z and w\nzarvik-cli: " +
                       badImage + ":2: 3 words only: a quadword has x, y, z and w\n");
  r = RunCli("run --memory /nonexistent/image.txt " + path);
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "Cannot open the memory image \"/nonexistent/image.txt\": No such file or directory\n");
}

}  // namespace
}  // namespace zarvik
