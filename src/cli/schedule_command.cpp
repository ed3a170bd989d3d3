/*
 * Carries out the schedule command: it checks the options, loads the source, the definitions and
 * an optional memory image, passes them to ScheduleSource and writes the resulting text. The
 * checks come before the loading, so a usage error is told before any input is read. The report
 * goes to stderr, which leaves standard output to the program text.
 */
#include "cli/schedule_command.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "cli/messages.h"
#include "cli/output_check.h"
#include "core/atomic_file.h"
#include "core/defs.h"
#include "debugger/data_files.h"
#include "tuning/scheduler.h"

namespace zarvik {
namespace {

// An empty file counts as read: copying no characters sets the fail bit of `content`, not of
// `file`. `text` is assigned only on success.
bool ReadWhole(const std::string& path, const char* what, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  if (!file.good() && !file.eof()) {
    Say(fmt::format("cannot read {} \"{}\"", what, EscapeControls(path)));
    return false;
  }
  if (!file.is_open()) {
    Say(fmt::format("cannot open {} \"{}\"", what, EscapeControls(path)));
    return false;
  }
  text = content.str();
  return true;
}

bool WriteSource(const std::string& path, const std::string& text) {
  TAtomicFile file;
  const bool toStandardOutput = path.empty() || path == kStandardStream;
  if (toStandardOutput) {
    file.OpenStandardOutput();
  } else if (!file.Open(path, TTargetKind::AnyStream)) {
    Say(fmt::format("cannot write the program to \"{}\": {}", EscapeControls(path), file.Error()));
    return false;
  }
  // A regular target keeps its old content until Commit renames the temporary file over it; after
  // a failure that temporary file is removed.
  if (!file.Write(text) || !file.Commit()) {
    const std::string where = toStandardOutput ? "standard output" : "\"" + EscapeControls(path) + "\"";
    Say(fmt::format("cannot write the program to {}: {}", where, file.Error()));
    return false;
  }
  return true;
}

}  // namespace

int ScheduleProgram(const TRunOptions& options) {
  if (options.InPlace && !options.Output.empty()) {
    Say("--in-place writes the program itself; it takes no --output");
    return kExitUsage;
  }
  if (options.Program == kStandardStream && options.InPlace) {
    Say("--in-place needs a program file, not standard input");
    return kExitUsage;
  }
  const std::string defsPath = options.Defs.empty() ? FindDataFile("instructions.txt") : options.Defs;
  // CheckOutputs takes a whole TRunOptions, so the one output travels in the Json field of a fresh
  // one, where no other output is set. With --in-place it stays empty, as the program would
  // otherwise be reported as a clash with itself.
  TRunOptions outputs;
  outputs.Program = options.Program;
  outputs.Memory = options.Memory;
  outputs.Json = options.InPlace ? std::string() : options.Output;
  if (std::string problem = CheckOutputs(outputs, defsPath); !problem.empty()) {
    // The output names an input: say it as this command's option.
    const std::size_t at = problem.find("--json");
    // With a single output the message starts with the option's name, so the first match is the
    // right one: `--json "a.txt" is the program` becomes `--output "a.txt" is the program`. The 6
    // is the length of "--json".
    if (at != std::string::npos) problem.replace(at, 6, "--output");
    Say(problem);
    return kExitUsage;
  }
  std::string source;
  if (!ReadWhole(options.Program, "the program", source)) return kExitLoadFailed;
  auto defs = std::make_unique<TInstrDefs>();
  TDefsLoadResult detail;
  if (LoadInstrDefs(*defs, defsPath.c_str(), &detail) != 1 || defs->Count == 0) {
    Say(fmt::format("cannot read the definitions \"{}\": {}", EscapeControls(defsPath),
                    DefsProblemText(detail.Problem)));
    return kExitLoadFailed;
  }
  TScheduleOptions schedule;
  schedule.MaxSteps = options.MaxSteps;
  if (!options.Memory.empty() && !ReadWhole(options.Memory, "the memory image", schedule.MemoryImage)) {
    return kExitLoadFailed;
  }
  const TScheduleResult result = ScheduleSource(source, *defs, schedule);
  std::fputs(ScheduleReport(result).c_str(), stderr);
  // The program is written in every case (unchanged when not proven), but
  // never over itself unless it changed.
  if (options.InPlace) {
    if (!result.Changed) return result.Problem.empty() ? kExitOk : kExitRunError;
    return WriteSource(options.Program, result.Source) ? kExitOk : kExitWriteFailed;
  }
  // A failed write outranks a problem in the result: the status is then 4, not 3.
  if (!WriteSource(options.Output, result.Source)) return kExitWriteFailed;
  return result.Problem.empty() ? kExitOk : kExitRunError;
}

}  // namespace zarvik
