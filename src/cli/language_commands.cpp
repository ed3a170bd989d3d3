/*
 * Checks sources without running them. RunCheck loads the instruction definitions once, then takes
 * each path in turn: its text is read for display, CheckSource loads it into the one shared
 * machine and collects its problems, and the printer shows them against that text. A failed
 * definitions load ends the command before a source is read; a failing source does not stop those
 * after it.
 */
#include "cli/language_commands.h"

#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "asm/assembler.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "debugger/data_files.h"
#include "engine/behaviour_table.h"

namespace zarvik {
namespace {

constexpr const char* kStandardInputName = "<stdin>";

TProblem DefinitionsProblem(const std::string& path, const TDefsLoadResult& result) {
  TProblem problem;
  problem.Kind = TProblemKind::Definitions;
  problem.File = path;
  problem.Line = result.Line;
  problem.Cause = std::string("definitions file: ") + DefsProblemText(result.Problem);
  return problem;
}

// Loads one source (the file at `path`, or `text` from standard input) with
// every error it has; the problems name `name`.
TProblems CheckSource(TMachine& machine, const TInstrDefs& defs, const std::string& path,
                      const std::string& name, const std::string& text) {
  // One machine serves all the sources, so what the last one left is reset first; the definitions
  // go in after that and before the load that needs them.
  ResetMachine(machine);
  machine.InstrDefs = defs;
  TLoadDetail detail;
  TLoadOptions options;
  options.KeepGoing = true;
  char message[kMessageSize] = {};
  const bool standardInput = path == kStandardStream;
  // For a file the text pointer is null and the path leads; standard input is already drained into
  // `text`, so that is handed over.
  const int loaded = LoadSourceWith(machine, path.c_str(), standardInput ? text.data() : nullptr, text.size(),
                                    message, detail, options);
  std::string unbuilt;
  // Unbuilt behaviours are looked for only when the load returned 1, and join the list before the
  // loop below names its entries.
  if (loaded == 1 && !CheckBehavioursBuilt(machine, unbuilt)) {
    TProblem problem;
    problem.Kind = TProblemKind::BehaviourNotBuilt;
    problem.Cause = unbuilt;
    detail.Problems.push_back(std::move(problem));
  }
  for (TProblem& problem : detail.Problems) problem.File = name;
  return detail.Problems;
}

}  // namespace

bool ReadSourceText(const std::string& path, std::string& text) {
  if (path == kStandardStream) {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
    return !std::cin.bad();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

int RunCheck(const TLanguageOptions& options) {
  const std::string defsPath = options.Defs.empty() ? FindDataFile("instructions.txt") : options.Defs;
  TDiagnosticsPrinter printer(options.Diagnostics, stderr);
  auto defs = std::make_unique<TInstrDefs>();
  TDefsLoadResult defsResult;
  if (LoadInstrDefs(*defs, defsPath.c_str(), &defsResult) == 0) {
    printer.Print({DefinitionsProblem(defsPath, defsResult)}, {});
    return kExitLoadFailed;
  }
  auto machine = std::make_unique<TMachine>();
  bool failed = false;
  for (const std::string& path : options.Files) {
    const std::string name = path == kStandardStream ? kStandardInputName : path;
    std::string text;
    // A file the loader can read is shown from what this read gives.
    if (!ReadSourceText(path, text)) text.clear();
    const TProblems problems = CheckSource(*machine, *defs, path, name, text);
    printer.Print(problems, text);
    for (const TProblem& problem : problems) {
      // One such problem in one source settles the status of the whole command: a lone warning
      // under WarningsAsErrors gives kExitLoadFailed.
      if (problem.IsError() || (options.WarningsAsErrors && problem.Severity == TSeverity::Warning))
        failed = true;
    }
  }
  return failed ? kExitLoadFailed : kExitOk;
}

}  // namespace zarvik
