// The runner's command line: what to run and where each output goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/language_options.h"

namespace zarvik {

// The exit statuses (the README's table lists them).
inline constexpr int kExitOk = 0;
inline constexpr int kExitLoadFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRunError = 3;
inline constexpr int kExitWriteFailed = 4;

inline constexpr const char* kStandardStream = "-";

struct TRunOptions {
  std::string Command;  // "run", "dap", ...: the command given
  std::string Program;  // "-": standard input
  std::string Defs;
  std::string Memory;
  std::vector<int64_t> Breaks;
  std::vector<std::string> BreakConditions;  // one for each of Breaks; empty: none
  std::vector<std::string> Watches;          // TARGET or TARGET:CONDITION
  std::optional<int64_t> Steps;
  uint64_t MaxSteps = 1000000;
  // As typed; read into Breaks, Steps and MaxSteps once they are checked.
  std::vector<std::string> BreakTexts;
  std::string StepsText;
  std::string MaxStepsText;
  bool Quiet = false;   // no message-box texts on stderr, no summary
  bool Log = false;     // the debug log to standard output
  std::string LogFile;  // or to this file
  std::string Json;
  bool Listing = false;
  std::string Profile;
  std::string Trace;
  std::string StallSources;         // what each held cycle waits for, as CSV
  std::string Bottlenecks;          // the loops and the chains that bound them
  std::vector<std::string> WhatIf;  // timing changes to rerun the program with, beside the bottlenecks
  // The "dap" command: the Debug Adapter Protocol on standard input and
  // output, or on 127.0.0.1:DapPort when it is not 0.
  bool Dap = false;
  int DapPort = 0;
  // The "schedule" command: PROGRAM reordered to Output ("": standard
  // output) or over itself with InPlace.
  bool Schedule = false;
  std::string Output;
  bool InPlace = false;
  // "check", "lsp" and the diagnostics options of "run".
  TLanguageOptions Language;
};

// Parses the command line into `options`. Returns the exit status when the
// process is done (help, version, a usage error already told), or nothing
// when the run goes on.
std::optional<int> ParseCommandLine(int argc, char** argv, TRunOptions& options);

}  // namespace zarvik
