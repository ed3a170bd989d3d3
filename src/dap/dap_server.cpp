#include "dap/dap_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/run_error.h"
#include "dap/dap_arguments.h"
#include "dap/dap_memory.h"
#include "dap/dap_transport.h"
#include "dap/dap_values.h"
#include "debugger/command_gate.h"
#include "debugger/data_files.h"
#include "debugger/expression.h"
#include "debugger/session.h"
#include "present/debug_log.h"
#include "present/source_lines.h"

namespace zarvik::dap {

namespace {

using nlohmann::json;
using TClock = std::chrono::steady_clock;

// The debug log's lines, gathered and sent as output events in order. A run
// with the log makes lines far faster than a client reads them: what is
// gathered goes out whenever it reaches a size that a client parses at
// once, so the run keeps the client's pace and a pause is answered within
// the poll's interval.
class TOutputLog : public TLogSink {
 public:
  TOutputLog(const TTextPool& pool, bool enabled) : pool_(pool), enabled_(enabled) {}
  void AppendLog(std::string_view text) override { Line(text); }
  void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) {
    Line(FormatExecuting(line, unit, pool_.Text(textId)));
  }
  void AppendResult(int32_t code) { Line(FormatResult(code)); }
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) override {
    Line(FormatCompleted(line, pool_.Text(upperId), pool_.Text(lowerId)));
  }
  void AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) override {
    AppendExecuting(line, unit, textId);
    AppendResult(code);
  }
  // Read by the session when it is made: a launch makes a session for the
  // log's state it asks for.
  bool Enabled() const override { return enabled_; }
  // Takes what was gathered.
  std::string Take() { return std::exchange(pending_, {}); }
  // Called when what is gathered should go out now.
  void OnFull(std::function<void()> full) { full_ = std::move(full); }

 private:
  static constexpr std::size_t kSendBytes = 64 * 1024;
  void Line(std::string_view text) {
    pending_ += text;
    pending_ += '\n';
    if (pending_.size() >= kSendBytes && full_) full_();
  }
  const TTextPool& pool_;
  std::string pending_;
  bool enabled_;
  std::function<void()> full_;
};

class TServer;

// Messages go to the output; during a run the client's requests are looked
// at between steps so that a pause is answered at once.
class TAdapterFrontEnd : public TFrontEnd {
 public:
  explicit TAdapterFrontEnd(TServer& server) : server_(server) {}
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;

 private:
  TServer& server_;
};

// One launched program: the machine, the log in the state the launch asked
// for, and the session over them. A launch or restart makes a new one.
struct TProgram {
  TProgram(TFrontEnd& frontEnd, bool logWanted)
      : log(pool, logWanted), session(*machine, log, frontEnd, pool) {
    ResetMachine(*machine);
    session.Reverse().SetRunHistory(true);
  }
  std::unique_ptr<TMachine> machine = std::make_unique<TMachine>();
  TTextPool pool;
  TOutputLog log;
  TSession session;
};

struct TLaunchArgs {
  std::string Program;  // absolute
  std::string Definitions;
  std::string Memory;
  bool StopOnEntry = false;
  bool Log = true;
};

// A path from the client, made absolute against the adapter's directory, so
// that the editor finds the source it names.
std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

TLaunchArgs ReadLaunchArgs(const json& args) {
  if (!args.is_object()) throw TRequestError{"the launch arguments must be an object", true};
  TLaunchArgs launch;
  launch.Program = AbsolutePath(RequireString(args, "program"));
  launch.Definitions = AbsolutePath(GetString(args, "definitions"));
  launch.Memory = AbsolutePath(GetString(args, "memory"));
  launch.StopOnEntry = GetBool(args, "stopOnEntry", false);
  launch.Log = GetBool(args, "log", true);
  return launch;
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

enum TScope {
  kScopeVF = 1,
  kScopeVI,
  kScopeSpecial,
  kScopeFlags,
  kScopeTiming,
  kScopeMemory,
  kScopeRegister = 100,      // + register slot: its lanes and timing
  kScopeMemoryLanes = 1000,  // + quadword address: its four words
};
constexpr const char* kLaneNames[] = {"x", "y", "z", "w"};

// The exception filters: which run-time errors stop the program in the
// debugger. An error whose filter is off ends the session as an uncaught
// error ends a program.
struct TExceptionFilter {
  const char* Id;
  const char* Label;
  const char* Description;
};
constexpr TExceptionFilter kFilters[] = {
    {"float", "Floating-point errors", "Stop on an overflow, an invalid operation or a division by zero"},
    {"memory", "Memory access outside 0..999", "Stop on a load or store outside the data memory"},
};

bool IsFloatError(const std::string& text) {
  return text == kOverflowText || text == kInvalidText || text == kDivisionByZeroText;
}

struct TBreakpoint {
  int Id = 0;
  int SourceLine = 0;  // 0-based text line the client asked for
  TLineRuleSpec Rule;
  bool Verified = false;
  int Line = 0;  // 0-based text line it stands on (moved to an instruction line)
  int ProgramLine = -1;
  std::string Message;
};

struct TDataBreakpoint {
  int Id = 0;
  TWatchSpec Spec;
  std::string HitCondition;
  bool Verified = false;
  std::string Message;
};

// How often a run looks at the client's requests: a pause is answered well
// within a frame of the editor.
constexpr std::chrono::milliseconds kPollInterval{10};

// What a request may do while a run goes on.
enum class TDuringRun {
  Answer,  // served at once, between two steps (reads, breakpoints)
  Stop,    // stops the run, answered at once (pause, cancel)
  Wait,    // stops the run, answered when it has stopped (disconnect, terminate)
  Later,   // answered when the run has stopped, in order
};

class TServer {
 public:
  explicit TServer(TTransport& transport) : transport_(transport), frontEnd_(*this) {}

  int Run() {
    while (!disconnected_ && !clientGone_) {
      TIncoming incoming = transport_.Next();
      if (incoming.Closed) break;
      Handle(incoming);
    }
    return 0;
  }

  // The front end's hook.
  void Message(const std::string& text) { messages_ += text + "\n"; }

 private:
  // ------------------------------------------------------------ messages
  // What makes a message no request to serve, or empty text.
  static std::string RequestProblem(const json& message) {
    if (!message.is_object()) return "not a JSON object";
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string() || *type != "request") return "not a request";
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return "a request needs a command";
    const auto seq = message.find("seq");
    if (seq == message.end() || !seq->is_number_integer()) return "a request needs a seq number";
    return {};
  }

  static std::string CommandOf(const TIncoming& incoming) {
    if (!incoming.Problem.empty() || !RequestProblem(incoming.Message).empty()) return {};
    return incoming.Message["command"].get<std::string>();
  }

  void Send(json message) {
    message["seq"] = ++seq_;
    transport_.Send(message);
  }

  void Respond(const json& request, json body) {
    json response = {{"type", "response"},
                     {"request_seq", request.value("seq", 0)},
                     {"success", true},
                     {"command", request.value("command", std::string())}};
    if (!body.is_null()) response["body"] = std::move(body);
    Send(std::move(response));
  }

  void RespondError(const json& request, const TRequestError& error) {
    int64_t requestSeq = 0;
    std::string command;
    if (request.is_object()) {
      const auto seq = request.find("seq");
      if (seq != request.end() && seq->is_number_integer()) requestSeq = seq->get<int64_t>();
      const auto name = request.find("command");
      if (name != request.end() && name->is_string()) command = name->get<std::string>();
    }
    Send({{"type", "response"},
          {"request_seq", requestSeq},
          {"success", false},
          {"command", command},
          {"message", error.Message},
          {"body", {{"error", {{"id", 1}, {"format", error.Message}, {"showUser", error.ShowUser}}}}}});
  }

  void Event(const std::string& name, json body = nullptr) {
    json event = {{"type", "event"}, {"event", name}};
    if (!body.is_null()) event["body"] = std::move(body);
    Send(std::move(event));
  }

  // The log of `program` and the messages, in the order they came.
  void SendOutput(TProgram* program) {
    std::string text = program ? program->log.Take() : std::string();
    if (!messages_.empty()) text += std::exchange(messages_, {});
    if (!text.empty()) Event("output", {{"category", "console"}, {"output", text}});
  }
  void SendOutput() { SendOutput(program_.get()); }
  void SendError(const std::string& text) {
    Event("output", {{"category", "stderr"}, {"output", text + "\n"}});
  }

  // `text` says more of the stop; `description` is the stop as the editor
  // shows it (the text when empty).
  void Stopped(const std::string& reason, const std::string& text = {}, const std::vector<int>& hitIds = {},
               const std::string& description = {}) {
    SendOutput();
    EndProgress();
    json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (!text.empty()) body["text"] = text;
    if (!description.empty() || !text.empty()) body["description"] = description.empty() ? text : description;
    if (!hitIds.empty()) body["hitBreakpointIds"] = hitIds;
    Event("stopped", std::move(body));
  }

  void Handle(const TIncoming& incoming) {
    Serve(incoming);
    // Requests that came during a run are answered now, in order.
    while (!deferred_.empty() && !disconnected_) {
      TIncoming next = std::move(deferred_.front());
      deferred_.erase(deferred_.begin());
      Serve(next);
    }
  }

  void Serve(const TIncoming& incoming) {
    if (!incoming.Problem.empty()) {
      RespondError(json::object(), {incoming.Problem});
      return;
    }
    const json& request = incoming.Message;
    try {
      const std::string problem = RequestProblem(request);
      if (!problem.empty()) throw TRequestError{problem};
      Dispatch(request["command"].get<std::string>(), request);
    } catch (const TRequestError& error) {
      RespondError(request, error);
    } catch (const std::exception& error) {
      RespondError(request, {error.what()});
    }
  }

  using THandler = void (TServer::*)(const json& request);
  struct TRoute {
    THandler Handler;
    bool NeedsProgram;
    TDuringRun DuringRun;
    // Answered during a search back too: reads nothing of the machine,
    // which a search leaves in replayed states.
    bool AnswersDuringSearch = false;
  };
  static const std::map<std::string, TRoute>& Routes() {
    using enum TDuringRun;
    static const std::map<std::string, TRoute> kRoutes = {
        {"initialize", {&TServer::Initialize, false, Later}},
        {"launch", {&TServer::Launch, false, Later}},
        {"configurationDone", {&TServer::ConfigurationDone, false, Later}},
        {"setBreakpoints", {&TServer::SetBreakpoints, false, Answer}},
        {"breakpointLocations", {&TServer::BreakpointLocations, false, Answer, true}},
        {"setExceptionBreakpoints", {&TServer::SetExceptionBreakpoints, false, Answer}},
        {"setDataBreakpoints", {&TServer::SetDataBreakpoints, false, Answer}},
        {"dataBreakpointInfo", {&TServer::DataBreakpointInfo, false, Answer, true}},
        {"threads", {&TServer::Threads, false, Answer, true}},
        {"loadedSources", {&TServer::LoadedSources, false, Answer, true}},
        {"continue", {&TServer::Continue, true, Later}},
        {"next", {&TServer::Next, true, Later}},
        {"stepIn", {&TServer::Next, true, Later}},
        {"stepOut", {&TServer::Next, true, Later}},
        {"stepBack", {&TServer::StepBack, true, Later}},
        {"reverseContinue", {&TServer::ReverseContinue, true, Later}},
        {"whoWrote", {&TServer::WhoWrote, true, Later}},
        {"pause", {&TServer::Pause, true, Stop}},
        {"cancel", {&TServer::Cancel, false, Stop}},
        {"restart", {&TServer::Restart, true, Wait}},
        {"terminate", {&TServer::Terminate, false, Wait}},
        {"disconnect", {&TServer::Disconnect, false, Wait}},
        {"stackTrace", {&TServer::StackTrace, true, Answer}},
        {"scopes", {&TServer::Scopes, true, Answer}},
        {"variables", {&TServer::Variables, true, Answer}},
        {"setVariable", {&TServer::SetVariable, true, Later}},
        {"setExpression", {&TServer::SetExpression, true, Later}},
        {"evaluate", {&TServer::Evaluate, true, Answer}},
        {"readMemory", {&TServer::ReadMemory, true, Answer}},
        {"writeMemory", {&TServer::WriteMemory, true, Later}},
        {"exceptionInfo", {&TServer::ExceptionInfo, true, Answer}},
    };
    return kRoutes;
  }

  // A request that may be answered during a run reads (or sets a
  // breakpoint) at the run's poll, a safe point of the gate; the others are
  // commands of their own, which only come when no run goes on.
  void Dispatch(const std::string& command, const json& request) {
    const auto found = Routes().find(command);
    if (found == Routes().end()) throw TRequestError{"unknown request \"" + command + "\""};
    const TRoute& route = found->second;
    if (route.NeedsProgram && !program_) throw TRequestError{"\"" + command + "\" needs a launched program"};
    if (route.DuringRun == TDuringRun::Answer || route.DuringRun == TDuringRun::Stop) {
      const TCommandGate::TRead read(gate_, TCommandGate::TReadMode::AtSafePoint);
      if (!read.Admitted()) throw TRequestError{read.Problem().Cause};
      (this->*route.Handler)(request);
      return;
    }
    const TCommandGate::TCommand run(gate_, command);
    if (!run.Admitted()) throw TRequestError{run.Problem().Cause};
    (this->*route.Handler)(request);
  }

  // ------------------------------------------------------------ a run's polls
  // Between two steps of a run: the client's requests are looked at, those
  // that only read are answered from the machine as it stands between the
  // steps, a pause stops the run, and a client that went away ends it.
  void PollDuringRun() {
    gate_.SafePoint();
    SendOutput();
    if (PollClient()) ReportProgress("Running", ProgressText());
  }

  // Between two steps that a search back runs again: the machine is in a
  // replayed state, so only what does not read it is answered at once; the
  // rest waits for the search's end.
  void PollDuringSearch(const TReverseProgress& progress) {
    if (!PollClient()) return;
    const int percent =
        progress.Total == 0
            ? 0
            : static_cast<int>(std::min<uint64_t>(progress.Searched * 100 / progress.Total, 100));
    ReportProgress(
        "Searching back",
        std::to_string(progress.Searched) + " of " + std::to_string(progress.Total) + " steps run again",
        percent);
  }

  // The client's requests that came meanwhile, each answered, deferred or
  // stopping what goes on; false when the client is gone.
  bool PollClient() {
    if (transport_.ClientGone()) {
      clientGone_ = true;
      stop_.store(true, std::memory_order_relaxed);
      return false;
    }
    while (auto incoming = transport_.Poll()) {
      const std::string command = CommandOf(*incoming);
      const auto found = Routes().find(command);
      TDuringRun what = found == Routes().end() || !incoming->Problem.empty() ? TDuringRun::Answer
                                                                              : found->second.DuringRun;
      if (what == TDuringRun::Answer && activity_ == TActivity::Searching && found != Routes().end() &&
          !found->second.AnswersDuringSearch) {
        what = TDuringRun::Later;
      }
      switch (what) {
        case TDuringRun::Answer:
        case TDuringRun::Stop: Serve(*incoming); break;
        case TDuringRun::Wait:
          StopRun();
          deferred_.push_back(std::move(*incoming));
          break;
        case TDuringRun::Later: deferred_.push_back(std::move(*incoming)); break;
      }
    }
    return true;
  }

  void StopRun() {
    if (activity_ != TActivity::Idle) stop_.store(true, std::memory_order_relaxed);
  }

  // A run or a search back longer than half a second shows its progress,
  // which the user may cancel.
  void ReportProgress(const char* title, const std::string& message, int percent = -1) {
    if (!client_.Progress || activity_ == TActivity::Idle) return;
    const auto now = TClock::now();
    json body = {{"message", message}};
    if (percent >= 0) body["percentage"] = percent;
    if (!progressOpen_) {
      if (now - activityStarted_ < std::chrono::milliseconds(500)) return;
      progressOpen_ = true;
      progressId_ =
          (activity_ == TActivity::Searching ? "search-" : "run-") + std::to_string(++progressCount_);
      progressShown_ = now;
      body["progressId"] = progressId_;
      body["title"] = title;
      body["cancellable"] = true;
      Event("progressStart", std::move(body));
      return;
    }
    if (now - progressShown_ < std::chrono::milliseconds(500)) return;
    progressShown_ = now;
    body["progressId"] = progressId_;
    Event("progressUpdate", std::move(body));
  }

  std::string ProgressText() const {
    return "cycle " + std::to_string(program_->session.CycleTotal()) + ", line " +
           std::to_string(CurrentSourceLine() + lineBase_);
  }

  void EndProgress() {
    if (!progressOpen_) return;
    progressOpen_ = false;
    Event("progressEnd", {{"progressId", progressId_}});
  }

  // ------------------------------------------------------------ start-up
  void Initialize(const json& request) {
    if (initialized_) throw TRequestError{"the adapter is initialized already"};
    const json& args = Arguments(request);
    client_.Progress = GetBool(args, "supportsProgressReporting", false);
    client_.Invalidated = GetBool(args, "supportsInvalidatedEvent", false);
    client_.Memory = GetBool(args, "supportsMemoryEvent", false);
    lineBase_ = GetBool(args, "linesStartAt1", true) ? 1 : 0;
    initialized_ = true;
    json filters = json::array();
    for (const TExceptionFilter& filter : kFilters) {
      filters.push_back({{"filter", filter.Id},
                         {"label", filter.Label},
                         {"description", filter.Description},
                         {"default", true}});
    }
    Respond(request, {{"supportsConfigurationDoneRequest", true},
                      {"supportsConditionalBreakpoints", true},
                      {"supportsHitConditionalBreakpoints", true},
                      {"supportsLogPoints", true},
                      {"supportsDataBreakpoints", true},
                      {"supportsBreakpointLocationsRequest", true},
                      {"supportsStepBack", true},
                      {"supportsRestartRequest", true},
                      {"supportsTerminateRequest", true},
                      {"supportsSetVariable", true},
                      {"supportsSetExpression", true},
                      {"supportsEvaluateForHovers", true},
                      {"supportsValueFormattingOptions", true},
                      {"supportsReadMemoryRequest", true},
                      {"supportsWriteMemoryRequest", true},
                      {"supportsExceptionInfoRequest", true},
                      {"supportsLoadedSourcesRequest", true},
                      {"supportsCancelRequest", true},
                      {"exceptionBreakpointFilters", filters},
                      {"supportsSingleThreadExecutionRequests", false}});
    Event("initialized");
  }

  // A session for `args` with its program and memory image loaded, or an
  // error the user is shown, naming the file, the line, the column and the
  // cause.
  std::unique_ptr<TProgram> LoadProgram(const TLaunchArgs& args) {
    auto program = std::make_unique<TProgram>(frontEnd_, args.Log);
    program->log.OnFull([this, log = program.get()] { SendOutput(log); });
    TSession& session = program->session;
    const std::string defsPath =
        args.Definitions.empty() ? FindDataFile("instructions.txt") : args.Definitions;
    session.Startup(defsPath);
    if (session.DefinitionsResult() == 0) {
      Message("warning: definitions file \"" + defsPath + "\": " + session.DefinitionsProblem());
    }
    if (const TCommandResult loaded = session.Load(args.Program); !loaded) {
      FailLoad(*program, PlaceText(ProgramProblem(session, loaded.Problem)));
    }
    if (args.Memory.empty()) return program;
    if (const TCommandResult image = session.LoadMemoryImage(args.Memory); !image) {
      FailLoad(*program, PlaceText(image.Problem));
    }
    return program;
  }

  // The load's output goes first (the log's lines of the failed load), then
  // the problem, which the editor shows.
  [[noreturn]] void FailLoad(TProgram& program, const std::string& problem) {
    messages_.clear();  // the message-box text; the problem says it with its place
    SendOutput(&program);
    SendError(problem);
    throw TRequestError{problem, true};
  }

  // A program that did not load: a syntax error is placed by the loader's
  // first error, whose line is the file's own and which has its column.
  static TProblem ProgramProblem(const TSession& session, TProblem problem) {
    if (problem.Kind != TProblemKind::Syntax) return problem;
    for (const TProblem& found : session.LoadDetail().Problems) {
      if (!found.IsError()) continue;
      problem.Line = found.Line;
      problem.Column = found.Column;
      if (!found.Cause.empty()) problem.Cause = found.Cause;
      break;
    }
    return problem;
  }

  // "FILE:LINE:COLUMN: CAUSE", each place as far as the problem knows it.
  static std::string PlaceText(const TProblem& problem) {
    std::string text = problem.File.empty() ? std::string("the program") : problem.File;
    if (problem.Line > 0) {
      text += ":" + std::to_string(problem.Line);
      if (problem.Column > 0) text += ":" + std::to_string(problem.Column);
    }
    std::string cause = problem.Cause.empty() ? problem.Text : problem.Cause;
    if (problem.Kind == TProblemKind::CannotOpen) cause = "Cannot open the file: " + cause;
    return text + ": " + (cause.empty() ? std::string("does not load") : cause);
  }

  void Launch(const json& request) {
    if (program_) throw TRequestError{"a program is launched already"};
    TLaunchArgs args = ReadLaunchArgs(Arguments(request));
    program_ = LoadProgram(args);
    args_ = std::move(args);
    ReadLineMap();
    SendOutput();
    ApplyBreakpoints(true);
    ApplyDataBreakpoints(true);
    Respond(request, nullptr);
    if (configured_) Start();
  }

  void ConfigurationDone(const json& request) {
    Respond(request, nullptr);
    configured_ = true;
    if (program_) Start();
  }

  void Start() {
    if (started_) return;
    started_ = true;
    Begin();
  }

  // The program's first stop: on entry, or at its first breakpoint (the
  // first line's own included).
  void Begin() {
    if (args_.StopOnEntry) {
      Stopped("entry");
    } else {
      RunForward(false);
    }
  }

  void ReadLineMap() {
    std::ifstream in(args_.Program, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    lines_ = MapSourceLines(text.str());
  }

  TMachine& Machine() { return *program_->machine; }
  const TMachine& Machine() const { return *program_->machine; }
  TSession& Session() { return program_->session; }
  const TSession& Session() const { return program_->session; }

  // ------------------------------------------------------------ breakpoints
  // Breakpoints are kept by source file, from before the launch on; those of
  // the program being debugged go into the machine.
  static std::string SourceKey(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
  }

  bool IsProgram(const std::string& path) const {
    return program_ && !path.empty() && SourceKey(path) == SourceKey(args_.Program);
  }

  json BreakpointJson(const TBreakpoint& breakpoint) const {
    json item = {
        {"id", breakpoint.Id}, {"verified", breakpoint.Verified}, {"line", breakpoint.Line + lineBase_}};
    if (!breakpoint.Message.empty()) item["message"] = breakpoint.Message;
    return item;
  }

  json SourceJson() const { return {{"name", FileName(args_.Program)}, {"path", args_.Program}}; }

  void SetBreakpoints(const json& request) {
    const json& args = Arguments(request);
    const std::string sourcePath = GetString(GetObject(args, "source"), "path");
    const json list = GetArray(args, "breakpoints");
    std::vector<TBreakpoint> breakpoints;
    for (const json& item : list) {
      if (!item.is_object()) throw TRequestError{"a breakpoint must be an object"};
      TBreakpoint breakpoint;
      breakpoint.SourceLine = RequireInt(item, "line", lineBase_, kMaxSourceLine) - lineBase_;
      breakpoint.Line = breakpoint.SourceLine;
      breakpoint.Rule.Condition = GetString(item, "condition");
      breakpoint.Rule.HitCondition = GetString(item, "hitCondition");
      breakpoint.Rule.LogMessage = GetString(item, "logMessage");
      breakpoints.push_back(std::move(breakpoint));
    }
    for (TBreakpoint& breakpoint : breakpoints) breakpoint.Id = nextBreakpointId_++;
    const std::string key = SourceKey(sourcePath);
    breakpoints_[key] = std::move(breakpoints);
    if (IsProgram(sourcePath)) ApplyBreakpoints(false);
    json out = json::array();
    for (TBreakpoint& breakpoint : breakpoints_[key]) {
      if (!program_) {
        breakpoint.Message = "not verified before the program is launched";
      } else if (!IsProgram(sourcePath)) {
        breakpoint.Message = "not the program being debugged";
      }
      out.push_back(BreakpointJson(breakpoint));
    }
    Respond(request, {{"breakpoints", out}});
  }

  // The first instruction line on or after text line `textLine`, or -1.
  int ProgramLineFrom(int textLine) const {
    const auto& map = lines_.TextLineOfProgramLine;
    const int count = std::min<int>(static_cast<int>(map.size()), Machine().LineCount);
    for (int i = 0; i < count; ++i) {
      if (map[static_cast<std::size_t>(i)] >= textLine) return i;
    }
    return -1;
  }

  // Puts the breakpoints of the program's source into the machine; with
  // `announce`, tells the client of each whose state changed.
  void ApplyBreakpoints(bool announce) {
    if (!program_) return;
    TSession& session = Session();
    for (int line = 0; line < Machine().LineCount; ++line) session.SetBreakpoint(line, false);
    std::set<int> taken;
    for (TBreakpoint& breakpoint : breakpoints_[SourceKey(args_.Program)]) {
      const TBreakpoint before = breakpoint;
      Place(breakpoint, taken);
      const bool changed = before.Verified != breakpoint.Verified || before.Line != breakpoint.Line ||
                           before.Message != breakpoint.Message;
      if (announce && changed)
        Event("breakpoint", {{"reason", "changed"}, {"breakpoint", BreakpointJson(breakpoint)}});
    }
  }

  void Place(TBreakpoint& breakpoint, std::set<int>& taken) {
    breakpoint.Verified = false;
    breakpoint.Line = breakpoint.SourceLine;
    breakpoint.Message.clear();
    breakpoint.ProgramLine = -1;
    const int line = ProgramLineFrom(breakpoint.SourceLine);
    if (line < 0) {
      breakpoint.Message = "no instruction on or after this line";
      return;
    }
    breakpoint.Line = lines_.TextLineOfProgram(line);
    if (!taken.insert(line).second) {
      breakpoint.Message =
          "line " + std::to_string(breakpoint.Line + lineBase_) + " has a breakpoint already";
      return;
    }
    std::string error;
    Session().SetBreakpoint(line, true);
    if (!Session().StopRules().SetLineRule(line, breakpoint.Rule, error)) {
      Session().SetBreakpoint(line, false);
      taken.erase(line);
      breakpoint.Message = error;
      return;
    }
    breakpoint.Verified = true;
    breakpoint.ProgramLine = line;
    if (breakpoint.Line != breakpoint.SourceLine) {
      breakpoint.Message =
          "moved to line " + std::to_string(breakpoint.Line + lineBase_) + ", the next instruction line";
    }
  }

  const TBreakpoint* BreakpointAt(int programLine) const {
    const auto found = breakpoints_.find(SourceKey(args_.Program));
    if (found == breakpoints_.end()) return nullptr;
    for (const TBreakpoint& breakpoint : found->second) {
      if (breakpoint.Verified && breakpoint.ProgramLine == programLine) return &breakpoint;
    }
    return nullptr;
  }

  void BreakpointLocations(const json& request) {
    const json& args = Arguments(request);
    const std::string path = GetString(GetObject(args, "source"), "path");
    const int first = RequireInt(args, "line", lineBase_, kMaxSourceLine) - lineBase_;
    const int last = GetInt(args, "endLine", first + lineBase_, lineBase_, kMaxSourceLine) - lineBase_;
    std::vector<int> textLines;
    if (IsProgram(path)) {
      textLines = lines_.TextLineOfProgramLine;
      textLines.resize(
          std::min<std::size_t>(textLines.size(), static_cast<std::size_t>(Machine().LineCount)));
    } else {
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      textLines = MapSourceLines(text.str()).TextLineOfProgramLine;
    }
    json out = json::array();
    for (int line : textLines) {
      if (line >= first && line <= last) out.push_back({{"line", line + lineBase_}});
    }
    Respond(request, {{"breakpoints", out}});
  }

  void SetExceptionBreakpoints(const json& request) {
    const json list = GetArray(Arguments(request), "filters");
    std::set<std::string> chosen;
    for (const json& filter : list) {
      if (!filter.is_string()) throw TRequestError{"a filter must be a string"};
      chosen.insert(filter.get<std::string>());
    }
    json out = json::array();
    stopOnFloat_ = chosen.count("float") != 0;
    stopOnMemory_ = chosen.count("memory") != 0;
    for (const json& filter : list) {
      const bool known = filter == "float" || filter == "memory";
      json item = {{"verified", known}};
      if (!known) item["message"] = "no such exception filter";
      out.push_back(item);
    }
    Respond(request, {{"breakpoints", out}});
  }

  void DataBreakpointInfo(const json& request) {
    const json& args = Arguments(request);
    std::string name = RequireString(args, "name");
    const int reference = GetInt(args, "variablesReference", 0);
    if (reference >= kScopeRegister && reference < kScopeRegister + kRegisterCount) {
      const int slot = reference - kScopeRegister;
      if (!IsSingleValueSlot(slot)) name = SlotName(slot) + "." + name;  // a lane of an expanded register
    } else if (reference >= kScopeMemoryLanes && reference < kScopeMemoryLanes + kMemoryQuadwords) {
      name = "mem[" + std::to_string(reference - kScopeMemoryLanes) + "]." + name;  // a word of a quadword
    }
    TWatchTarget target;
    TExpressionError error;
    if (!ParseWatchTarget(name, target, error)) {
      Respond(request, {{"dataId", nullptr}, {"description", "not a register, lane or memory word"}});
      return;
    }
    Respond(request, {{"dataId", target.Text()},
                      {"description", "written: " + target.Text()},
                      {"accessTypes", json::array({"write"})},
                      {"canPersist", true}});
  }

  void SetDataBreakpoints(const json& request) {
    const json list = GetArray(Arguments(request), "breakpoints");
    std::vector<TDataBreakpoint> breakpoints;
    for (const json& item : list) {
      if (!item.is_object()) throw TRequestError{"a data breakpoint must be an object"};
      TDataBreakpoint breakpoint;
      breakpoint.Spec = {RequireString(item, "dataId"), GetString(item, "condition")};
      breakpoint.HitCondition = GetString(item, "hitCondition");
      breakpoints.push_back(std::move(breakpoint));
    }
    for (TDataBreakpoint& breakpoint : breakpoints) breakpoint.Id = nextBreakpointId_++;
    dataBreakpoints_ = std::move(breakpoints);
    ApplyDataBreakpoints(false);
    json out = json::array();
    for (const TDataBreakpoint& breakpoint : dataBreakpoints_) out.push_back(DataBreakpointJson(breakpoint));
    Respond(request, {{"breakpoints", out}});
  }

  json DataBreakpointJson(const TDataBreakpoint& breakpoint) const {
    json item = {{"id", breakpoint.Id}, {"verified", breakpoint.Verified}};
    if (!breakpoint.Message.empty()) item["message"] = breakpoint.Message;
    return item;
  }

  // Watchpoints into the stop rules: checked now when a program is
  // launched, else kept for the launch.
  void ApplyDataBreakpoints(bool announce) {
    if (program_) Session().StopRules().ClearWatches();
    for (TDataBreakpoint& breakpoint : dataBreakpoints_) {
      const TDataBreakpoint before = breakpoint;
      breakpoint.Verified = false;
      breakpoint.Message.clear();
      std::string error;
      if (!program_) {
        TWatchTarget target;
        TExpressionError parseError;
        breakpoint.Message = ParseWatchTarget(breakpoint.Spec.Target, target, parseError)
                                 ? "not verified before the program is launched"
                                 : "watch \"" + breakpoint.Spec.Target + "\": " + parseError.Text();
      } else if (Session().StopRules().AddWatch(breakpoint.Spec, error, breakpoint.HitCondition) < 0) {
        breakpoint.Message = error;
      } else {
        breakpoint.Verified = true;
      }
      if (announce && (before.Verified != breakpoint.Verified || before.Message != breakpoint.Message)) {
        Event("breakpoint", {{"reason", "changed"}, {"breakpoint", DataBreakpointJson(breakpoint)}});
      }
    }
  }

  // ------------------------------------------------------------ execution
  void Threads(const json& request) {
    Respond(request, {{"threads", json::array({{{"id", 1}, {"name", "coprocessor"}}})}});
  }

  void LoadedSources(const json& request) {
    json sources = json::array();
    if (program_) sources.push_back(SourceJson());
    Respond(request, {{"sources", sources}});
  }

  // A run-time error: a stop in the debugger when its filter is on, else the
  // end of the session, as an error that nothing catches ends a program.
  void ExceptionStop(const TProblem& problem) {
    const std::string text = problem.Text.empty() ? problem.Cause : problem.Text;
    const bool isFloat = IsFloatError(text);
    if (isFloat ? stopOnFloat_ : stopOnMemory_) {
      exception_ = {isFloat ? "float" : "memory", isFloat ? "floating-point error" : "run-time error", text};
      Stopped("exception", text);
      return;
    }
    const int line =
        problem.ProgramLine >= 0 ? SourceLineOfProgram(problem.ProgramLine) : CurrentSourceLine() + lineBase_;
    SendOutput();
    EndProgress();
    SendError(text + " (line " + std::to_string(line) + ")");
    Event("exited", {{"exitCode", 3}});
    Event("terminated");
  }

  void StoppedAfterStep(const TStepResult& step) {
    switch (step.Outcome) {
      case TStepOutcome::Error: ExceptionStop(step.Problem); return;
      case TStepOutcome::EndOfProgram: Stopped("step", "End of Program"); return;
      case TStepOutcome::Refused: Stopped("step", step.Problem.Cause); return;
      case TStepOutcome::Completed: Stopped("step"); return;
    }
  }

  void StoppedAtWatch(int hit) {
    const TDataBreakpoint* watch = WatchAt(hit);
    Stopped("data breakpoint", "written: " + WatchText(hit),
            watch ? std::vector<int>{watch->Id} : std::vector<int>{});
  }

  // What watch `index` of the stop rules watches.
  std::string WatchText(int index) {
    const auto targets = Session().StopRules().WatchTargets();
    if (index < 0 || index >= static_cast<int>(targets.size())) return {};
    return targets[static_cast<std::size_t>(index)].Text();
  }

  // The data breakpoint behind watch `index` of the stop rules.
  const TDataBreakpoint* WatchAt(int index) const {
    if (index < 0) return nullptr;
    for (const TDataBreakpoint& breakpoint : dataBreakpoints_) {
      if (!breakpoint.Verified) continue;
      if (index-- == 0) return &breakpoint;
    }
    return nullptr;
  }

  void StoppedAtBreakpoint() {
    const TBreakpoint* breakpoint = BreakpointAt(Machine().CurrentLine);
    Stopped("breakpoint", {}, breakpoint ? std::vector<int>{breakpoint->Id} : std::vector<int>{});
  }

  // A breakpoint's or a watch's condition that cannot be evaluated stops
  // the run where it was met, as an exception the user has to look at: the
  // stop and the exception's details name the condition and the cause, and
  // the output says it too.
  void StoppedAtCondition(const TProblem& problem, int watchIndex) {
    std::vector<int> hit;
    std::string owner;
    if (watchIndex >= 0) {
      if (const TDataBreakpoint* watch = WatchAt(watchIndex)) hit.push_back(watch->Id);
      owner = "The data breakpoint on " + WatchText(watchIndex);
    } else {
      if (const TBreakpoint* breakpoint = BreakpointAt(problem.ProgramLine)) hit.push_back(breakpoint->Id);
      owner = "The breakpoint on line " + std::to_string(SourceLineOfProgram(problem.ProgramLine));
    }
    std::string text = owner + ": the condition \"" + problem.Expression + "\" cannot be evaluated";
    text += problem.Column > 0 ? " (column " + std::to_string(problem.Column) + ": " + problem.Cause + ")"
                               : " (" + problem.Cause + ")";
    SendError(text);
    exception_ = {"condition", "condition that cannot be evaluated", text};
    Stopped("exception", text, hit, "Paused on a condition that cannot be evaluated");
  }

  // Continue: the session's run, from the line it stands on (past its
  // breakpoint when `leave`), with the client's requests looked at every
  // few milliseconds while it goes on.
  void RunForward(bool leave) {
    exception_ = {};
    stop_.store(false, std::memory_order_relaxed);
    TRunControl control;
    control.LeaveBreakpoint = leave;
    control.Stop = &stop_;
    control.PollInterval = kPollInterval;
    control.Poll = [this] { PollDuringRun(); };
    activity_ = TActivity::Running;
    activityStarted_ = TClock::now();
    const TRunResult result = Session().Run(control);
    activity_ = TActivity::Idle;
    if (clientGone_) return;
    switch (result.Reason) {
      case TRunOutcome::Breakpoint: StoppedAtBreakpoint(); return;
      case TRunOutcome::Watchpoint: StoppedAtWatch(result.Watch); return;
      case TRunOutcome::ConditionError: StoppedAtCondition(result.Problem, result.Watch); return;
      case TRunOutcome::Error: ExceptionStop(result.Problem); return;
      case TRunOutcome::End: Stopped("step", "End of Program"); return;
      case TRunOutcome::Refused: Stopped("pause", result.Problem.Cause); return;
      default: Stopped("pause"); return;
    }
  }

  void Continue(const json& request) {
    Respond(request, {{"allThreadsContinued", true}});
    RunForward(true);
  }

  // One step, as the window's step button takes it: at the end marker too,
  // which the step reports as the end of the program.
  void Next(const json& request) {
    Respond(request, nullptr);
    exception_ = {};
    StoppedAfterStep(Session().Step());
  }

  void StepBack(const json& request) {
    Respond(request, nullptr);
    exception_ = {};
    Stopped(Session().Reverse().StepBack() ? "step" : "entry");
  }

  // A search back through the run (`search` calls the session with the
  // control), polled as a run is: pause and the progress's cancel end it
  // with the machine where it was.
  template <typename TSearch>
  TReverseResult SearchBack(TSearch search) {
    stop_.store(false, std::memory_order_relaxed);
    TReverseControl control;
    control.Stop = &stop_;
    control.PollInterval = kPollInterval;
    control.Poll = [this](const TReverseProgress& progress) { PollDuringSearch(progress); };
    activity_ = TActivity::Searching;
    activityStarted_ = TClock::now();
    TReverseResult result = search(control);
    activity_ = TActivity::Idle;
    EndProgress();
    return result;
  }

  static constexpr const char* kSearchCancelled =
      "the search back was cancelled; the program is where it was";

  void ReverseContinue(const json& request) {
    Respond(request, nullptr);
    const TReverseResult result = SearchBack(
        [this](const TReverseControl& control) { return Session().Reverse().ReverseContinue(control); });
    if (clientGone_) return;
    if (result.Outcome == TReverseOutcome::Cancelled) {
      Stopped("pause", kSearchCancelled);
      return;
    }
    exception_ = {};
    if (result.Problem.Kind == TProblemKind::Expression) {
      StoppedAtCondition(result.Problem, result.Watch);
      return;
    }
    switch (result.Outcome) {
      case TReverseOutcome::Breakpoint: StoppedAtBreakpoint(); break;
      case TReverseOutcome::Watchpoint: StoppedAtWatch(result.Watch); break;
      case TReverseOutcome::Refused: Stopped("pause", result.Problem.Cause); break;
      default: Stopped("entry"); break;
    }
  }

  // "Who wrote this": back to the step that last wrote a register, a lane or
  // a memory word.
  void WhoWrote(const json& request) {
    const std::string text = RequireString(Arguments(request), "target");
    TWatchTarget target;
    TExpressionError error;
    if (!ParseWatchTarget(text, target, error)) throw TRequestError{error.Text()};
    const TReverseResult result = SearchBack([this, &target](const TReverseControl& control) {
      return Session().Reverse().GoBackToWriter(target, control);
    });
    if (clientGone_) return;
    switch (result.Outcome) {
      case TReverseOutcome::Watchpoint: break;
      case TReverseOutcome::Cancelled: throw TRequestError{kSearchCancelled};
      case TReverseOutcome::Refused: throw TRequestError{result.Problem.Cause};
      default: throw TRequestError{"no earlier step of the run wrote " + target.Text()};
    }
    exception_ = {};
    Respond(request, {{"line", CurrentSourceLine() + lineBase_}});
    Stopped("goto", "written here: " + target.Text());
  }

  // Stopped already: nothing more to say than yes.
  void Pause(const json& request) {
    Respond(request, nullptr);
    StopRun();
  }

  // A progress that is cancelled stops its run; a request that waits for
  // the run to stop is answered "cancelled" and never done.
  void Cancel(const json& request) {
    const json& args = Arguments(request);
    const std::string progress = GetString(args, "progressId");
    if (!progress.empty() && progressOpen_ && progress == progressId_) StopRun();
    const int64_t requestId = GetInteger(args, "requestId", -1);
    for (auto waiting = deferred_.begin(); requestId >= 0 && waiting != deferred_.end(); ++waiting) {
      const json& message = waiting->Message;
      if (!waiting->Problem.empty() || !message.is_object()) continue;
      const auto seq = message.find("seq");
      if (seq == message.end() || !seq->is_number_integer() || seq->get<int64_t>() != requestId) continue;
      const json cancelled = message;
      deferred_.erase(waiting);
      RespondError(cancelled, {"cancelled"});
      break;
    }
    Respond(request, nullptr);
  }

  // The program and its memory image again, from their files, with the
  // launch's arguments as the request gives them (an edited launch
  // configuration) or as they were.
  void Restart(const json& request) {
    const json& args = Arguments(request);
    TLaunchArgs launch = args_;
    if (args.contains("arguments") && !args["arguments"].is_null())
      launch = ReadLaunchArgs(args["arguments"]);
    std::unique_ptr<TProgram> program = LoadProgram(launch);
    program_ = std::move(program);
    args_ = std::move(launch);
    exception_ = {};
    ReadLineMap();
    SendOutput();
    ApplyBreakpoints(true);
    ApplyDataBreakpoints(true);
    Respond(request, nullptr);
    Begin();
  }

  void Terminate(const json& request) {
    Respond(request, nullptr);
    SendOutput();
    Event("exited", {{"exitCode", exception_.Id == "float" || exception_.Id == "memory" ? 3 : 0}});
    Event("terminated");
  }

  void Disconnect(const json& request) {
    SendOutput();
    Respond(request, nullptr);
    disconnected_ = true;
  }

  // ------------------------------------------------------------ inspection
  // 0-based text line of the current program line.
  int CurrentSourceLine() const {
    const TMachine& machine = Machine();
    const int text = lines_.TextLineOfProgram(machine.CurrentLine);
    if (text >= 0) return text;
    const int last = lines_.TextLineOfProgram(machine.LineCount - 1);
    return last >= 0 ? last : 0;
  }

  int SourceLineOfProgram(int line) const {
    const int text = lines_.TextLineOfProgram(line);
    return (text >= 0 ? text : 0) + lineBase_;
  }

  void StackTrace(const json& request) {
    TCodeView& code = Session().Code();
    const TMachine& machine = Machine();
    const int row = code.RowOfLine(machine, machine.CurrentLine);
    const std::string name =
        code.Cell(TCodeView::kColumnUpper, row) + "   " + code.Cell(TCodeView::kColumnLower, row);
    json frame = {{"id", 1},
                  {"name", "line " + std::to_string(machine.CurrentLine) + ": " + name},
                  {"source", SourceJson()},
                  {"line", CurrentSourceLine() + lineBase_},
                  {"column", 1}};
    Respond(request, {{"stackFrames", json::array({frame})}, {"totalFrames", 1}});
  }

  void Scopes(const json& request) {
    auto scope = [](const char* name, int reference, int count) {
      return json{
          {"name", name}, {"variablesReference", reference}, {"namedVariables", count}, {"expensive", false}};
    };
    Respond(request, {{"scopes", json::array({scope("VF", kScopeVF, 32),
                                              scope("VI", kScopeVI, 16),
                                              scope("ACC, I, Q, P, R", kScopeSpecial, 5),
                                              scope("Flags", kScopeFlags, 9),
                                              scope("Timing", kScopeTiming, 5),
                                              {{"name", "Data memory"},
                                               {"variablesReference", kScopeMemory},
                                               {"indexedVariables", kMemoryQuadwords},
                                               {"expensive", true}}})}});
  }

  static json ReadOnly() { return {{"attributes", json::array({"readOnly"})}}; }

  // A register: its value, and below it its lanes (VF, ACC) and its timing.
  json RegisterVariable(int slot, bool hex) const {
    TWatchTarget target;
    target.Slot = slot;
    const std::string name = SlotName(slot);
    return {{"name", name},
            {"value", TargetText(Machine(), target, hex)},
            {"evaluateName", name},
            {"variablesReference", kScopeRegister + slot},
            {"namedVariables", IsSingleValueSlot(slot) ? 3 : 7}};
  }

  // A quadword of the data memory: its four words as floats, its words
  // below, and the memory view at its place.
  json QuadwordVariable(int address, bool hex) const {
    TWatchTarget target;
    target.Kind = TWatchTarget::TKind::Memory;
    target.Address = address;
    const std::string name = "mem[" + std::to_string(address) + "]";
    return {{"name", name},         {"value", TargetText(Machine(), target, hex)},
            {"evaluateName", name}, {"variablesReference", kScopeMemoryLanes + address},
            {"namedVariables", 4},  {"memoryReference", QuadwordReference(address)}};
  }

  static json Variable(const std::string& name, const std::string& value,
                       const std::string& evaluateName = {}, bool readOnly = false) {
    json v = {{"name", name}, {"value", value}, {"variablesReference", 0}};
    if (!evaluateName.empty()) v["evaluateName"] = evaluateName;
    if (readOnly) v["presentationHint"] = ReadOnly();
    return v;
  }

  static bool HexWanted(const json& args) { return GetBool(GetObject(args, "format"), "hex", false); }

  void Variables(const json& request) {
    const json& args = Arguments(request);
    const int reference = RequireInt(args, "variablesReference");
    const bool hex = HexWanted(args);
    json list = json::array();
    if (reference == kScopeVF) {
      for (int n = 0; n < 32; ++n) list.push_back(RegisterVariable(VFSlot(n), hex));
    } else if (reference == kScopeVI) {
      for (int n = 0; n < 16; ++n) list.push_back(RegisterVariable(VISlot(n), hex));
    } else if (reference == kScopeSpecial) {
      for (int slot = kSlotAcc; slot <= kSlotR; ++slot) list.push_back(RegisterVariable(slot, hex));
    } else if (reference == kScopeFlags) {
      FlagVariables(list, hex);
    } else if (reference == kScopeTiming) {
      TimingVariables(list);
    } else if (reference >= kScopeRegister && reference < kScopeRegister + kRegisterCount) {
      RegisterDetail(reference - kScopeRegister, list, hex);
    } else if (reference == kScopeMemory) {
      // Pages of the thousand quadwords, as the client asks for them.
      const int64_t start = GetInteger(args, "start", 0, 0);
      const int64_t count = GetInteger(args, "count", kMemoryQuadwords, 0);
      const int64_t end =
          start >= kMemoryQuadwords
              ? start
              : std::min<int64_t>(start + std::min<int64_t>(count, kMemoryQuadwords), kMemoryQuadwords);
      for (int64_t address = start; address < end; ++address) {
        list.push_back(QuadwordVariable(static_cast<int>(address), hex));
      }
    } else if (reference >= kScopeMemoryLanes && reference < kScopeMemoryLanes + kMemoryQuadwords) {
      const int address = reference - kScopeMemoryLanes;
      for (int lane = 0; lane < 4; ++lane) {
        const uint32_t bits = Machine().DataMemory[address].Words[lane];
        const std::string value =
            hex ? HexWord(bits) : FloatText(std::bit_cast<float>(bits)) + " (" + HexWord(bits) + ")";
        list.push_back(
            Variable(kLaneNames[lane], value, "mem[" + std::to_string(address) + "]." + kLaneNames[lane]));
      }
    } else {
      throw TRequestError{"no variables under reference " + std::to_string(reference)};
    }
    Respond(request, {{"variables", list}});
  }

  void FlagVariables(json& list, bool hex) const {
    const TMachine& machine = Machine();
    const auto number = [hex](uint32_t value) { return hex ? HexWord(value) : std::to_string(value); };
    for (int i = 0; i < 4; ++i) {
      const std::string name = "clip[" + std::to_string(i) + "]";
      list.push_back(Variable(name, number(static_cast<uint32_t>(machine.ClipFlags[i])), name, true));
    }
    list.push_back(Variable("status", HexWord(static_cast<uint32_t>(machine.StatusFlags)), "status", true));
    static const char* kMac[] = {"Z", "S", "U", "O"};
    for (int i = 0; i < 4; ++i) {
      list.push_back(Variable("mac[" + std::to_string(i) + "] " + kMac[i],
                              number(static_cast<uint32_t>(machine.MacFlags[i])),
                              "mac[" + std::to_string(i) + "]", true));
    }
  }

  void TimingVariables(json& list) const {
    const TMachine& machine = Machine();
    const uint16_t line = machine.CurrentLine;
    const int32_t cycles = line < machine.LineCount ? machine.Lines[line].LineCycles : 0;
    list.push_back(Variable("cycle count", std::to_string(Session().CycleTotal()), {}, true));
    list.push_back(Variable("cycle register", std::to_string(machine.CycleCount), "cycle", true));
    list.push_back(Variable("current line", std::to_string(line), "line", true));
    list.push_back(Variable("line cycles", std::to_string(cycles), {}, true));
    list.push_back(Variable("line stalls", std::to_string(cycles > 1 ? cycles - 1 : 0), {}, true));
  }

  // Under a register: its lanes (settable), then the cycles until it is
  // ready and the lines that last read and wrote it.
  void RegisterDetail(int slot, json& list, bool hex) const {
    const TMachine& machine = Machine();
    const TRegister& reg = machine.Regs[slot];
    if (!IsSingleValueSlot(slot)) {
      for (int lane = 0; lane < 4; ++lane) {
        list.push_back(Variable(kLaneNames[lane], LaneText(reg.Lane(lane), hex),
                                SlotName(slot) + "." + kLaneNames[lane]));
      }
    }
    const int32_t stall = machine.Stall(slot);
    list.push_back(Variable(
        "ready in", stall == 0 ? "ready" : std::to_string(stall) + (stall == 1 ? " cycle" : " cycles"), {},
        true));
    list.push_back(Variable("last read", LineText(reg.LastRead), {}, true));
    list.push_back(Variable("last write", LineText(reg.LastWrite), {}, true));
  }

  // A program line as the editor finds it: "line 12 (program line 3)".
  std::string LineText(int32_t programLine) const {
    return "line " + std::to_string(SourceLineOfProgram(programLine)) + " (program line " +
           std::to_string(programLine) + ")";
  }

  // What a variable of the Variables view names, for a set.
  TWatchTarget SetTarget(int reference, const std::string& name) const {
    std::string text = name;
    if (reference >= kScopeRegister && reference < kScopeRegister + kRegisterCount) {
      text = SlotName(reference - kScopeRegister) + "." + name;
    } else if (reference >= kScopeMemoryLanes && reference < kScopeMemoryLanes + kMemoryQuadwords) {
      text = "mem[" + std::to_string(reference - kScopeMemoryLanes) + "]." + name;
    } else if (reference == kScopeFlags || reference == kScopeTiming) {
      throw TRequestError{"\"" + name + "\" is read-only"};
    }
    TWatchTarget target;
    TExpressionError error;
    if (!ParseWatchTarget(text, target, error)) throw TRequestError{"\"" + name + "\" cannot be set"};
    return target;
  }

  // Writes the value into the target (the edit noted for stepping back) and
  // tells the client what else to read again.
  std::string Assign(const TWatchTarget& target, const std::string& value, bool hex) {
    // A quadword's old words are kept before it changes, a register's edit
    // is noted after; a refused value writes nothing.
    const bool memory = target.Kind == TWatchTarget::TKind::Memory;
    if (memory) Session().Reverse().NoteMemoryEdit(target.Address);
    if (std::string why = AssignValue(Machine(), target, value); !why.empty()) throw TRequestError{why};
    if (memory) {
      MemoryChanged(int64_t{target.Address} * 16, 16);
    } else {
      Session().Reverse().NoteRegisterEdit();
    }
    Invalidated();
    return TargetText(Machine(), target, hex);
  }

  void SetVariable(const json& request) {
    const json& args = Arguments(request);
    const int reference = RequireInt(args, "variablesReference");
    const std::string name = RequireString(args, "name");
    const std::string value = RequireString(args, "value");
    const TWatchTarget target = SetTarget(reference, name);
    Respond(request, {{"value", Assign(target, value, HexWanted(args))}});
  }

  // A watch edited in place: its expression names what to set.
  void SetExpression(const json& request) {
    const json& args = Arguments(request);
    const std::string expression = RequireString(args, "expression");
    const std::string value = RequireString(args, "value");
    TWatchTarget target;
    TExpressionError error;
    if (!ParseWatchTarget(expression, target, error)) {
      throw TRequestError{"\"" + expression + "\" is no register, lane or memory word to set"};
    }
    Respond(request, {{"value", Assign(target, value, HexWanted(args))}});
  }

  void Invalidated() {
    if (client_.Invalidated) Event("invalidated", {{"areas", json::array({"variables"})}, {"threadId", 1}});
  }

  // Every reference the client read memory through hears of the change.
  void MemoryChanged(int64_t start, int64_t count) {
    if (!client_.Memory) return;
    Event("memory", {{"memoryReference", kDataReference}, {"offset", start}, {"count", count}});
    for (const auto& [reference, base] : memoryReferences_) {
      Event("memory", {{"memoryReference", reference}, {"offset", start - base}, {"count", count}});
    }
  }

  void Evaluate(const json& request) {
    const json& args = Arguments(request);
    const std::string text = RequireString(args, "expression");
    TExpression expression;
    TExpressionError error;
    TValue value;
    if (!expression.Parse(text, error) || !expression.Evaluate(Machine(), value, error)) {
      throw TRequestError{error.Text()};
    }
    json body = {{"result", ValueText(value, HexWanted(args))}, {"variablesReference", 0}};
    TWatchTarget target;
    if (ParseWatchTarget(text, target, error) && target.Kind == TWatchTarget::TKind::Memory) {
      body["memoryReference"] = QuadwordReference(target.Address);
    }
    Respond(request, body);
  }

  int64_t MemoryBase(const std::string& reference) {
    const std::optional<int64_t> base = ReferenceBase(reference);
    if (!base) throw TRequestError{"unknown memory reference \"" + reference + "\""};
    if (reference != kDataReference && memoryReferences_.size() < 64) memoryReferences_[reference] = *base;
    return *base;
  }

  void ReadMemory(const json& request) {
    const json& args = Arguments(request);
    const int64_t base = MemoryBase(RequireString(args, "memoryReference"));
    const int64_t offset = GetInteger(args, "offset", 0);
    const int64_t count = RequireInteger(args, "count", 0);
    const TByteRange range = ClipToMemory(base, offset, count);
    const std::vector<unsigned char> bytes = ReadBytes(Machine(), range.From, range.To);
    json body = {{"address", HexWord(static_cast<uint32_t>(range.From))},
                 {"data", Base64(bytes.data(), bytes.size())}};
    if (range.Unreadable > 0) body["unreadableBytes"] = range.Unreadable;
    Respond(request, body);
  }

  void WriteMemory(const json& request) {
    const json& args = Arguments(request);
    const int64_t base = MemoryBase(RequireString(args, "memoryReference"));
    const int64_t offset = GetInteger(args, "offset", 0);
    std::vector<unsigned char> bytes;
    if (!FromBase64(RequireString(args, "data"), bytes)) throw TRequestError{"data is not base64"};
    const std::optional<int64_t> start = WriteStart(base, offset, bytes.size());
    if (!start) {
      throw TRequestError{"the bytes fall outside the data memory (0.." + std::to_string(kMemoryBytes - 1) +
                          ")"};
    }
    int noted = -1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int64_t at = *start + static_cast<int64_t>(i);
      if (at / 16 != noted) {
        noted = static_cast<int>(at / 16);
        Session().Reverse().NoteMemoryEdit(noted);
      }
      WriteByte(Machine(), at, bytes[i]);
    }
    Respond(request, {{"bytesWritten", bytes.size()}});
    MemoryChanged(*start, static_cast<int64_t>(bytes.size()));
    Invalidated();
  }

  void ExceptionInfo(const json& request) {
    if (exception_.Description.empty()) {
      Respond(
          request,
          {{"exceptionId", "none"}, {"description", "no error stopped the program"}, {"breakMode", "never"}});
      return;
    }
    Respond(request, {{"exceptionId", exception_.Id},
                      {"description", exception_.Description},
                      {"breakMode", "always"},
                      {"details", {{"message", exception_.Description}, {"typeName", exception_.TypeName}}}});
  }

  // A line number beyond any source the loader reads.
  static constexpr int kMaxSourceLine = 1 << 24;

  struct TClient {
    bool Progress = false;
    bool Invalidated = false;
    bool Memory = false;
  };

  TTransport& transport_;
  TAdapterFrontEnd frontEnd_;
  std::unique_ptr<TProgram> program_;
  TLaunchArgs args_;
  TClient client_;
  int lineBase_ = 1;
  int seq_ = 0;
  bool initialized_ = false;
  bool configured_ = false;
  bool started_ = false;
  bool disconnected_ = false;
  bool clientGone_ = false;
  // What goes on while the client's requests are polled.
  enum class TActivity : uint8_t { Idle, Running, Searching };
  TActivity activity_ = TActivity::Idle;
  std::atomic<bool> stop_{false};  // ends the run at its next step: pause, cancel, a client gone
  bool stopOnFloat_ = true;
  bool stopOnMemory_ = true;
  // The error the program stopped at, until it goes on.
  struct TException {
    std::string Id;  // "float", "memory", "condition"
    std::string TypeName;
    std::string Description;
  };
  TException exception_;
  TClock::time_point activityStarted_{};
  bool progressOpen_ = false;
  std::string progressId_;
  int progressCount_ = 0;
  TClock::time_point progressShown_{};
  TSourceLineMap lines_;
  std::map<std::string, std::vector<TBreakpoint>> breakpoints_;
  std::vector<TDataBreakpoint> dataBreakpoints_;
  int nextBreakpointId_ = 1;
  std::map<std::string, int64_t> memoryReferences_;
  std::string messages_;
  std::vector<TIncoming> deferred_;
  TCommandGate gate_;
};

void TAdapterFrontEnd::ShowMessage(const std::string& text) { server_.Message(text); }
void TAdapterFrontEnd::ShowError(const std::string& text) { server_.Message(text); }

}  // namespace

int Serve(int inputFd, int outputFd) {
  // A client that goes away mid-message ends the input, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  TTransport transport(inputFd, outputFd);
  TServer server(transport);
  return server.Run();
}

int ServeTcp(int port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) {
    std::perror("zarvik-cli dap: socket");
    return 1;
  }
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0) {
    std::perror("zarvik-cli dap: 127.0.0.1");
    ::close(listener);
    return 1;
  }
  std::fprintf(stderr, "zarvik-cli dap: listening on 127.0.0.1:%d\n", port);
  const int client = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  if (client < 0) {
    std::perror("zarvik-cli dap: accept");
    return 1;
  }
  const int status = Serve(client, client);
  ::close(client);
  return status;
}

}  // namespace zarvik::dap
