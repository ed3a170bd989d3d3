#include "dap/dap_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/machine.h"
#include "dap/dap_transport.h"
#include "debugger/data_files.h"
#include "debugger/expression.h"
#include "debugger/session.h"
#include "present/debug_log.h"
#include "present/register_edit.h"
#include "present/source_lines.h"

namespace zarvik::dap {

namespace {

using nlohmann::json;

// An answer the client gets as an error response.
struct TRequestError {
  std::string Message;
};

// The debug log's lines, gathered and sent as output events in order.
class TOutputLog : public TLogSink {
 public:
  explicit TOutputLog(const TTextPool& pool) : pool_(pool) {}
  void AppendLog(std::string_view text) override { Line(text); }
  void AppendExecuting(int32_t line, int32_t unit, uint32_t textId) override {
    Line(FormatExecuting(line, unit, pool_.Text(textId)));
  }
  void AppendResult(int32_t code) override { Line(FormatResult(code)); }
  void AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) override {
    Line(FormatCompleted(line, pool_.Text(upperId), pool_.Text(lowerId)));
  }
  void AppendTry(int32_t line, int32_t unit, uint32_t textId, int32_t code) override {
    AppendExecuting(line, unit, textId);
    AppendResult(code);
  }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  // Takes what was gathered.
  std::string Take() { return std::exchange(pending_, {}); }

 private:
  void Line(std::string_view text) {
    pending_ += text;
    pending_ += '\n';
  }
  const TTextPool& pool_;
  std::string pending_;
  bool enabled_ = true;
};

class TServer;

// Messages go to the output log; during a run the client's requests are
// looked at between steps so that a pause is answered at once.
class TAdapterFrontEnd : public TFrontEnd {
 public:
  explicit TAdapterFrontEnd(TServer& server) : server_(server) {}
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void LetEventsThrough() override;

 private:
  TServer& server_;
};

enum TScope {
  kScopeVF = 1,
  kScopeVI,
  kScopeSpecial,
  kScopeFlags,
  kScopeTiming,
  kScopeMemory,
  kScopeLanes = 100,         // + register slot: its four lanes
  kScopeMemoryLanes = 1000,  // + quadword address: its four words
};
constexpr int kMemoryBytes = kMemoryQuadwords * 16;
constexpr const char* kMemoryReference = "data";

std::string TwoDigits(const char* file, int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02d", file, n);
  return text;
}

std::string FloatText(float value) {
  TValue v;
  v.Kind = TValue::TKind::Float;
  v.Float = value;
  return v.Text();
}

std::string Hex(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", bits);
  return text;
}

std::string Base64(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const uint32_t n = (uint32_t{data[i]} << 16) | (i + 1 < size ? uint32_t{data[i + 1]} << 8 : 0) |
                       (i + 2 < size ? uint32_t{data[i + 2]} : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < size ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[n & 63] : '=';
  }
  return out;
}

bool FromBase64(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      return false;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<unsigned char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// Arguments read with their types checked: a wrong type is an error
// response, never an exception out of the server.
const json& Arguments(const json& request) {
  static const json kEmpty = json::object();
  const auto found = request.find("arguments");
  if (found == request.end() || found->is_null()) return kEmpty;
  if (!found->is_object()) throw TRequestError{"\"arguments\" must be an object"};
  return *found;
}

template <typename T>
T Get(const json& object, const char* name, const T& fallback) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return fallback;
  try {
    return found->get<T>();
  } catch (const json::exception&) {
    throw TRequestError{std::string("argument \"") + name + "\" has the wrong type"};
  }
}

template <typename T>
T Require(const json& object, const char* name) {
  if (!object.contains(name)) throw TRequestError{std::string("argument \"") + name + "\" is missing"};
  return Get<T>(object, name, T{});
}

struct TBreakpointSpec {
  int SourceLine = 0;  // 1-based, as the editor counts
  TLineRuleSpec Rule;
};

class TServer {
 public:
  explicit TServer(TTransport& transport)
      : transport_(transport),
        machine_(std::make_unique<TMachine>()),
        log_(pool_),
        frontEnd_(*this),
        session_(*machine_, log_, frontEnd_, pool_) {
    ResetMachine(*machine_);
    session_.SetRunHistory(true);
  }

  int Run() {
    for (;;) {
      TIncoming incoming = transport_.Next();
      if (incoming.Closed) break;
      Handle(incoming);
      if (disconnected_) break;
    }
    return 0;
  }

  // The front end's hooks.
  void Message(const std::string& text) { messages_ += text + "\n"; }
  void LetEventsThrough() {
    SendOutput();
    while (auto incoming = transport_.Poll()) {
      const std::string command = incoming->Problem.empty() && RequestProblem(incoming->Message).empty()
                                      ? incoming->Message["command"].get<std::string>()
                                      : std::string();
      if (command == "pause" || command == "disconnect" || command == "terminate") {
        pauseRequested_ = true;
        session_.RequestStop();
      }
      if (command == "pause") {
        Respond(incoming->Message, json::object());
        continue;
      }
      // Anything else (malformed input too) waits until the run has stopped,
      // in its order.
      deferred_.push_back(std::move(*incoming));
    }
  }

 private:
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

  // ------------------------------------------------------------ messages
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

  void RespondError(const json& request, const std::string& message) {
    int requestSeq = 0;
    std::string command;
    if (request.is_object()) {
      const auto seq = request.find("seq");
      if (seq != request.end() && seq->is_number_integer()) requestSeq = seq->get<int>();
      const auto name = request.find("command");
      if (name != request.end() && name->is_string()) command = name->get<std::string>();
    }
    Send({{"type", "response"},
          {"request_seq", requestSeq},
          {"success", false},
          {"command", command},
          {"message", message},
          {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", false}}}}}});
  }

  void Event(const std::string& name, json body = nullptr) {
    json event = {{"type", "event"}, {"event", name}};
    if (!body.is_null()) event["body"] = std::move(body);
    Send(std::move(event));
  }

  void SendOutput() {
    std::string text = log_.Take();
    if (!messages_.empty()) text += std::exchange(messages_, {});
    if (!text.empty()) Event("output", {{"category", "console"}, {"output", text}});
  }

  void Stopped(const std::string& reason, const std::string& text = {}) {
    SendOutput();
    json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (!text.empty()) {
      body["text"] = text;
      body["description"] = text;
    }
    Event("stopped", std::move(body));
  }

  void Handle(const TIncoming& incoming) {
    if (!incoming.Problem.empty()) {
      RespondError(json::object(), incoming.Problem);
      return;
    }
    const json& request = incoming.Message;
    try {
      const std::string problem = RequestProblem(request);
      if (!problem.empty()) throw TRequestError{problem};
      Dispatch(request["command"].get<std::string>(), request);
    } catch (const TRequestError& error) {
      RespondError(request, error.Message);
    } catch (const std::exception& error) {
      RespondError(request, error.what());
    }
    // Requests that came during a run are answered now, in order.
    while (!deferred_.empty()) {
      TIncoming next = std::move(deferred_.front());
      deferred_.erase(deferred_.begin());
      Handle(next);
    }
  }

  using THandler = void (TServer::*)(const json& request);
  void Dispatch(const std::string& command, const json& request) {
    static const std::map<std::string, std::pair<THandler, bool>> kHandlers = {
        // command: handler, needs a launched program
        {"initialize", {&TServer::Initialize, false}},
        {"launch", {&TServer::Launch, false}},
        {"configurationDone", {&TServer::ConfigurationDone, false}},
        {"setBreakpoints", {&TServer::SetBreakpoints, false}},
        {"setExceptionBreakpoints", {&TServer::SetExceptionBreakpoints, false}},
        {"setDataBreakpoints", {&TServer::SetDataBreakpoints, true}},
        {"dataBreakpointInfo", {&TServer::DataBreakpointInfo, true}},
        {"threads", {&TServer::Threads, false}},
        {"continue", {&TServer::Continue, true}},
        {"next", {&TServer::Next, true}},
        {"stepIn", {&TServer::Next, true}},
        {"stepOut", {&TServer::Next, true}},
        {"stepBack", {&TServer::StepBack, true}},
        {"reverseContinue", {&TServer::ReverseContinue, true}},
        {"whoWrote", {&TServer::WhoWrote, true}},
        {"pause", {&TServer::Pause, true}},
        {"restart", {&TServer::Restart, true}},
        {"terminate", {&TServer::Terminate, false}},
        {"disconnect", {&TServer::Disconnect, false}},
        {"stackTrace", {&TServer::StackTrace, true}},
        {"scopes", {&TServer::Scopes, true}},
        {"variables", {&TServer::Variables, true}},
        {"setVariable", {&TServer::SetVariable, true}},
        {"evaluate", {&TServer::Evaluate, true}},
        {"readMemory", {&TServer::ReadMemory, true}},
        {"writeMemory", {&TServer::WriteMemory, true}},
        {"exceptionInfo", {&TServer::ExceptionInfo, true}},
    };
    const auto found = kHandlers.find(command);
    if (found == kHandlers.end()) throw TRequestError{"unknown request \"" + command + "\""};
    if (found->second.second && !launched_)
      throw TRequestError{"\"" + command + "\" needs a launched program"};
    (this->*found->second.first)(request);
  }

  // ------------------------------------------------------------ start-up
  void Initialize(const json& request) {
    Respond(request, {{"supportsConfigurationDoneRequest", true},
                      {"supportsConditionalBreakpoints", true},
                      {"supportsHitConditionalBreakpoints", true},
                      {"supportsLogPoints", true},
                      {"supportsDataBreakpoints", true},
                      {"supportsStepBack", true},
                      {"supportsRestartRequest", true},
                      {"supportsTerminateRequest", true},
                      {"supportsSetVariable", true},
                      {"supportsEvaluateForHovers", true},
                      {"supportsReadMemoryRequest", true},
                      {"supportsWriteMemoryRequest", true},
                      {"supportsExceptionInfoRequest", true},
                      {"supportsSingleThreadExecutionRequests", false}});
    Event("initialized");
  }

  void Launch(const json& request) {
    const json& args = Arguments(request);
    const std::string program = Require<std::string>(args, "program");
    const std::string defs = Get<std::string>(args, "definitions", "");
    const std::string memory = Get<std::string>(args, "memory", "");
    stopOnEntry_ = Get<bool>(args, "stopOnEntry", false);
    log_.SetEnabled(Get<bool>(args, "log", true));
    const std::string defsPath = defs.empty() ? FindDataFile("instructions.txt") : defs;
    session_.Startup(defsPath);
    if (session_.DefinitionsResult() == 0) {
      Message("warning: definitions file \"" + defsPath + "\": " + session_.DefinitionsProblem());
    }
    if (!session_.Load(program)) {
      messages_.clear();
      SendOutput();
      throw TRequestError{session_.LoadMessage()};
    }
    if (!memory.empty() && !session_.LoadMemoryImage(memory)) {
      const std::string problem = std::exchange(messages_, {});
      SendOutput();
      throw TRequestError{problem.empty() ? "cannot load the memory image" : problem};
    }
    programPath_ = program;
    memoryPath_ = memory;
    ReadLineMap();
    launched_ = true;
    ApplyBreakpoints();
    Respond(request, nullptr);
    if (configured_) Start();
  }

  void ConfigurationDone(const json& request) {
    Respond(request, nullptr);
    configured_ = true;
    if (launched_) Start();
  }

  void Start() {
    if (started_) return;
    started_ = true;
    if (stopOnEntry_) {
      Stopped("entry");
    } else {
      RunForward();
    }
  }

  void ReadLineMap() {
    std::ifstream in(programPath_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    lines_ = MapSourceLines(text.str());
  }

  int ProgramLineOfSource(int sourceLine) const {
    const auto& map = lines_.TextLineOfProgramLine;
    for (std::size_t i = 0; i < map.size() && static_cast<int>(i) < machine_->LineCount; ++i) {
      if (map[i] == sourceLine - 1) return static_cast<int>(i);
    }
    return -1;
  }

  // ------------------------------------------------------------ breakpoints
  // Breakpoints are kept by source file; those of the program being debugged
  // go into the machine.
  static std::string SourceKey(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
  }

  void SetBreakpoints(const json& request) {
    const json& args = Arguments(request);
    const json source = Get<json>(args, "source", json::object());
    if (!source.is_object()) throw TRequestError{"argument \"source\" must be an object"};
    const std::string sourcePath = Get<std::string>(source, "path", "");
    const json list = Get<json>(args, "breakpoints", json::array());
    if (!list.is_array()) throw TRequestError{"argument \"breakpoints\" must be an array"};
    std::vector<TBreakpointSpec> specs;
    for (const json& item : list) {
      if (!item.is_object()) throw TRequestError{"a breakpoint must be an object"};
      TBreakpointSpec spec;
      spec.SourceLine = Require<int>(item, "line");
      spec.Rule.Condition = Get<std::string>(item, "condition", "");
      spec.Rule.HitCondition = Get<std::string>(item, "hitCondition", "");
      spec.Rule.LogMessage = Get<std::string>(item, "logMessage", "");
      specs.push_back(spec);
    }
    const std::string key = SourceKey(sourcePath);
    breakpoints_[key] = specs;
    if (launched_ && key == SourceKey(programPath_)) {
      Respond(request, {{"breakpoints", ApplyBreakpoints()}});
      return;
    }
    json out = json::array();
    for (const TBreakpointSpec& spec : specs) {
      json item = {{"verified", false}, {"line", spec.SourceLine}};
      if (launched_) item["message"] = "not the program being debugged";
      out.push_back(item);
    }
    Respond(request, {{"breakpoints", out}});
  }

  // Puts the breakpoints of the program's source into the machine.
  json ApplyBreakpoints() {
    json out = json::array();
    for (int line = 0; line < machine_->LineCount; ++line) session_.SetBreakpoint(line, false);
    for (const TBreakpointSpec& spec : breakpoints_[SourceKey(programPath_)]) {
      json item = {{"verified", false}, {"line", spec.SourceLine}};
      const int line = ProgramLineOfSource(spec.SourceLine);
      if (line < 0) {
        item["message"] = "no instruction on this line";
        out.push_back(item);
        continue;
      }
      std::string error;
      session_.SetBreakpoint(line, true);
      if (!session_.StopRules().SetLineRule(line, spec.Rule, error)) {
        session_.SetBreakpoint(line, false);
        item["message"] = error;
      } else {
        item["verified"] = true;
      }
      out.push_back(item);
    }
    return out;
  }

  void SetExceptionBreakpoints(const json& request) { Respond(request, {{"breakpoints", json::array()}}); }

  void DataBreakpointInfo(const json& request) {
    const json& args = Arguments(request);
    std::string name = Require<std::string>(args, "name");
    const int reference = Get<int>(args, "variablesReference", 0);
    if (reference >= kScopeLanes && reference < kScopeLanes + kRegisterCount) {
      name = SlotName(reference - kScopeLanes) + "." + name;  // a lane of an expanded register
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
    const json& args = Arguments(request);
    const json list = Get<json>(args, "breakpoints", json::array());
    if (!list.is_array()) throw TRequestError{"argument \"breakpoints\" must be an array"};
    session_.StopRules().ClearWatches();
    json out = json::array();
    for (const json& item : list) {
      if (!item.is_object()) throw TRequestError{"a data breakpoint must be an object"};
      std::string error;
      const int index = session_.StopRules().AddWatch(
          {Require<std::string>(item, "dataId"), Get<std::string>(item, "condition", "")}, error);
      json result = {{"verified", index >= 0}};
      if (index < 0) result["message"] = error;
      out.push_back(result);
    }
    Respond(request, {{"breakpoints", out}});
  }

  // ------------------------------------------------------------ execution
  void Threads(const json& request) {
    Respond(request, {{"threads", json::array({{{"id", 1}, {"name", "coprocessor"}}})}});
  }

  bool AtEnd() const {
    const uint16_t line = machine_->CurrentLine;
    return line >= machine_->LineCount || machine_->Lines[line].Marker == 'E';
  }

  void StoppedAfterStep(TStepOutcome outcome) {
    if (outcome == TStepOutcome::Error) {
      Stopped("exception", session_.LastError());
    } else if (outcome == TStepOutcome::EndOfProgram || AtEnd()) {
      Stopped("step", "End of Program");
    } else {
      Stopped("step");
    }
  }

  // Continue: off the current line first (a run does not leave a
  // breakpoint's line by itself), then a run in pieces, so that requests
  // are looked at while it goes on.
  void RunForward() {
    pauseRequested_ = false;
    if (AtEnd()) {
      Stopped("step", "End of Program");
      return;
    }
    const TStepOutcome first = session_.StepWatched();
    if (session_.LastWatchHit() >= 0) {
      Stopped("data breakpoint");
      return;
    }
    if (first == TStepOutcome::Error || first == TStepOutcome::EndOfProgram) {
      StoppedAfterStep(first);
      return;
    }
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      const TRunOutcome outcome = session_.Run(piece_);
      switch (outcome) {
        case TRunOutcome::MaxSteps:
          LetEventsThrough();
          // The piece's time includes sending its log: a client slow to take
          // it makes the pieces smaller.
          AdjustPiece(std::chrono::steady_clock::now() - started);
          if (pauseRequested_) {
            Stopped("pause");
            return;
          }
          continue;
        case TRunOutcome::Stopped: Stopped("pause"); return;
        case TRunOutcome::Breakpoint: Stopped("breakpoint"); return;
        case TRunOutcome::Watchpoint: Stopped("data breakpoint"); return;
        case TRunOutcome::Error: Stopped("exception", session_.LastError()); return;
        case TRunOutcome::End: Stopped("step", "End of Program"); return;
        case TRunOutcome::Refused: Stopped("pause"); return;
      }
    }
  }

  // A run goes in pieces of about 10 ms, whatever the speed of its steps (a
  // log or watchpoints slow them), so that a pause is answered at once.
  void AdjustPiece(std::chrono::steady_clock::duration took) {
    const double ms = std::chrono::duration<double, std::milli>(took).count();
    const double wanted = static_cast<double>(piece_) * 10.0 / std::max(ms, 0.1);
    piece_ = static_cast<uint64_t>(std::clamp(wanted, 100.0, 20000000.0));
  }

  void Continue(const json& request) {
    Respond(request, {{"allThreadsContinued", true}});
    RunForward();
  }

  void Next(const json& request) {
    Respond(request, nullptr);
    if (AtEnd()) {
      Stopped("step", "End of Program");
      return;
    }
    StoppedAfterStep(session_.Step());
  }

  void StepBack(const json& request) {
    Respond(request, nullptr);
    Stopped(session_.StepBack() ? "step" : "entry");
  }

  void ReverseContinue(const json& request) {
    Respond(request, nullptr);
    switch (session_.ReverseContinue()) {
      case TReverseOutcome::Breakpoint: Stopped("breakpoint"); break;
      case TReverseOutcome::Watchpoint: Stopped("data breakpoint"); break;
      default: Stopped("entry"); break;
    }
  }

  // "Who wrote this": back to the step that last wrote a register, a lane or
  // a memory word.
  void WhoWrote(const json& request) {
    const std::string text = Require<std::string>(Arguments(request), "target");
    TWatchTarget target;
    TExpressionError error;
    if (!ParseWatchTarget(text, target, error)) throw TRequestError{error.Text()};
    if (session_.GoBackToWriter(target) != TReverseOutcome::Watchpoint) {
      throw TRequestError{"no earlier step of the run wrote " + target.Text()};
    }
    Respond(request, {{"line", CurrentSourceLine()}});
    Stopped("goto", "written here: " + target.Text());
  }

  void Pause(const json& request) {
    Respond(request, nullptr);
    Stopped("pause");
  }

  // The program and its memory image again, from their files.
  void Restart(const json& request) {
    session_.Restart();
    if (!session_.ProgramLoaded()) throw TRequestError{session_.LoadMessage()};
    if (!memoryPath_.empty() && !session_.LoadMemoryImage(memoryPath_)) {
      const std::string problem = std::exchange(messages_, {});
      throw TRequestError{problem.empty() ? "cannot load the memory image" : problem};
    }
    ReadLineMap();
    ApplyBreakpoints();
    Respond(request, nullptr);
    if (stopOnEntry_) {
      Stopped("entry");
    } else {
      RunForward();
    }
  }

  void Terminate(const json& request) {
    Respond(request, nullptr);
    SendOutput();
    Event("exited", {{"exitCode", session_.LastError().empty() ? 0 : 3}});
    Event("terminated");
  }

  void Disconnect(const json& request) {
    SendOutput();
    Respond(request, nullptr);
    disconnected_ = true;
  }

  // ------------------------------------------------------------ inspection
  int CurrentSourceLine() const {
    const int text = lines_.TextLineOfProgram(machine_->CurrentLine);
    if (text >= 0) return text + 1;
    const int last = lines_.TextLineOfProgram(machine_->LineCount - 1);
    return last >= 0 ? last + 1 : 1;
  }

  void StackTrace(const json& request) {
    TCodeView& code = session_.Code();
    const int row = code.RowOfLine(*machine_, machine_->CurrentLine);
    const std::string name =
        code.Cell(TCodeView::kColumnUpper, row) + "   " + code.Cell(TCodeView::kColumnLower, row);
    json frame = {
        {"id", 1},
        {"name", "line " + std::to_string(machine_->CurrentLine) + ": " + name},
        {"source", {{"path", programPath_}, {"name", programPath_.substr(programPath_.rfind('/') + 1)}}},
        {"line", CurrentSourceLine()},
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
                                              scope("Timing", kScopeTiming, 4),
                                              {{"name", "Data memory"},
                                               {"variablesReference", kScopeMemory},
                                               {"indexedVariables", kMemoryQuadwords},
                                               {"expensive", true}}})}});
  }

  static std::string SlotName(int slot) {
    if (slot < kSlotVI0) return TwoDigits("VF", slot - kSlotVF0);
    if (slot < kSlotAcc) return TwoDigits("VI", slot - kSlotVI0);
    static const char* kNames[] = {"ACC", "I", "Q", "P", "R"};
    return kNames[slot - kSlotAcc];
  }

  json RegisterVariable(int slot) const {
    const TRegister& reg = machine_->Regs[slot];
    const std::string name = SlotName(slot);
    if (slot >= kSlotVI0 && slot < kSlotAcc) {
      return {{"name", name},
              {"value", std::to_string(reg.VISigned())},
              {"evaluateName", name},
              {"variablesReference", 0}};
    }
    if (slot > kSlotAcc) {
      return {{"name", name},
              {"value", FloatText(reg.LaneFloat(0))},
              {"evaluateName", name},
              {"variablesReference", 0}};
    }
    const std::string value = "(" + FloatText(reg.LaneFloat(0)) + ", " + FloatText(reg.LaneFloat(1)) + ", " +
                              FloatText(reg.LaneFloat(2)) + ", " + FloatText(reg.LaneFloat(3)) + ")";
    return {{"name", name},
            {"value", value},
            {"evaluateName", name},
            {"variablesReference", kScopeLanes + slot},
            {"namedVariables", 4}};
  }

  // A quadword of the data memory: its four words as floats, its lanes
  // below, and the memory view at its place.
  json QuadwordVariable(int address) const {
    const TQuadword& word = machine_->DataMemory[address];
    std::string value = "(";
    for (int lane = 0; lane < 4; ++lane) {
      value += (lane > 0 ? ", " : "") + FloatText(std::bit_cast<float>(word.Words[lane]));
    }
    const std::string name = "mem[" + std::to_string(address) + "]";
    return {{"name", name},         {"value", value + ")"},
            {"evaluateName", name}, {"variablesReference", kScopeMemoryLanes + address},
            {"namedVariables", 4},  {"memoryReference", kMemoryReference}};
  }

  json Variable(const std::string& name, const std::string& value,
                const std::string& evaluateName = {}) const {
    json v = {{"name", name}, {"value", value}, {"variablesReference", 0}};
    if (!evaluateName.empty()) v["evaluateName"] = evaluateName;
    return v;
  }

  void Variables(const json& request) {
    const int reference = Require<int>(Arguments(request), "variablesReference");
    json list = json::array();
    if (reference == kScopeVF) {
      for (int n = 0; n < 32; ++n) list.push_back(RegisterVariable(VFSlot(n)));
    } else if (reference == kScopeVI) {
      for (int n = 0; n < 16; ++n) list.push_back(RegisterVariable(VISlot(n)));
    } else if (reference == kScopeSpecial) {
      for (int slot = kSlotAcc; slot <= kSlotR; ++slot) list.push_back(RegisterVariable(slot));
    } else if (reference == kScopeFlags) {
      for (int i = 0; i < 4; ++i) {
        list.push_back(Variable("clip[" + std::to_string(i) + "]", std::to_string(machine_->ClipFlags[i]),
                                "clip[" + std::to_string(i) + "]"));
      }
      list.push_back(Variable("status", Hex(machine_->StatusFlags), "status"));
      static const char* kMac[] = {"Z", "S", "U", "O"};
      for (int i = 0; i < 4; ++i) {
        list.push_back(Variable(std::string("mac[") + std::to_string(i) + "] " + kMac[i],
                                std::to_string(machine_->MacFlags[i]), "mac[" + std::to_string(i) + "]"));
      }
    } else if (reference == kScopeTiming) {
      const uint16_t line = machine_->CurrentLine;
      const int32_t cycles = line < machine_->LineCount ? machine_->Lines[line].LineCycles : 0;
      list.push_back(Variable("cycle count", std::to_string(machine_->CycleCount), "cycle"));
      list.push_back(Variable("current line", std::to_string(line), "line"));
      list.push_back(Variable("line cycles", std::to_string(cycles)));
      list.push_back(Variable("line stalls", std::to_string(cycles > 1 ? cycles - 1 : 0)));
    } else if (reference >= kScopeLanes && reference < kScopeLanes + kRegisterCount) {
      const int slot = reference - kScopeLanes;
      static const char* kLanes[] = {"x", "y", "z", "w"};
      for (int lane = 0; lane < 4; ++lane) {
        list.push_back(Variable(kLanes[lane], FloatText(machine_->Regs[slot].LaneFloat(lane)),
                                SlotName(slot) + "." + kLanes[lane]));
      }
    } else if (reference == kScopeMemory) {
      // Pages of the thousand quadwords, as the client asks for them.
      const int64_t start =
          std::clamp<int64_t>(Get<int64_t>(Arguments(request), "start", 0), 0, kMemoryQuadwords);
      const int64_t count = Get<int64_t>(Arguments(request), "count", kMemoryQuadwords);
      const int64_t end = std::clamp<int64_t>(start + std::max<int64_t>(count, 0), start, kMemoryQuadwords);
      for (int64_t address = start; address < end; ++address)
        list.push_back(QuadwordVariable(static_cast<int>(address)));
    } else if (reference >= kScopeMemoryLanes && reference < kScopeMemoryLanes + kMemoryQuadwords) {
      const int address = reference - kScopeMemoryLanes;
      static const char* kLanes[] = {"x", "y", "z", "w"};
      for (int lane = 0; lane < 4; ++lane) {
        const uint32_t bits = machine_->DataMemory[address].Words[lane];
        list.push_back(Variable(kLanes[lane], FloatText(std::bit_cast<float>(bits)) + " (" + Hex(bits) + ")",
                                "mem[" + std::to_string(address) + "]." + kLanes[lane]));
      }
    } else {
      throw TRequestError{"no variables under reference " + std::to_string(reference)};
    }
    Respond(request, {{"variables", list}});
  }

  // A register or lane takes the value as the window's register edit does.
  void SetVariable(const json& request) {
    const json& args = Arguments(request);
    const int reference = Require<int>(args, "variablesReference");
    const std::string name = Require<std::string>(args, "name");
    const std::string value = Require<std::string>(args, "value");
    std::string targetText = name;
    if (reference >= kScopeLanes && reference < kScopeLanes + kRegisterCount) {
      targetText = SlotName(reference - kScopeLanes) + "." + name;
    }
    TWatchTarget target;
    TExpressionError error;
    if (!ParseWatchTarget(targetText, target, error) || target.Kind != TWatchTarget::TKind::Register) {
      throw TRequestError{"\"" + name + "\" is no register or lane"};
    }
    const bool single = target.Slot >= kSlotVI0 && target.Slot != kSlotAcc;  // VI, I, Q, P, R
    if (!single && target.Lane < 0) throw TRequestError{"\"" + name + "\" has four lanes: set one of them"};
    const int lane = target.Lane < 0 ? 0 : target.Lane;
    if (ApplyLaneEdit(*machine_, target.Slot, lane, value, TRegisterFormat::FloatingPoint) !=
        TLaneEdit::Written) {
      throw TRequestError{"\"" + name + "\" cannot take \"" + value + "\""};
    }
    session_.NoteRegisterEdit();
    const TRegister& reg = machine_->Regs[target.Slot];
    const bool isVI = target.Slot >= kSlotVI0 && target.Slot < kSlotAcc;
    Respond(request, {{"value", isVI ? std::to_string(reg.VISigned()) : FloatText(reg.LaneFloat(lane))}});
  }

  void Evaluate(const json& request) {
    const json& args = Arguments(request);
    const std::string text = Require<std::string>(args, "expression");
    TExpression expression;
    TExpressionError error;
    TValue value;
    if (!expression.Parse(text, error) || !expression.Evaluate(*machine_, value, error)) {
      throw TRequestError{error.Text()};
    }
    json body = {{"result", value.Text()}, {"variablesReference", 0}};
    TWatchTarget target;
    if (ParseWatchTarget(text, target, error) && target.Kind == TWatchTarget::TKind::Memory) {
      body["memoryReference"] = kMemoryReference;
    }
    Respond(request, body);
  }

  // The data memory as bytes: quadword a at offset 16 * a, lanes x..w, each
  // word little-endian.
  void ReadMemory(const json& request) {
    const json& args = Arguments(request);
    const std::string reference = Require<std::string>(args, "memoryReference");
    if (reference != kMemoryReference) throw TRequestError{"unknown memory reference \"" + reference + "\""};
    const int64_t start = Get<int64_t>(args, "offset", 0);
    const int64_t count = Require<int64_t>(args, "count");
    if (count < 0) throw TRequestError{"a negative count"};
    const int64_t from = std::clamp<int64_t>(start, 0, kMemoryBytes);
    const int64_t to = std::clamp<int64_t>(start + std::min<int64_t>(count, kMemoryBytes), 0, kMemoryBytes);
    std::vector<unsigned char> bytes;
    for (int64_t i = from; i < to; ++i) {
      const uint32_t word = machine_->DataMemory[i / 16].Words[(i % 16) / 4];
      bytes.push_back(static_cast<unsigned char>(word >> (8 * (i % 4))));
    }
    json body = {{"address", std::to_string(from)}, {"data", Base64(bytes.data(), bytes.size())}};
    if (to - from < count) body["unreadableBytes"] = count - (to - from);
    Respond(request, body);
  }

  void WriteMemory(const json& request) {
    const json& args = Arguments(request);
    const std::string reference = Require<std::string>(args, "memoryReference");
    if (reference != kMemoryReference) throw TRequestError{"unknown memory reference \"" + reference + "\""};
    const int64_t start = Get<int64_t>(args, "offset", 0);
    std::vector<unsigned char> bytes;
    if (!FromBase64(Require<std::string>(args, "data"), bytes)) throw TRequestError{"data is not base64"};
    if (start < 0 || start + static_cast<int64_t>(bytes.size()) > kMemoryBytes) {
      throw TRequestError{"the bytes fall outside the data memory (0.." + std::to_string(kMemoryBytes - 1) +
                          ")"};
    }
    int noted = -1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int64_t at = start + static_cast<int64_t>(i);
      const int address = static_cast<int>(at / 16);
      if (address != noted) {
        session_.NoteMemoryEdit(address);
        noted = address;
      }
      uint32_t& word = machine_->DataMemory[address].Words[(at % 16) / 4];
      const int shift = static_cast<int>(8 * (at % 4));
      word = (word & ~(uint32_t{0xFF} << shift)) | (uint32_t{bytes[i]} << shift);
    }
    Respond(request, {{"bytesWritten", bytes.size()}});
    Event("memory", {{"memoryReference", kMemoryReference}, {"offset", start}, {"count", bytes.size()}});
  }

  void ExceptionInfo(const json& request) {
    const std::string& error = session_.LastError();
    Respond(request, {{"exceptionId", error.empty() ? "none" : "run-error"},
                      {"description", error},
                      {"breakMode", "always"}});
  }

  TTransport& transport_;
  std::unique_ptr<TMachine> machine_;
  TTextPool pool_;
  TOutputLog log_;
  TAdapterFrontEnd frontEnd_;
  TSession session_;
  int seq_ = 0;
  bool launched_ = false;
  bool configured_ = false;
  bool started_ = false;
  bool stopOnEntry_ = false;
  bool disconnected_ = false;
  bool pauseRequested_ = false;
  uint64_t piece_ = 2000;  // steps of a run between looks at the requests
  std::string programPath_;
  std::string memoryPath_;
  TSourceLineMap lines_;
  std::map<std::string, std::vector<TBreakpointSpec>> breakpoints_;
  std::string messages_;
  std::vector<TIncoming> deferred_;
};

void TAdapterFrontEnd::ShowMessage(const std::string& text) { server_.Message(text); }
void TAdapterFrontEnd::ShowError(const std::string& text) { server_.Message(text); }
void TAdapterFrontEnd::LetEventsThrough() { server_.LetEventsThrough(); }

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
