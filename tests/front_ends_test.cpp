// One table of programs (tests/front_ends/cases.json) run through the front
// ends: the session as the window drives it (with views and the kept run)
// and the runner; the Python module (tests/python/test_front_ends.py) and the
// adapter (tests/dap/front_ends.test.js) run the same table. Each must stop
// for the same reason, at the same line, with the same 64-bit cycle total and
// the same registers.
//
// A case: "program" (from the source root), "defs" (a definitions file, the
// bundled one when absent), "break" (program lines) with one "condition" for
// them, "watch" (a target), "max_steps" (0 or absent: no bound), "log": false
// to run without a debug log (it writes a line for every cycle a line waits:
// 2^32 of them take minutes), and what it must end with: "status", "line"
// when given, and at least "min_cycles".
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/register_names.h"
#include "debugger/session.h"
#include "present/debug_log.h"
#include "test_support.h"

namespace zarvik {
namespace {

// What a front end ends with.
struct TEnding {
  std::string Status;
  int Line = 0;
  uint64_t CycleTotal = 0;
  nlohmann::json Registers;  // "VF01": lanes as 0x-words, as the runner's JSON state has them
};

nlohmann::json Cases() {
  std::ifstream file(test::SourcePath("tests/front_ends/cases.json"));
  return nlohmann::json::parse(file);
}

nlohmann::json LanesOf(const TMachine& machine) {
  nlohmann::json out = nlohmann::json::object();
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    const TRegister& reg = machine.Regs[slot];
    char text[4][16];
    const uint32_t lanes[4] = {reg.X, reg.Y, reg.Z, reg.W};
    nlohmann::json words = nlohmann::json::array();
    for (int lane = 0; lane < 4; ++lane) {
      std::snprintf(text[lane], sizeof text[lane], "0x%08X", lanes[lane]);
      words.push_back(text[lane]);
    }
    out[RegisterName(slot)] = words;
  }
  return out;
}

// A window's session: views, the kept run, a run that leaves the
// breakpoint it starts on.
class TWindowLikeFrontEnd : public test::TQuietFrontEnd {
 public:
  TChanges Follows() const override { return kStepChanges; }
  bool KeepsStepHistory() const override { return true; }
};

TEnding RunInSession(const nlohmann::json& c) {
  auto machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore store{pool};
  TNullLog none;
  TLogSink& log = c.value("log", true) ? static_cast<TLogSink&>(store) : none;
  TWindowLikeFrontEnd frontEnd;
  TSession session(*machine, log, frontEnd, pool);
  session.Startup(test::SourcePath(c.value("defs", std::string("data/instructions.txt"))));
  session.Reverse().SetRunHistory(true);
  EXPECT_TRUE(session.Load(test::SourcePath(c["program"])));
  std::string error;
  for (const int line : c.value("break", std::vector<int>{})) {
    session.SetBreakpoint(line, true);
    if (c.contains("condition")) {
      EXPECT_TRUE(session.StopRules().SetLineRule(line, {c["condition"], "", ""}, error));
    }
  }
  if (c.contains("watch")) {
    EXPECT_GE(session.StopRules().AddWatch({c["watch"], ""}, error), 0) << error;
  }
  TRunControl control;
  control.LeaveBreakpoint = true;
  control.MaxSteps = c.value("max_steps", uint64_t{0});
  const TRunResult result = session.Run(control);
  return {StopReasonName(result.Reason), machine->CurrentLine, session.CycleTotal(), LanesOf(*machine)};
}

TEnding RunInRunner(const nlohmann::json& c) {
  std::string options;
  for (const int line : c.value("break", std::vector<int>{})) {
    options += " --break '" + std::to_string(line);
    if (c.contains("condition")) options += ":" + c["condition"].get<std::string>();
    options += "'";
  }
  if (c.contains("watch")) options += " --watch '" + c["watch"].get<std::string>() + "'";
  options += " --max-steps " + std::to_string(c.value("max_steps", 0));
  if (c.contains("defs")) options += " --defs " + test::SourcePath(c["defs"]);
  const test::TShellResult r = test::RunShell(std::string(ZARVIK_CLI) + " run --json -" + options + " " +
                                              test::SourcePath(c["program"]) + " </dev/null");
  const auto state = nlohmann::json::parse(r.Out);
  TEnding ending{state["status"], state["current_line"], state["cycle_count"], nlohmann::json::object()};
  for (const auto& [name, reg] : state["registers"].items()) ending.Registers[name] = reg["lanes"];
  return ending;
}

TEST(FrontEnds, EveryCaseEndsTheSameWayInEveryFrontEnd) {
  for (const nlohmann::json& c : Cases()) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const TEnding session = RunInSession(c);
    const TEnding runner = RunInRunner(c);
    EXPECT_EQ(session.Status, c["status"]);
    if (c.contains("line")) {
      EXPECT_EQ(session.Line, c["line"]);
    }
    EXPECT_EQ(runner.Status, session.Status);
    EXPECT_EQ(runner.Line, session.Line);
    EXPECT_EQ(runner.CycleTotal, session.CycleTotal);
    EXPECT_GT(session.CycleTotal, 0u);
    EXPECT_GE(session.CycleTotal, c.value("min_cycles", uint64_t{0}));
    EXPECT_FALSE(runner.Registers.empty());
    for (const auto& [name, lanes] : runner.Registers.items())
      EXPECT_EQ(lanes, session.Registers[name]) << name;
  }
}

// The slow definitions of the cases past the 32-bit counter are the bundled
// ones but for INTADDW's throughput: a change of the bundled file shows here.
TEST(FrontEnds, TheSlowDefinitionsDifferFromTheBundledOnlyInOneThroughput) {
  auto lines = [](const std::string& path) {
    std::ifstream in(test::SourcePath(path));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  const std::vector<std::string> bundled = lines("data/instructions.txt");
  std::vector<std::string> slow = lines("tests/front_ends/slow_intaddw.txt");
  // Two lines of its own say what it is.
  ASSERT_EQ(slow.size(), bundled.size() + 2);
  slow.erase(slow.begin(), slow.begin() + 2);
  std::vector<std::size_t> differing;
  for (std::size_t k = 0; k < slow.size(); ++k) {
    if (slow[k] != bundled[k]) differing.push_back(k);
  }
  // A definition: unit, mnemonic, variant set, operand count, its three
  // patterns, then the throughput: six lines after the mnemonic.
  ASSERT_EQ(differing.size(), 1u);
  ASSERT_GE(differing[0], 6u);
  EXPECT_EQ(bundled[differing[0] - 6], "INTADDW");
  EXPECT_EQ(slow[differing[0]], "1073741824");
}

}  // namespace
}  // namespace zarvik
