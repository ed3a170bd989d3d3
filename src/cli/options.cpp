#include "cli/options.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "cli/language_commands.h"
#include "cli/messages.h"
#include "core/version.h"

namespace zarvik {
namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();

// A whole number from 0 to `highest`, all of the text; the message otherwise.
std::string ReadCount(const std::string& text, int64_t highest, int64_t& value) {
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  if (text.empty() || read.ec != std::errc{} || read.ptr != end || value < 0 || value > highest) {
    return fmt::format("\"{}\" is not a whole number from 0 to {}", EscapeControls(text), highest);
  }
  return {};
}

// LINE or LINE:CONDITION: the line is a count; the condition is read later.
CLI::Validator BreakValidator() {
  return CLI::Validator(
      [](std::string& text) {
        int64_t value = 0;
        return ReadCount(text.substr(0, text.find(':')), std::numeric_limits<int32_t>::max(), value);
      },
      "", "breakpoint");
}

CLI::Validator CountValidator(int64_t highest) {
  return CLI::Validator(
      [highest](std::string& text) {
        int64_t value = 0;
        return ReadCount(text, highest, value);
      },
      "", "count");
}

void AddRunOptions(CLI::App& run, TRunOptions& options, std::string& steps, std::string& maxSteps,
                   std::vector<std::string>& breaks) {
  run.add_option("PROGRAM", options.Program, "program source file ('-' for standard input)")->required();
  run.add_option("--defs", options.Defs, "definitions file to read instead of the bundled one")
      ->type_name("FILE");
  run.add_option("--memory", options.Memory,
                 "load the data-memory image FILE (lines \"ADDRESS: X Y Z W\") before the run")
      ->type_name("FILE");
  run.add_option("--break", breaks,
                 "set a breakpoint on program line LINE (0-based), stopping only where CONDITION holds; "
                 "repeatable")
      ->type_name("LINE[:CONDITION]")
      ->check(BreakValidator());
  run.add_option("--watch", options.Watches,
                 "stop after a step that writes TARGET (VF02.x, VI01, ACC, mem[12], mem[12].y), when "
                 "CONDITION holds after it; repeatable")
      ->type_name("TARGET[:CONDITION]");
  run.add_option("--steps", steps, "do at most N steps instead of a run; the end of the program stops them")
      ->type_name("N")
      ->check(CountValidator(kMaxCount));
  run.add_option("--max-steps", maxSteps, "bound of a run (default 1000000; 0 for none)")
      ->type_name("N")
      ->check(CountValidator(kMaxCount));
  run.add_flag("--log", options.Log, "print the debug log to standard output");
  run.add_option("--log-file", options.LogFile, "write the debug log to FILE")->type_name("FILE");
  run.add_option("--json", options.Json, "write the final state as JSON to FILE ('-' for standard output)")
      ->type_name("FILE");
  run.add_flag("--listing", options.Listing, "print the code-view rows after loading and exit");
  run.add_option(
         "--profile", options.Profile,
         "write per-line runs, cycles and stall cycles by cause as CSV to FILE ('-' for standard output)")
      ->type_name("FILE");
  run.add_option("--trace", options.Trace,
                 "write one JSON object per event (tries with their cause, completions, delay slots, "
                 "steps, the end) to FILE ('-' for standard output)")
      ->type_name("FILE");
  run.add_option("--stall-sources", options.StallSources,
                 "write, for every held cycle, the line it waits for as CSV (waiting line, producer line, "
                 "register, cause, cycles) to FILE ('-' for standard output)")
      ->type_name("FILE");
  run.add_option("--bottlenecks", options.Bottlenecks,
                 "write each loop the run went round, its cycles per iteration and the chain of waits that "
                 "bounds it to FILE ('-' for standard output)")
      ->type_name("FILE");
  run.add_option("--what-if", options.WhatIf,
                 "with --bottlenecks: run the program again with MNEMONIC's throughput, or the latency of "
                 "LINE's writes of REGISTER, set to N, and give each loop's cycles per iteration beside the "
                 "old; repeatable")
      ->type_name("MNEMONIC=N|LINE:REGISTER=N");
}

// The first word that is no option names the command.
std::optional<std::string> UnknownCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.starts_with("-")) continue;
    if (word == "run" || word == "dap" || word == "check" || word == "lsp" || word == "schedule")
      return std::nullopt;
    return std::string(word);
  }
  return std::nullopt;
}

// Two names for one file: the same text, or the same device and inode.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, TRunOptions& options) {
  CLI::App app{"Zarvik headless runner: assembles a program and steps or runs it.", "zarvik-cli"};
  app.require_subcommand(1);
  app.set_version_flag("--version", fmt::format("zarvik-cli {}", kVersion));
  CLI::App* run = app.add_subcommand("run", "Load PROGRAM and run it to its end, a breakpoint or a bound");
  std::string steps;
  std::string maxSteps;
  std::vector<std::string> breaks;
  AddRunOptions(*run, options, steps, maxSteps, breaks);
  AddLanguageCommands(app, *run, options.Language);
  CLI::App* dap =
      app.add_subcommand("dap", "Serve the Debug Adapter Protocol on stdin and stdout (or a port)");
  dap->add_option("--port", options.DapPort, "serve on 127.0.0.1:N instead, for one client")
      ->type_name("N")
      ->check(CLI::Range(1, 65535));

  CLI::App* schedule = app.add_subcommand(
      "schedule",
      "Reorder the lines inside each straight-line block of PROGRAM to save cycles, proven by running both");
  std::string scheduleMaxSteps;
  schedule->add_option("PROGRAM", options.Program, "program source file")->required();
  schedule
      ->add_option("-o,--output", options.Output, "write the new source to FILE (default: standard output)")
      ->type_name("FILE");
  schedule->add_flag("--in-place", options.InPlace, "replace PROGRAM with the new source (only when proven)");
  schedule->add_option("--defs", options.Defs, "definitions file to read instead of the bundled one")
      ->type_name("FILE");
  schedule->add_option("--memory", options.Memory, "start both proving runs from the data-memory image FILE")
      ->type_name("FILE");
  schedule->add_option("--max-steps", scheduleMaxSteps, "bound of each proving run (default 1000000)")
      ->type_name("N")
      ->check(CountValidator(kMaxCount));

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    if (const auto command = UnknownCommand(argc, argv)) {
      Say(fmt::format("unknown command \"{}\"; the command is \"run\"", EscapeControls(*command)));
    } else {
      Say(e.what());
    }
    Say(fmt::format("run \"zarvik-cli {} --help\" for the options", dap->parsed() ? "dap" : "run"));
    return kExitUsage;
  }
  int64_t value = 0;
  if (!steps.empty()) {
    ReadCount(steps, kMaxCount, value);
    options.Steps = value;
  }
  if (!scheduleMaxSteps.empty()) maxSteps = scheduleMaxSteps;
  if (!maxSteps.empty()) {
    ReadCount(maxSteps, kMaxCount, value);
    options.MaxSteps = static_cast<uint64_t>(value);
  }
  for (const std::string& text : breaks) {
    const std::size_t colon = text.find(':');
    ReadCount(text.substr(0, colon), std::numeric_limits<int32_t>::max(), value);
    options.Breaks.push_back(value);
    options.BreakConditions.push_back(colon == std::string::npos ? std::string() : text.substr(colon + 1));
  }
  options.Dap = dap->parsed();
  options.Schedule = schedule->parsed();
  return std::nullopt;
}

std::string CheckOutputs(const TRunOptions& options, const std::string& defsPath) {
  struct TOutput {
    const char* Option;
    const std::string& Path;
  };
  const std::string standard = kStandardStream;
  const std::string none;
  const TOutput outputs[] = {
      {"--log", options.Log ? standard : none},
      {"--log-file", options.LogFile},
      {"--json", options.Json},
      {"--listing", options.Listing ? standard : none},
      {"--profile", options.Profile},
      {"--trace", options.Trace},
      {"--stall-sources", options.StallSources},
      {"--bottlenecks", options.Bottlenecks},
  };
  const TOutput inputs[] = {
      {"the program", options.Program},
      {"the definitions file", defsPath},
      {"the memory image", options.Memory},
  };
  const TOutput* onStandard = nullptr;
  for (const TOutput& output : outputs) {
    if (output.Path.empty()) continue;
    if (options.Listing && output.Option != std::string_view("--listing")) {
      return fmt::format("--listing prints the rows and runs nothing; it takes no {}", output.Option);
    }
    if (output.Path == standard) {
      if (onStandard != nullptr) {
        return fmt::format("{} and {} both write to standard output; give one of them a file",
                           onStandard->Option, output.Option);
      }
      onStandard = &output;
      continue;
    }
    for (const TOutput& input : inputs) {
      if (SameFile(output.Path, input.Path)) {
        return fmt::format("{} \"{}\" is {}; it would be overwritten", output.Option,
                           EscapeControls(output.Path), input.Option);
      }
    }
    for (const TOutput& other : outputs) {
      if (&other == &output) break;
      if (other.Path != standard && SameFile(output.Path, other.Path)) {
        return fmt::format("{} and {} name the same file \"{}\"", other.Option, output.Option,
                           EscapeControls(output.Path));
      }
    }
  }
  return {};
}

}  // namespace zarvik
