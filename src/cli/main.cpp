// zarvik-cli: loads a program exactly as the window does and steps or runs it
// without a display, printing the debug log and the final state.
#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/state_json.h"
#include "core/atomic_file.h"
#include "core/machine.h"
#include "session/cycle_total.h"
#include "session/data_files.h"
#include "session/debug_log.h"
#include "session/execution_history.h"
#include "session/session.h"

namespace zarvik {
namespace {

// A run goes in pieces of this many steps, so the 64-bit cycle total sees
// every wrap of the machine's 32-bit counter.
constexpr uint64_t kStepsPerPiece = 1 << 16;

constexpr const char* kStandardInputName = "<stdin>";

// Message boxes become lines on stderr; the runner has no views.
class TConsoleFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string& text) override { Print(text); }
  void ShowError(const std::string& text) override { Print(text); }
  const std::string& LastMessage() const { return last_; }

 private:
  void Print(const std::string& text) {
    last_ = text;
    fmt::print(stderr, "{}\n", EscapeControls(text, true));
  }
  std::string last_;
};

// One output of the runner: standard output or a file written whole.
class TOutput {
 public:
  TOutput(const char* what, std::string path) : what_(what), path_(std::move(path)) {}
  bool Wanted() const { return !path_.empty(); }
  bool Open() {
    if (path_ == kStandardStream) {
      file_.OpenStandardOutput();
      return true;
    }
    return file_.Open(path_, TTargetKind::AnyStream) || Failed();
  }
  std::FILE* Stream() const { return file_.Stream(); }
  bool Write(std::string_view text) { return file_.Write(text) || Failed(); }
  bool Commit() { return file_.Commit() || Failed(); }

 private:
  bool Failed() {
    const std::string where =
        path_ == kStandardStream ? "standard output" : "\"" + EscapeControls(path_) + "\"";
    Say(fmt::format("cannot write the {} to {}: {}", what_, where, file_.Error()));
    return false;
  }
  const char* what_;
  std::string path_;
  TAtomicFile file_;
};

void PrintListing(TSession& session, TOutput& out) {
  const TMachine& machine = session.Machine();
  if (machine.LineCount <= 0) return;
  TCodeView& code = session.Code();
  const int lastRow = code.RowOfLine(machine, machine.LineCount - 1);
  for (int row = 1; row <= lastRow && row <= TCodeView::kBodyRows; ++row) {
    out.Write(fmt::format("{}\t{}\t{}\n", code.Cell(TCodeView::kColumnPC, row),
                          code.Cell(TCodeView::kColumnUpper, row), code.Cell(TCodeView::kColumnLower, row)));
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

bool ReadStandardInput(std::string& text) {
  text.assign(std::istreambuf_iterator<char>(std::cin), {});
  if (std::cin.bad()) {
    Say("cannot read the program from standard input");
    return false;
  }
  return true;
}

// Where a syntax error is, in the form editors jump to, with its cause.
void SayWhereLoadFailed(const TSession& session, const std::string& name) {
  const TLoadDetail& detail = session.LoadDetail();
  if (detail.Failure != TLoadFailure::SyntaxError) return;
  const std::string cause = detail.Cause.empty() ? "syntax error" : detail.Cause;
  Say(fmt::format("{}:{}: {}", EscapeControls(name), detail.Line, EscapeControls(cause)));
}

// The memory image's error names its line: "Memory image line N: TEXT".
void SayWhereImageFailed(const std::string& message, const std::string& path) {
  constexpr std::string_view kPrefix = "Memory image line ";
  if (!message.starts_with(kPrefix)) return;
  const std::size_t colon = message.find(": ", kPrefix.size());
  if (colon == std::string::npos) return;
  const std::string line = message.substr(kPrefix.size(), colon - kPrefix.size());
  Say(fmt::format("{}:{}: {}", EscapeControls(path), line, EscapeControls(message.substr(colon + 2))));
}

void WarnAboutDefinitions(TSession& session, const std::string& defsPath) {
  const int count = session.Machine().InstrDefs.Count;
  if (session.DefinitionsResult() == 0) {
    Warn(fmt::format("definitions file \"{}\": {}; going on with {} definitions", EscapeControls(defsPath),
                     session.DefinitionsProblem(), count));
  } else if (count == 0) {
    Warn(fmt::format("definitions file \"{}\" holds no definitions", EscapeControls(defsPath)));
  }
}

void WarnAboutProgram(const TMachine& machine, const std::string& name) {
  if (machine.LineCount == 0) {
    Warn(fmt::format("{}: the program has no instruction lines", EscapeControls(name)));
    return;
  }
  const auto end = machine.Lines + std::min<int>(machine.LineCount, kMaxLines);
  if (std::none_of(machine.Lines, end, [](const TProgramLine& line) { return line.Marker == 'E'; })) {
    Warn(fmt::format("{}: the program has no end marker ([E] on an upper mnemonic)", EscapeControls(name)));
  }
}

std::string StatusOfSteps(TSession& session, int64_t steps, TCycleTotal& cycles) {
  for (int64_t i = 0; i < steps; ++i) {
    const TStepOutcome outcome = session.Step();
    cycles.Update();
    if (outcome == TStepOutcome::Error) return "error";
    if (outcome == TStepOutcome::EndOfProgram) return "end";
  }
  return "steps";
}

std::string StatusOfRun(TSession& session, uint64_t maxSteps, TCycleTotal& cycles) {
  uint64_t done = 0;
  while (true) {
    const uint64_t piece = maxSteps == 0 ? kStepsPerPiece : std::min(kStepsPerPiece, maxSteps - done);
    const TRunOutcome outcome = session.Run(piece);
    cycles.Update();
    if (outcome != TRunOutcome::MaxSteps) return OutcomeStatus(outcome);
    done += piece;
    if (maxSteps != 0 && done >= maxSteps) return OutcomeStatus(outcome);
  }
}

struct TRunInfo {
  std::string Definitions;
  std::string Program;
};

nlohmann::ordered_json Header(const TRunInfo& info, const std::string& status) {
  nlohmann::ordered_json out = StateHeader(status);
  out["definitions"] = info.Definitions;
  out["program"] = info.Program;
  return out;
}

// A load that failed still leaves a state a script can read.
int LoadFailed(TOutput& json, const TRunInfo& info, const std::string& message) {
  if (!json.Wanted()) return kExitLoadFailed;
  nlohmann::ordered_json out = Header(info, "load-error");
  out["error"] = message;
  const bool written = json.Open() && json.Write(out.dump(2) + "\n") && json.Commit();
  return written ? kExitLoadFailed : kExitWriteFailed;
}

int RunProgram(const TRunOptions& options) {
  const std::string defsPath = options.Defs.empty() ? FindDataFile("instructions.txt") : options.Defs;
  if (const std::string problem = CheckOutputs(options, defsPath); !problem.empty()) {
    Say(problem);
    return kExitUsage;
  }
  const bool fromStandardInput = options.Program == kStandardStream;
  const std::string programName = fromStandardInput ? kStandardInputName : options.Program;
  std::string programText;
  if (fromStandardInput && !ReadStandardInput(programText)) return kExitLoadFailed;

  TOutput logOut("debug log", options.Log ? std::string(kStandardStream) : options.LogFile);
  TOutput jsonOut("state", options.Json);
  TOutput profileOut("profile", options.Profile);
  TOutput traceOut("trace", options.Trace);
  TOutput listingOut("listing", options.Listing ? std::string(kStandardStream) : std::string());
  // The log takes the start-up lines: its stream is opened first, but a file
  // is only replaced when the run is over.
  if (logOut.Wanted() && !logOut.Open()) return kExitWriteFailed;

  auto machine = std::make_unique<TMachine>();
  ResetMachine(*machine);
  TTextPool pool;
  TNullLog nullLog;
  TStreamLog streamLog(logOut.Wanted() ? logOut.Stream() : stdout, pool);
  TLogSink& log = logOut.Wanted() ? static_cast<TLogSink&>(streamLog) : static_cast<TLogSink&>(nullLog);
  TConsoleFrontEnd frontEnd;
  TSession session(*machine, log, frontEnd, pool);
  const auto finishLog = [&] {
    streamLog.Flush();
    return !logOut.Wanted() || logOut.Commit();
  };

  session.Startup(defsPath);
  WarnAboutDefinitions(session, defsPath);
  const TRunInfo info{defsPath, programName};
  const bool loaded = fromStandardInput ? session.LoadText(programName, std::move(programText))
                                        : session.Load(options.Program);
  if (!loaded) {
    SayWhereLoadFailed(session, programName);
    const int status = LoadFailed(jsonOut, info, session.LoadMessage());
    return finishLog() ? status : kExitWriteFailed;
  }
  WarnAboutProgram(*machine, programName);
  // The image goes in after the load, whose reset clears memory.
  if (!options.Memory.empty() && !session.LoadMemoryImage(options.Memory)) {
    SayWhereImageFailed(frontEnd.LastMessage(), options.Memory);
    const int status = LoadFailed(jsonOut, info, frontEnd.LastMessage());
    return finishLog() ? status : kExitWriteFailed;
  }
  for (const int64_t line : options.Breaks) {
    if (line >= machine->LineCount) {
      Say(fmt::format("--break {}: the program has lines 0 to {}", line, machine->LineCount - 1));
      finishLog();
      return kExitUsage;
    }
    machine->Lines[line].Breakpoint = 1;
  }
  if (options.Listing) {
    if (!finishLog()) return kExitWriteFailed;
    if (!listingOut.Open()) return kExitWriteFailed;
    PrintListing(session, listingOut);
    return listingOut.Commit() ? kExitOk : kExitWriteFailed;
  }

  if (traceOut.Wanted() && !traceOut.Open()) return kExitWriteFailed;
  TProfile profile;
  TExecutionTracker tracker([&profile](const TExecutionRow& row) { profile.Add(row); });
  if (profileOut.Wanted()) session.AddListener(&tracker);
  TTraceWriter trace(traceOut.Stream());
  if (traceOut.Wanted()) session.AddListener(&trace);

  TCycleTotal cycles(*machine);
  const std::string status = options.Steps ? StatusOfSteps(session, *options.Steps, cycles)
                                           : StatusOfRun(session, options.MaxSteps, cycles);
  bool written = finishLog();
  if (traceOut.Wanted()) written = traceOut.Commit() && written;
  if (profileOut.Wanted()) {
    const std::string csv = profile.Csv([&session](int line, int unit) {
      TCodeView& code = session.Code();
      return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(session.Machine(), line));
    });
    written = profileOut.Open() && profileOut.Write(csv) && profileOut.Commit() && written;
  }
  if (jsonOut.Wanted()) {
    nlohmann::ordered_json state = Header(info, status);
    AddMachineState(state, *machine, status == "error" ? session.LastError() : std::string(), cycles.Total());
    written = jsonOut.Open() && jsonOut.Write(state.dump(2) + "\n") && jsonOut.Commit() && written;
  }
  if (!written) return kExitWriteFailed;
  return status == "error" ? kExitRunError : kExitOk;
}

// An interrupt leaves the previous files as they were and no temporary file
// beside them.
extern "C" void OnTerminatingSignal(int signal) {
  RemovePendingTemporaryFiles();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace
}  // namespace zarvik

int main(int argc, char** argv) {
  zarvik::SetExecutablePath(argc > 0 ? argv[0] : nullptr);
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    std::signal(signal, zarvik::OnTerminatingSignal);
  // Past a file-size limit a write fails (and is told) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);

  zarvik::TRunOptions options;
  if (const auto status = zarvik::ParseCommandLine(argc, argv, options)) return *status;
  return zarvik::RunProgram(options);
}
