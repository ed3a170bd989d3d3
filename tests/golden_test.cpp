// The runner on every program in tests/golden: NAME.zv run with the options
// in NAME.args (when present) from that folder gives NAME.log with --log and
// NAME.json with --json -, and NAME.err on stderr when that file exists.
// scripts/update-golden.sh rewrites the expected files after an intended
// change; a mismatch prints the unified diff against the expected file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace zarvik {
namespace {

namespace fs = std::filesystem;

fs::path GoldenFolder() { return test::SourcePath("tests/golden"); }

// The names of the programs in the folder, sorted.
std::vector<std::string> GoldenCases() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(GoldenFolder())) {
    if (entry.path().extension() == ".zv") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadFile(const fs::path& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), {});
  return true;
}

// A file of this test process's own: CTest runs the cases side by side.
fs::path ScratchFile(const std::string& name) {
  return fs::path(::testing::TempDir()) / ("golden_" + std::to_string(getpid()) + "_" + name);
}

// Runs `command` through the shell, without stdin.
test::TShellResult RunShell(const std::string& command) { return test::RunShell(command + " </dev/null"); }

// `diff -u` of the expected file against `actual`, labelled with what made it.
std::string UnifiedDiff(const fs::path& expected, const std::string& actual, const std::string& label) {
  const fs::path actualPath = ScratchFile("actual");
  std::ofstream(actualPath, std::ios::binary) << actual;
  return RunShell("diff -u --label '" + expected.filename().string() + "' --label '" + label + "' '" +
                  expected.string() + "' '" + actualPath.string() + "'")
      .Out;
}

// Compares `actual` with the expected file; a mismatch fails with the diff.
void ExpectSameAsFile(const fs::path& expected, const std::string& actual, const std::string& label) {
  std::string text;
  if (!ReadFile(expected, text)) {
    ADD_FAILURE() << expected << " is missing (scripts/update-golden.sh writes it)";
    return;
  }
  if (text == actual) return;
  ADD_FAILURE() << expected.filename().string() << " differs from the output of " << label
                << " (scripts/update-golden.sh rewrites it after an intended change):\n"
                << UnifiedDiff(expected, actual, label);
}

// The state names the definitions file found, wherever the build put it; the
// expected files name it without its folder, as scripts/update-golden.sh
// writes them.
std::string WithoutDefinitionsFolder(std::string state) {
  static const std::regex kDefinitions(R"(\n  "definitions": "[^"\n]*/instructions\.txt",\n)");
  return std::regex_replace(state, kDefinitions, "\n  \"definitions\": \"instructions.txt\",\n");
}

// The runner's exit status for the final state it wrote: 3 for a run-time
// error, 1 when the program did not load (a "load-error" state), 0 otherwise.
int ExitStatusFor(const std::string& state) {
  if (state.empty()) return 1;
  const auto status = nlohmann::json::parse(state)["status"];
  if (status == "load-error") return 1;
  return status == "error" ? 3 : 0;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, LogAndFinalStateAreTheExpectedOnes) {
  const std::string name = GetParam();
  const fs::path folder = GoldenFolder();
  std::string options;
  if (ReadFile(folder / (name + ".args"), options)) {
    options.erase(std::remove(options.begin(), options.end(), '\n'), options.end());
  }
  const std::string run = "zarvik-cli run " + (options.empty() ? "" : options + " ");
  const std::string command =
      "cd '" + folder.string() + "' && '" + std::string(ZARVIK_CLI) + "' run " + options + " ";

  const test::TShellResult logged = RunShell(command + "--log " + name + ".zv");
  ExpectSameAsFile(folder / (name + ".log"), logged.Out, run + "--log " + name + ".zv");
  const test::TShellResult state = RunShell(command + "--json - " + name + ".zv");
  ExpectSameAsFile(folder / (name + ".json"), WithoutDefinitionsFolder(state.Out),
                   run + "--json - " + name + ".zv");
  if (fs::exists(folder / (name + ".err"))) {
    ExpectSameAsFile(folder / (name + ".err"), logged.Err, run + "--log " + name + ".zv, stderr");
  }
  EXPECT_EQ(logged.Status, ExitStatusFor(state.Out)) << logged.Err;
  EXPECT_EQ(state.Status, ExitStatusFor(state.Out)) << state.Err;
}

INSTANTIATE_TEST_SUITE_P(Programs, Golden, ::testing::ValuesIn(GoldenCases()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
                           return name;
                         });

}  // namespace
}  // namespace zarvik
