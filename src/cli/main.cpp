// zarvik-cli: loads a program exactly as the window does and steps or runs it
// without a display, printing the debug log and the final state.
#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "cli/diagnostics.h"
#include "cli/inputs.h"
#include "cli/language_commands.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_check.h"
#include "cli/schedule_command.h"
#include "cli/state_json.h"
#include "cli/summary.h"
#include "core/atomic_file.h"
#include "core/machine.h"
#include "core/utf8.h"
#include "dap/dap_server.h"
#include "debugger/data_files.h"
#include "debugger/execution_history.h"
#include "debugger/session.h"
#include "debugger/trace_writer.h"
#include "lsp/server.h"
#include "present/debug_log.h"
#include "tuning/bottlenecks.h"
#include "tuning/stall_sources.h"
#include "tuning/tuning_run.h"

namespace zarvik {
namespace {

constexpr const char* kStandardInputName = "<stdin>";

// Message boxes become lines on stderr; the runner has no views.
class TConsoleFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string& text) override { Print(text, !quietMessages_); }
  void ShowError(const std::string& text) override { Print(text, true); }
  // With JSON diagnostics the load's message travels in their objects.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // --quiet, once the load is done: the run's messages ("End of Program")
  // are dropped, its errors still told.
  void SetQuietMessages(bool quiet) { quietMessages_ = quiet; }

 private:
  void Print(const std::string& text, bool shown) const {
    if (shown && !quiet_) fmt::print(stderr, "{}\n", EscapeControls(text, true));
  }
  bool quiet_ = false;
  bool quietMessages_ = false;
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
  std::ostream& Ostream() { return file_.Ostream(); }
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
  for (int row = 1; row <= lastRow && row <= code.BodyRows(); ++row) {
    out.Write(fmt::format("{}\t{}\t{}\n", code.Cell(TCodeView::kColumnPC, row),
                          code.Cell(TCodeView::kColumnUpper, row), code.Cell(TCodeView::kColumnLower, row)));
  }
}

// The load's errors and warnings, named by the program's name; a file that
// cannot be opened is told by the message already.
TProblems LoadProblems(const TSession& session, const std::string& name) {
  TProblems problems;
  for (const TProblem& problem : session.LoadDetail().Problems) {
    if (problem.Kind == TProblemKind::CannotOpen) continue;
    problems.push_back(problem);
    problems.back().File = name;
  }
  return problems;
}

// Where a problem with a line is (a bad line of a memory image), in the
// form editors jump to, with its cause.
void SayWhere(const TProblem& problem) {
  if (problem.Line <= 0) return;
  Say(fmt::format("{}:{}: {}", EscapeControls(problem.File), problem.Line, EscapeControls(problem.Cause)));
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
}

std::string StatusOfSteps(TSession& session, int64_t steps) {
  const TStepResult result = session.Steps(static_cast<uint64_t>(steps));
  if (result.Outcome == TStepOutcome::Error) return "error";
  if (result.Outcome == TStepOutcome::EndOfProgram) return "end";
  return "steps";
}

// A condition that cannot be evaluated is told on standard error: which
// one, where, and why.
std::string StatusOfRun(TSession& session, uint64_t maxSteps) {
  TRunControl control;
  control.MaxSteps = maxSteps;
  const TRunResult result = session.Run(control);
  if (result.Reason == TRunOutcome::ConditionError) Say(EscapeControls(result.Problem.Text));
  return StopReasonName(result.Reason);
}

struct TRunInfo {
  std::string Definitions;
  std::string Program;
};

nlohmann::ordered_json Header(const TRunInfo& info, const std::string& status) {
  nlohmann::ordered_json out = StateHeader(status);
  out["definitions"] = ValidUtf8(info.Definitions);
  out["program"] = ValidUtf8(info.Program);
  return out;
}

// A load that failed still leaves a state a script can read: the message,
// and the problem that made it fail with its place.
int LoadFailed(TOutput& json, const TRunInfo& info, const std::string& message, const TProblems& problems,
               std::string_view sourceText) {
  if (!json.Wanted()) return kExitLoadFailed;
  nlohmann::ordered_json out = Header(info, "load-error");
  out["error"] = ValidUtf8(message);
  for (const TProblem& problem : problems) {
    if (!problem.IsError()) continue;
    out["problem"] = DiagnosticJson(problem, LineOfText(sourceText, problem.Line));
    break;
  }
  const bool written = json.Open() && json.Write(StateText(out)) && json.Commit();
  return written ? kExitLoadFailed : kExitWriteFailed;
}

// One invocation of "run": the session, its outputs and the steps from the
// load to the last write.
class TRunnerJob {
 public:
  TRunnerJob(const TRunOptions& options, std::string defsPath)
      : options_(options),
        fromStandardInput_(options.Program == kStandardStream),
        info_{std::move(defsPath), fromStandardInput_ ? kStandardInputName : options.Program},
        logOut_("debug log", options.Log ? std::string(kStandardStream) : options.LogFile),
        jsonOut_("state", options.Json),
        profileOut_("profile", options.Profile),
        traceOut_("trace", options.Trace),
        stallSourcesOut_("stall sources", options.StallSources),
        bottlenecksOut_("bottlenecks", options.Bottlenecks),
        listingOut_("listing", options.Listing ? std::string(kStandardStream) : std::string()) {
    ResetMachine(*machine_);
  }

  int Run() {
    std::string programText;
    if (std::string reason; fromStandardInput_ && !ReadStandardInput(programText, reason)) {
      const std::string message = "cannot read the program from standard input: " + reason;
      Say(message);
      return LoadFailed(jsonOut_, info_, message, {}, {});
    }
    programText_ = programText;
    // The log takes the start-up lines: its stream is opened first, but a
    // file is only replaced when the run is over.
    if (logOut_.Wanted() && !logOut_.Open()) return kExitWriteFailed;
    TStreamLog streamLog(logOut_.Wanted() ? logOut_.Stream() : stdout, pool_);
    TLogSink& log = logOut_.Wanted() ? static_cast<TLogSink&>(streamLog) : static_cast<TLogSink&>(nullLog_);
    TSession session(*machine_, log, frontEnd_, pool_);
    streamLog_ = &streamLog;
    session_ = &session;
    if (const auto failed = Load(std::move(programText))) return *failed;
    if (options_.Listing) return WriteListing();
    return RunAndWrite();
  }

 private:
  // The file is closed here: the log lets go of it first.
  bool FinishLog() {
    streamLog_->Detach();
    return !logOut_.Wanted() || logOut_.Commit();
  }

  // Definitions, program, memory image and breakpoints; the exit status
  // when the job ends here.
  std::optional<int> Load(std::string programText) {
    // A definitions file the user named must be there: going on without it
    // would only end in "unknown mnemonic" errors.
    if (const std::string reason = options_.Defs.empty() ? std::string() : WhyUnreadable(options_.Defs);
        !reason.empty()) {
      const std::string message = fmt::format("definitions file \"{}\": {}", options_.Defs, reason);
      Say(EscapeControls(message));
      return LoadFailedStatus(message);
    }
    session_->Startup(info_.Definitions);
    WarnAboutDefinitions(*session_, info_.Definitions);
    TDiagnosticsPrinter diagnostics(options_.Language.Diagnostics, stderr);
    frontEnd_.SetQuiet(diagnostics.Json());
    const std::string sourceText = fromStandardInput_ ? programText : std::string();
    const TCommandResult loaded = fromStandardInput_
                                      ? session_->LoadText(info_.Program, std::move(programText))
                                      : session_->Load(options_.Program);
    frontEnd_.SetQuiet(false);
    problems_ = LoadProblems(*session_, info_.Program);
    if (!problems_.empty()) {
      if (!fromStandardInput_) ReadSourceText(options_.Program, sourceText_);
      if (fromStandardInput_) sourceText_ = sourceText;
      diagnostics.Print(problems_, sourceText_);
    }
    if (!loaded.Ok) return LoadFailedStatus(loaded.Problem.Text);
    WarnAboutProgram(*machine_, info_.Program);
    // The image goes in after the load, whose reset clears memory.
    if (!options_.Memory.empty()) {
      const TCommandResult image = session_->LoadMemoryImage(options_.Memory);
      if (!image.Ok) {
        SayWhere(image.Problem);
        return LoadFailedStatus(image.Problem.Text);
      }
    }
    if (!SetStopRules()) {
      FinishLog();
      return kExitUsage;
    }
    return std::nullopt;
  }

  // --break LINE[:CONDITION] and --watch TARGET[:CONDITION].
  bool SetStopRules() {
    for (std::size_t i = 0; i < options_.Breaks.size(); ++i) {
      const int64_t line = options_.Breaks[i];
      if (line >= machine_->LineCount) {
        Say(fmt::format("--break {}: the program has lines 0 to {}", line, machine_->LineCount - 1));
        return false;
      }
      session_->SetBreakpoint(static_cast<int>(line), true);
      const std::string& condition = options_.BreakConditions[i];
      std::string error;
      if (!condition.empty() &&
          !session_->StopRules().SetLineRule(static_cast<int>(line), {condition, "", ""}, error)) {
        Say(fmt::format("--break {}:{}: {}", line, EscapeControls(condition), error));
        return false;
      }
    }
    for (const std::string& text : options_.Watches) {
      const std::size_t colon = text.find(':');
      const std::string condition = colon == std::string::npos ? std::string() : text.substr(colon + 1);
      std::string error;
      if (session_->StopRules().AddWatch({text.substr(0, colon), condition}, error) < 0) {
        Say(fmt::format("--watch {}: {}", EscapeControls(text), error));
        return false;
      }
    }
    return true;
  }

  int LoadFailedStatus(const std::string& message) {
    const int status = LoadFailed(jsonOut_, info_, message, problems_, sourceText_);
    return FinishLog() ? status : kExitWriteFailed;
  }

  int WriteListing() {
    if (!FinishLog() || !listingOut_.Open()) return kExitWriteFailed;
    PrintListing(*session_, listingOut_);
    return listingOut_.Commit() ? kExitOk : kExitWriteFailed;
  }

  int RunAndWrite() {
    frontEnd_.SetQuietMessages(options_.Quiet);
    if (traceOut_.Wanted() && !traceOut_.Open()) return kExitWriteFailed;
    // The same profile as the window's Profile tab: counted as events arrive.
    TProfileListener profile;
    const bool tuning = stallSourcesOut_.Wanted() || bottlenecksOut_.Wanted();
    if (profileOut_.Wanted() || tuning) session_->AddListener(&profile);
    TStallSourceListener stallSources;
    if (tuning) session_->AddListener(&stallSources);
    TTraceWriter trace(traceOut_.Ostream());
    if (traceOut_.Wanted()) session_->AddListener(&trace);

    // Without an output a person reads what the run did: the summary.
    std::unique_ptr<TVisibleState> before;
    if (!options_.Quiet && !AnyOutput(options_))
      before = std::make_unique<TVisibleState>(TVisibleState::Of(*machine_));
    const uint64_t stepsBefore = session_->StepsTaken();

    const std::string status = options_.Steps ? StatusOfSteps(*session_, *options_.Steps)
                                              : StatusOfRun(*session_, options_.MaxSteps);
    bool written = FinishLog();
    if (before)
      written = WriteSummary(status, session_->CycleTotal(), session_->StepsTaken() - stepsBefore, *before) &&
                written;
    if (traceOut_.Wanted()) written = traceOut_.Commit() && written;
    if (profileOut_.Wanted()) written = WriteProfile(profile.Profile()) && written;
    if (stallSourcesOut_.Wanted())
      written = WriteWhole(stallSourcesOut_, stallSources.Sources().Csv()) && written;
    if (bottlenecksOut_.Wanted()) {
      const auto loops =
          FindBottlenecks(*machine_, profile.Profile(), stallSources.Sources(), stallSources.BackEdges());
      written = WriteWhole(bottlenecksOut_, BottlenecksText(loops, *machine_) + WhatIfTexts()) && written;
    }
    if (jsonOut_.Wanted()) written = WriteState(status, session_->CycleTotal()) && written;
    if (!written) return kExitWriteFailed;
    return status == "error" || status == "condition-error" ? kExitRunError : kExitOk;
  }

  bool WriteSummary(const std::string& status, uint64_t cycleTotal, uint64_t steps,
                    const TVisibleState& before) {
    const bool failed = status == "error";
    // After an error the current line is the one that failed.
    const TRunSummary run{
        info_.Program, status, machine_->CurrentLine, failed ? session_->LastError() : std::string(),
        cycleTotal,    steps};
    TOutput summary("summary", kStandardStream);
    return summary.Open() && summary.Write(SummaryText(run, before, TVisibleState::Of(*machine_))) &&
           summary.Commit();
  }

  bool WriteProfile(const TProfile& profile) {
    TSession& session = *session_;
    const std::string csv = profile.Csv([&session](int line, int unit) {
      TCodeView& code = session.Code();
      return code.Cell(TCodeView::kColumnUpper + unit, code.RowOfLine(session.Machine(), line));
    });
    return profileOut_.Open() && profileOut_.Write(csv) && profileOut_.Commit();
  }

  // --what-if: the program run again on a copy with each change.
  std::string WhatIfTexts() {
    if (options_.WhatIf.empty()) return {};
    std::string source = programText_;
    if (!fromStandardInput_) {
      std::ifstream file(options_.Program, std::ios::binary);
      source.assign(std::istreambuf_iterator<char>(file), {});
    }
    TTuningRun before;
    RunForTuning(source, machine_->InstrDefs, options_.MaxSteps, std::nullopt, before);
    std::string text;
    for (const std::string& wanted : options_.WhatIf) {
      std::string error;
      const auto change = ParseTimingChange(wanted, error);
      if (!change) {
        text += fmt::format("what if {}: {}\n", wanted, error);
        continue;
      }
      TTuningRun after;
      RunForTuning(source, machine_->InstrDefs, options_.MaxSteps, change, after);
      text += WhatIfText(before, after, *change);
    }
    return text;
  }

  static bool WriteWhole(TOutput& out, const std::string& text) {
    return out.Open() && out.Write(text) && out.Commit();
  }

  bool WriteState(const std::string& status, uint64_t cycleTotal) {
    nlohmann::ordered_json state = Header(info_, status);
    const TProblem& condition = session_->ConditionProblem();
    const bool conditionFailed = status == "condition-error";
    AddMachineState(state, *machine_,
                    status == "error" ? session_->LastError()
                    : conditionFailed ? condition.Text
                                      : std::string(),
                    cycleTotal);
    if (conditionFailed) state["problem"] = ConditionJson(condition);
    return jsonOut_.Open() && jsonOut_.Write(StateText(state)) && jsonOut_.Commit();
  }

  const TRunOptions& options_;
  const bool fromStandardInput_;
  const TRunInfo info_;
  TOutput logOut_;
  TOutput jsonOut_;
  TOutput profileOut_;
  TOutput traceOut_;
  std::string programText_;  // a program read from standard input
  TOutput stallSourcesOut_;
  TOutput bottlenecksOut_;
  TOutput listingOut_;
  std::unique_ptr<TMachine> machine_ = std::make_unique<TMachine>();
  TTextPool pool_;
  TNullLog nullLog_;
  TConsoleFrontEnd frontEnd_;
  TProblems problems_;               // the load's, named by the program
  std::string sourceText_;           // the program's text, read when a problem quotes it
  TStreamLog* streamLog_ = nullptr;  // both live in Run()
  TSession* session_ = nullptr;
};

int RunProgram(TRunOptions options) {
  std::string defsPath = options.Defs.empty() ? FindDataFile("instructions.txt") : options.Defs;
  if (const std::string problem = CheckOutputs(options, defsPath); !problem.empty()) {
    Say(problem);
    return kExitUsage;
  }
  NameStandardOutput(options);
  TRunnerJob job(options, std::move(defsPath));
  return job.Run();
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
  // Every signal that ends the process by default, faults included (an
  // unnamed temporary file needs no help; a named one does).
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGABRT,
                           SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGVTALRM, SIGPROF})
    std::signal(signal, zarvik::OnTerminatingSignal);
  // Past a file-size limit a write fails (and is told) instead of ending the process.
  std::signal(SIGXFSZ, SIG_IGN);

  zarvik::TRunOptions options;
  if (const auto status = zarvik::ParseCommandLine(argc, argv, options)) return *status;
  if (options.Dap)
    return options.DapPort != 0 ? zarvik::dap::ServeTcp(options.DapPort) : zarvik::dap::Serve(0, 1);
  if (options.Schedule) return zarvik::ScheduleProgram(options);
  if (options.Language.Check) return zarvik::RunCheck(options.Language);
  if (options.Language.Lsp) {
    const std::string defs =
        options.Language.Defs.empty() ? zarvik::FindDataFile("instructions.txt") : options.Language.Defs;
    return zarvik::lsp::Serve(0, 1, defs);
  }
  return zarvik::RunProgram(options);
}
