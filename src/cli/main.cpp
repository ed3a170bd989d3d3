// zarvik-cli: loads a program exactly as the window does and steps or runs it
// without a display, printing the debug log and the final state.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/state_json.h"
#include "core/machine.h"
#include "session/data_files.h"
#include "session/debug_log.h"
#include "session/execution_history.h"
#include "session/session.h"
#include "session/trace_writer.h"

namespace zarvik {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitLoadFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRunError = 3;

struct TRunOptions {
  std::string Program;
  std::string Defs;
  std::string Memory;
  std::vector<int> Breaks;
  int64_t Steps = -1;
  uint64_t MaxSteps = 1000000;
  bool Log = false;
  std::string Json;
  bool Listing = false;
  std::string Profile;
  std::string Trace;
  std::string Events;
};

// Message boxes become lines on stderr; the runner has no views.
class TConsoleFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string& text) override { Print(text); }
  void ShowError(const std::string& text) override { Print(text); }

 private:
  static void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
  }
};

void PrintListing(TSession& session) {
  const TMachine& machine = session.Machine();
  if (machine.LineCount <= 0) return;
  TCodeView& code = session.Code();
  const int lastRow = code.RowOfLine(machine, machine.LineCount - 1);
  for (int row = 1; row <= lastRow && row <= code.BodyRows(); ++row) {
    std::printf("%s\t%s\t%s\n", code.Cell(TCodeView::kColumnPC, row).c_str(),
                code.Cell(TCodeView::kColumnUpper, row).c_str(),
                code.Cell(TCodeView::kColumnLower, row).c_str());
  }
}

const char* OutcomeStatus(TRunOutcome outcome) {
  switch (outcome) {
    case TRunOutcome::End: return "end";
    case TRunOutcome::Breakpoint: return "breakpoint";
    case TRunOutcome::MaxSteps: return "max-steps";
    case TRunOutcome::Error: return "error";
    default: return "end";
  }
}

bool WriteJson(const std::string& target, const nlohmann::ordered_json& state) {
  const std::string text = state.dump(2) + "\n";
  if (target == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0;
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

bool WriteProfile(const std::string& target, const TProfile& profile, TSession& session) {
  const std::string csv = profile.Csv([&session](int line, int unit) {
    TCodeView& code = session.Code();
    return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(session.Machine(), line));
  });
  if (target == "-") {
    std::fwrite(csv.data(), 1, csv.size(), stdout);
    return std::fflush(stdout) == 0;
  }
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << csv;
  return static_cast<bool>(out.flush());
}

// Where a trace goes: a file, stdout ("-") or nowhere ("").
class TTraceOutput {
 public:
  // `stdoutTaken`: something else writes to stdout.
  TTraceOutput(std::string target, const char* option, bool stdoutTaken)
      : target_(std::move(target)), option_(option), stdoutTaken_(stdoutTaken) {}
  bool Enabled() const { return !target_.empty(); }
  std::ostream& Stream() { return target_ == "-" ? static_cast<std::ostream&>(std::cout) : file_; }
  bool Open() {
    if (target_.empty()) return true;
    if (target_ == "-") {
      if (!stdoutTaken_) return true;
      std::fprintf(stderr, "zarvik-cli: --%s - and --log both write to stdout; give --%s a file\n", option_,
                   option_);
      return false;
    }
    file_.open(target_, std::ios::binary | std::ios::trunc);
    if (file_) return true;
    std::fprintf(stderr, "zarvik-cli: cannot write the %s to \"%s\"\n", option_, target_.c_str());
    return false;
  }
  bool Close() {
    if (target_.empty()) return true;
    Stream().flush();
    if (target_ != "-") file_.close();
    if (!Stream().fail()) return true;
    std::fprintf(stderr, "zarvik-cli: cannot write the %s to \"%s\"\n", option_, target_.c_str());
    return false;
  }

 private:
  std::string target_;
  const char* option_;
  bool stdoutTaken_;
  std::ofstream file_;
};

int RunProgram(const TRunOptions& options) {
  auto machine = std::make_unique<TMachine>();
  ResetMachine(*machine);
  TTextPool pool;
  TNullLog nullLog;
  TStreamLog streamLog(stdout, pool);
  TLogSink& log = options.Log ? static_cast<TLogSink&>(streamLog) : static_cast<TLogSink&>(nullLog);
  TConsoleFrontEnd frontEnd;
  TSession session(*machine, log, frontEnd, pool);

  const std::string defsPath = options.Defs.empty() ? FindDataFile("instructions.txt") : options.Defs;
  session.Startup(defsPath);
  if (session.DefinitionsResult() == 0) {
    std::fprintf(stderr, "zarvik-cli: warning: definitions file \"%s\": %s; going on with %d definitions\n",
                 defsPath.c_str(), session.DefinitionsProblem().c_str(), machine->InstrDefs.Count);
  }
  if (!session.Load(options.Program)) {
    streamLog.Flush();
    return kExitLoadFailed;
  }
  // The image goes in after the load, whose reset clears memory.
  if (!options.Memory.empty() && !session.LoadMemoryImage(options.Memory)) {
    streamLog.Flush();
    return kExitLoadFailed;
  }
  if (options.Listing) {
    streamLog.Flush();
    PrintListing(session);
    return kExitOk;
  }
  // The same profile as the window's Profile tab: counted as events arrive.
  TProfileListener profile;
  if (!options.Profile.empty()) session.AddListener(&profile);
  TTraceOutput trace(options.Trace, "trace", options.Log);
  TTraceOutput events(options.Events, "events", options.Log || options.Trace == "-");
  if (!trace.Open() || !events.Open()) return kExitUsage;
  TTraceWriter traceWriter(trace.Stream());
  if (trace.Enabled()) session.AddListener(&traceWriter);
  TEventTraceWriter eventWriter(events.Stream());
  if (events.Enabled()) session.AddListener(&eventWriter);
  for (int line : options.Breaks) {
    if (line < 0 || line >= machine->LineCount) {
      std::fprintf(stderr, "zarvik-cli: --break %d: the program has lines 0 to %d\n", line,
                   machine->LineCount - 1);
      return kExitUsage;
    }
    machine->Lines[line].Breakpoint = 1;
  }

  std::string status;
  if (options.Steps >= 0) {
    status = "steps";
    for (int64_t i = 0; i < options.Steps; ++i) {
      if (session.Step() == TStepOutcome::Error) {
        status = "error";
        break;
      }
    }
  } else {
    status = OutcomeStatus(session.Run(options.MaxSteps));
  }
  streamLog.Flush();
  if (!trace.Close() || !events.Close()) return kExitUsage;
  if (!options.Profile.empty() && !WriteProfile(options.Profile, profile.Profile(), session)) {
    std::fprintf(stderr, "zarvik-cli: cannot write the profile to \"%s\"\n", options.Profile.c_str());
    return kExitUsage;
  }
  if (!options.Json.empty() &&
      !WriteJson(options.Json, MachineStateJson(*machine, status, session.LastError()))) {
    std::fprintf(stderr, "zarvik-cli: cannot write the state to \"%s\"\n", options.Json.c_str());
    return kExitUsage;
  }
  return status == "error" ? kExitRunError : kExitOk;
}

}  // namespace
}  // namespace zarvik

// An exception that gets this far is a fault of the runner: it ends the
// process as any uncaught exception does, which names it.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  zarvik::SetExecutablePath(argc > 0 ? argv[0] : nullptr);
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  CLI::App app{"Zarvik headless runner: assembles a program and steps or runs it."};
  app.require_subcommand(1);
  zarvik::TRunOptions options;
  CLI::App* run = app.add_subcommand("run", "Load PROGRAM and run it to its end, a breakpoint or a bound");
  run->add_option("PROGRAM", options.Program, "program source file")->required();
  run->add_option("--defs", options.Defs, "definitions file to read instead of the bundled one");
  run->add_option("--memory", options.Memory,
                  "load the data-memory image FILE (lines \"ADDRESS: X Y Z W\") before the run")
      ->type_name("FILE");
  run->add_option("--break", options.Breaks, "set a breakpoint on program line LINE (0-based); repeatable")
      ->type_name("LINE");
  run->add_option("--steps", options.Steps, "do exactly N step commands instead of a run")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  run->add_option("--max-steps", options.MaxSteps, "bound of a run (default 1000000; 0 for none)")
      ->type_name("N");
  run->add_flag("--log", options.Log, "print the debug log to stdout");
  run->add_option("--json", options.Json, "write the final state as JSON to FILE ('-' for stdout)")
      ->type_name("FILE");
  run->add_flag("--listing", options.Listing, "print the code-view rows after loading and exit");
  run->add_option("--profile", options.Profile,
                  "write per-line runs, cycles and stall cycles by cause as CSV to FILE ('-' for stdout)")
      ->type_name("FILE");
  run->add_option("--trace", options.Trace,
                  "write one JSON object per try (cycle, line, unit, status) to FILE ('-' for stdout)")
      ->type_name("FILE");
  run->add_option("--events", options.Events,
                  "write one JSON object per event (tries with their cause, completions, delay slots, "
                  "steps, the end) to FILE ('-' for stdout)")
      ->type_name("FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return zarvik::kExitUsage;
  }
  return zarvik::RunProgram(options);
}
