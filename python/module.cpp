// The zarvik extension module: a machine with its session as Python and
// NumPy values, and sweeps of many runs on native threads.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/defs.h"
#include "core/register_names.h"
#include "core/utf8.h"
#include "core/version.h"
#include "debugger/command_gate.h"
#include "debugger/execution_history.h"
#include "debugger/expression.h"
#include "debugger/stop_rules.h"
#include "machine_state.h"
#include "script_machine.h"
#include "sweep.h"
#include "tuning_bindings.h"

namespace py = pybind11;

namespace zarvik {
namespace {

// The exception classes of the package (set when the module is imported).
PyObject* gError = nullptr;
// The module holds one strong reference to each of these classes from import on and never gives it
// back, so every function here may use the pointers without counting references.
PyObject* gLoadError = nullptr;
PyObject* gRunError = nullptr;
PyObject* gConditionError = nullptr;

// `line` none: the error names no line.
py::object MadeError(PyObject* type, const std::string& text, std::optional<int> line) {
  // Python's str refuses bytes that are not UTF-8, so the text is made valid first. Otherwise
  // making the error would itself fail and hide the problem it was to report.
  const std::string message = ValidUtf8(text);
  // Calling the class with the message puts it into the exception's args, so str(e) shows it. The
  // attributes below are set on this one instance, not on the class.
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  error.attr("message") = message;
  error.attr("line") = line ? py::cast(*line) : py::none();
  return error;
}

// Needs the GIL. PyErr_SetObject takes its own reference to the error, and error_already_set picks
// up the exception just set and carries it through the C++ frames, whose scopes unwind on the way.
[[noreturn]] void Throw(PyObject* type, const py::object& error) {
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

// The short way for errors that carry only a message and perhaps a line. Errors with more
// attributes are built with MadeError, filled in and then passed to Throw.
[[noreturn]] void Raise(PyObject* type, const std::string& message, std::optional<int> line = std::nullopt) {
  Throw(type, MadeError(type, message, line));
}

// A load error with where and why: `path` the file as named, `line` the file's
// own line (a long line cut into pieces counts once), `column` (1-based) and
// `cause`; each None when the problem does not say it.
[[noreturn]] void RaiseLoadProblem(const std::string& message, const TProblem& problem) {
  // File lines are 1-based, so 0 or less means that no line is known and becomes None. Program
  // lines, in RaiseRunError and RaiseConditionError, count from 0 and are tested with >= 0
  // instead.
  py::object error =
      MadeError(gLoadError, message, problem.Line > 0 ? std::optional<int>(problem.Line) : std::nullopt);
  // The path may hold bytes that are not UTF-8, and so may the cause. Both are made valid here as
  // the message was, or the cast to str would throw.
  error.attr("path") = problem.File.empty() ? py::none() : py::cast(ValidUtf8(problem.File));
  error.attr("column") = problem.Column > 0 ? py::cast(problem.Column) : py::none();
  error.attr("cause") = problem.Cause.empty() ? py::none() : py::cast(ValidUtf8(problem.Cause));
  Throw(gLoadError, error);
}

// Set through set_bundled_definitions, which has to be called before the first machine or sweep
// job that names no definitions of its own. Later changes reach only what is made after them.
std::string BundledDefinitionsPath;

// The bytes of a text: its UTF-8, where the file system's undecodable bytes
// (os.fsdecode's surrogates) are those bytes again.
std::string TextBytes(const py::handle& text) {
  // A file name byte 0xFF that Python decoded to U+DCFF comes out as 0xFF again. A lone surrogate
  // outside U+DC80 to U+DCFF stands for no byte, and the encode call raises UnicodeEncodeError.
  return text.attr("encode")("utf-8", "surrogateescape").cast<std::string>();
}

// The whole text of a file; empty when it cannot be read.
std::string FileText(const std::string& path) {
  // Binary mode keeps line ends as they are in the file. This matters because Restore compares
  // definitions byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : std::string();
}

// A definitions table read from a file (the bundled one when neither is
// given) or from text; null with the problem and its message when it does not
// read whole.
std::shared_ptr<const TInstrDefs> DefinitionsOf(const std::optional<std::string>& path,
                                                const std::optional<std::string>& text, TProblem& problem,
                                                std::string& message) {
  // Does not raise for a table that fails to read. ReadDefinitions turns the problem into a
  // LoadError, while a sweep keeps the message as the fault of the jobs that use the table. When
  // both text and path are given, the text wins.
  auto defs = std::make_shared<TInstrDefs>();
  TDefsLoadResult detail;
  std::string source;
  int ok = 0;
  if (text) {
    source = "definitions text";
    ok = LoadInstrDefsFromText(*defs, text->data(), text->size(), &detail);
  } else {
    source = path ? *path : BundledDefinitionsPath;
    ok = LoadInstrDefs(*defs, source.c_str(), &detail);
    // From here on source is only the wording for the message. The path itself was already used
    // for loading above, and problem.File takes it again from the arguments.
    source = "the definitions file \"" + source + "\"";
  }
  // Only 1 counts as success. The table is handed on whole or not at all, so no caller sees one
  // that is partly filled.
  if (ok == 1) return defs;
  // Cleared first so that nothing a caller left in the problem shows beside the new fault. The
  // file stays empty for definitions given as text, which makes the error's path None.
  problem = {};
  problem.Kind = TProblemKind::Definitions;
  problem.File = text ? std::string() : (path ? *path : BundledDefinitionsPath);
  problem.Line = detail.Line;
  problem.Cause = DefsProblemText(detail.Problem);
  message = "Cannot use " + source + ": " + problem.Cause +
            (detail.Line > 0 ? " (line " + std::to_string(detail.Line) + ")" : "");
  return nullptr;
}

// The raising form, for a single machine: it returns a table or leaves with a LoadError, and never
// returns null.
std::shared_ptr<const TInstrDefs> ReadDefinitions(const std::optional<std::string>& path,
                                                  const std::optional<std::string>& text) {
  TProblem problem;
  std::string message;
  auto defs = DefinitionsOf(path, text, problem, message);
  if (!defs) RaiseLoadProblem(message, problem);
  return defs;
}

// toupper is defined only for unsigned char values and EOF, so a plain char that may be negative
// has to be converted first.
std::string UpperName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Serves both a machine's profile and a sweep's results, so that the two give records with the
// same keys. A key added or renamed here changes both.
py::dict ProfileRecord(int line, const std::string& upper, const std::string& lower, const TLineProfile& p) {
  py::dict row;
  row["line"] = line;
  row["upper"] = ValidUtf8(upper);
  row["lower"] = ValidUtf8(lower);
  row["runs"] = p.Runs;
  row["cycles"] = p.Cycles;
  row["stall_cycles"] = p.StallCycles();
  row["operand_stalls"] = p.OperandStalls;
  row["issue_stalls"] = p.IssueStalls;
  row["p_waits"] = p.PWaits;
  row["q_waits"] = p.QWaits;
  row["wait_cycles"] = p.WaitCycles;
  return row;
}

// A machine for scripts. The GIL is let go while the engine runs; one
// command at a time (another thread's command meanwhile raises).
class TPyMachine {
 public:
  // The definitions are read before the session is made, so a bad table raises LoadError with no
  // session begun. The text is kept beside the parsed table because Snapshot needs the text, not
  // the table.
  TPyMachine(std::optional<std::string> defs, std::optional<std::string> defsText, bool log, bool profile,
             bool events, bool history) {
    options_.Log = log;
    options_.Profile = profile;
    options_.Events = events;
    options_.History = history;
    const std::shared_ptr<const TInstrDefs> table = ReadDefinitions(defs, defsText);
    // The definitions' text goes with every snapshot: a state means what it
    // says only over the same table.
    defsText_ = defsText ? *defsText : FileText(defs ? *defs : BundledDefinitionsPath);
    // machine_ points into the session just made. It is set this once, and Close relies on its
    // staying valid.
    script_ = std::make_unique<TScriptMachine>(*table, options_);
    machine_ = &script_->Machine();
  }
  // A machine like `other`, in the state `state`.
  static std::unique_ptr<TPyMachine> Made(const TScriptOptions& options, const TMachineState& state) {
    // The new machine is built from the state's own definitions text, so the comparison in Restore
    // holds. If Restore raises, the unique_ptr takes the half-made machine down with it.
    auto made = std::make_unique<TPyMachine>(std::nullopt, state.DefsText, options.Log, options.Profile,
                                             options.Events, options.History);
    made->Restore(state);
    return made;
  }

  // Lets the session, its log, profile, events and histories go; the
  // machine's memory stays for the views still held, which keep their last
  // values. Every later call but close raises.
  void Close() {
    // Tested before the command scope, which raises on a closed machine. This is what lets close
    // be called twice, for example by hand inside a with block.
    if (closed_) return;
    // Waits for reads in progress on other threads, and raises when a command is running, so the
    // session is not taken apart under either of them.
    TCommandScope scope(*this, "close");
    // Set before the session goes, since this flag is what the scopes and Stop look at before they
    // use script_.
    closed_ = true;
    // machine_ is not changed here. The views and machine_ itself depend on TakeMachine handing
    // over the very object they already point into, and on keptMachine_ holding it for as long as
    // this object lives.
    keptMachine_ = script_->TakeMachine();
    script_.reset();
  }
  bool Closed() const { return closed_; }

  std::shared_ptr<TMachineState> Snapshot() {
    // A snapshot counts as a read, so it is refused while a command runs on another thread and is
    // never taken between two steps of a run.
    TReadScope read(*this);
    // Edits since the last command go to the history now, as the next
    // command would take them, so that the journal leads to this state.
    script_->TakeDirectEdits();
    return std::make_shared<TMachineState>(CaptureState(*script_, watches_, defsText_));
  }
  void Restore(const TMachineState& state) {
    TCommandScope scope(*this, "restore");
    // The texts are compared byte for byte, so definitions that differ only in a space are already
    // other definitions. The check comes before the session is touched, and a refusal leaves the
    // machine as it was.
    if (state.DefsText != defsText_) Raise(gError, "the snapshot was taken with other definitions");
    const TCommandResult restored = script_->Restore(state);
    if (!restored) Raise(gError, "cannot restore the snapshot: " + ProblemText(restored.Problem));
    // Taken over only after the session accepted the state. This list has to match the session's
    // watchpoints, because the next snapshot is made from it.
    watches_ = state.Watches;
  }
  const TScriptOptions& Options() const { return options_; }

  void Load(const std::filesystem::path& path) {
    TCommandScope scope(*this, "load");
    // A failure goes through RaiseLoadError, which looks up the loader's own first error. The
    // command's result alone need not name the line and column in the source.
    const TCommandResult loaded = script_->Load(path.string());
    if (!loaded) RaiseLoadError(loaded.Problem);
  }
  void LoadText(const py::str& source, const py::str& name) {
    TCommandScope scope(*this, "load_text");
    // Both strings go through TextBytes, so source or names with bytes that are not UTF-8 reach
    // the assembler unchanged.
    const TCommandResult loaded = script_->LoadText(TextBytes(source), TextBytes(name));
    if (!loaded) RaiseLoadError(loaded.Problem);
  }
  void LoadMemory(const std::filesystem::path& path) {
    TCommandScope scope(*this, "load_memory");
    const TCommandResult loaded = script_->LoadMemory(path.string());
    // RaiseLoadProblem is called directly here and not through RaiseLoadError. That one reads the
    // problems of the last program load and would blame a line of the program for a fault in the
    // memory image.
    if (!loaded) RaiseLoadProblem(ProblemText(loaded.Problem), loaded.Problem);
  }
  void LoadMemoryText(const py::str& text, const py::str& name) {
    TCommandScope scope(*this, "load_memory_text");
    const TCommandResult loaded = script_->LoadMemoryText(TextBytes(text), TextBytes(name));
    if (!loaded) RaiseLoadProblem(ProblemText(loaded.Problem), loaded.Problem);
  }
  void SaveMemory(const std::filesystem::path& path) {
    TCommandScope scope(*this, "save_memory");
    const TCommandResult saved = script_->SaveMemory(path.string());
    if (!saved) Raise(gError, ProblemText(saved.Problem));
  }
  void SaveProgram(const std::filesystem::path& path) {
    TCommandScope scope(*this, "save_program");
    // Asked after the scope is held, since the closed check there is what makes script_ usable.
    // The same order holds in Step and Run.
    RequireProgram();
    const TCommandResult saved = script_->SaveProgram(path.string());
    if (!saved) Raise(gError, ProblemText(saved.Problem));
  }
  void Reset() {
    TCommandScope scope(*this, "reset");
    script_->Reset();
  }
  void Restart() {
    TCommandScope scope(*this, "restart");
    if (!script_->Session().ProgramLoaded()) Raise(gError, "No program loaded");
    // Restarting loads the program again, so it can fail as a load does and raises the same
    // LoadError.
    const TCommandResult loaded = script_->Restart();
    if (!loaded) RaiseLoadError(loaded.Problem);
  }

  std::string Step() {
    TCommandScope scope(*this, "step");
    RequireProgram();
    // Declared outside the inner block so that it outlives the release of the GIL. Raising makes
    // Python objects and must wait until the block has ended and the GIL is held again.
    TStepResult result;
    {
      py::gil_scoped_release release;
      // No Python object may be touched in this block. The command scope stays held through it,
      // which keeps other threads' commands and reads off the machine while they are free to run
      // Python.
      result = script_->Step();
    }
    if (result.Outcome == TStepOutcome::Error) RaiseRunError(result.Problem);
    // The name comes from the session's last stop and not from the step's outcome, so the returned
    // string and the stop_reason property agree.
    return ScriptStopName(script_->LastStop());
  }

  // One run of the session's loop with the GIL let go; every 65536 steps
  // it takes the GIL back to look for Ctrl+C and signals.
  std::string Run(uint64_t maxSteps, const std::optional<std::vector<int>>& breakpoints,
                  bool leaveBreakpoint) {
    TCommandScope scope(*this, "run");
    RequireProgram();
    if (breakpoints) {
      for (const int line : *breakpoints) CheckLine(line);
      for (const int line : *breakpoints) MarkBreakpoint(line, true);
    }
    bool signalled = false;
    TScriptRun run;
    run.MaxSteps = maxSteps;
    run.LeaveBreakpoint = leaveBreakpoint;
    run.KeepGoing = [&] {
      // Called while the engine runs without the GIL. The safe point comes before the GIL is
      // taken, so nothing the gate does there happens with the GIL held.
      gate_.SafePoint();
      py::gil_scoped_acquire acquire;
      // A non-zero result means that a signal handler raised, as Ctrl+C does with
      // KeyboardInterrupt. The exception stays set on this thread; returning false ends the loop,
      // and the code after the run throws it.
      signalled = PyErr_CheckSignals() != 0;
      return !signalled;
    };
    TRunResult result;
    {
      py::gil_scoped_release release;
      result = script_->Run(run);
    }
    // Comes before the other outcomes because a Python exception is already pending. Building
    // another error or returning a value on top of it would break the interpreter's rules.
    if (signalled) throw py::error_already_set();
    // Error and ConditionError become exceptions; the remaining ends of a run are returned by
    // name. Breakpoints set from the argument stay set in either case.
    if (result.Reason == TRunOutcome::Error) RaiseRunError(result.Problem);
    if (result.Reason == TRunOutcome::ConditionError) RaiseConditionError(result.Problem);
    return ScriptStopName(script_->LastStop());
  }
  // Asks a run under way to end after its current step; from any thread,
  // without waiting for the machine.
  void Stop() {
    // Holds the GIL throughout, as close does where it lets the session go:
    // it never meets a machine half closed.
    if (!closed_) script_->RequestStop();
  }

  bool StepBack() {
    TCommandScope scope(*this, "step_back");
    return script_->StepBack();
  }

  // MarkBreakpoint does the work without a scope of its own because Run and BreakIf call it inside
  // theirs, where a second command would be refused.
  void SetBreakpoint(int line, bool on) {
    TCommandScope scope(*this, "set_breakpoint");
    MarkBreakpoint(line, on);
  }
  // Valid lines run from 0 to LineCount - 1. A negative line is an error and does not count from
  // the end as a Python index would.
  void CheckLine(int line) const {
    const TMachine& m = script_->Machine();
    if (line < 0 || line >= m.LineCount) {
      throw py::index_error("line " + std::to_string(line) + ": the program has lines 0 to " +
                            std::to_string(m.LineCount - 1));
    }
  }
  // Writes the flag straight into the program line, so the caller has to hold a command scope. It
  // touches only the flag and not a condition kept in the session's stop rules.
  void MarkBreakpoint(int line, bool on) {
    CheckLine(line);
    script_->Machine().Lines[line].Breakpoint = on ? 1 : 0;
  }
  // A breakpoint with a condition, a hit condition or a log message, as the
  // debug adapter and the runner's --break LINE:CONDITION set them.
  void BreakIf(int line, const std::string& condition, const std::string& hitCondition,
               const std::string& logMessage) {
    TCommandScope scope(*this, "break_if");
    // Marking first also checks the line, so an index outside the program raises before any
    // expression is read. If the rule is then refused the mark is taken off, or the line would
    // stop every run without the condition the user asked for.
    MarkBreakpoint(line, true);
    std::string error;
    if (!script_->Session().StopRules().SetLineRule(line, {condition, hitCondition, logMessage}, error)) {
      MarkBreakpoint(line, false);
      Raise(gError, error);
    }
  }
  // A watchpoint: the run stops after the step that writes the target
  // (when the condition, if any, then holds). Returns its number.
  int Watch(const std::string& target, const std::string& condition) {
    TCommandScope scope(*this, "watch");
    std::string error;
    // A negative number means that the target or condition was refused. The spec joins watches_
    // only after success, so that list keeps the same watchpoints in the same order as the
    // session.
    const int id = script_->Session().StopRules().AddWatch({target, condition}, error);
    if (id < 0) Raise(gError, error);
    watches_.push_back({target, condition});
    return id;
  }
  void ClearWatches() {
    TCommandScope scope(*this, "clear_watches");
    script_->Session().StopRules().ClearWatches();
    // Both lists have to be emptied together. With only the session's cleared, the next snapshot
    // would carry the old watchpoints and a restore would bring them back.
    watches_.clear();
  }
  // The value of an expression over the machine: an int, a float, or a
  // tuple of four floats for a whole register or quadword.
  py::object Evaluate(const std::string& text) {
    TReadScope read(*this);
    TExpression expression;
    TExpressionError error;
    TValue value;
    // Parsing and evaluating share one error object. The || stops at the first failure, so the
    // error raised belongs to the stage that failed.
    if (!expression.Parse(text, error) || !expression.Evaluate(script_->Machine(), value, error)) {
      Raise(gError, error.Text());
    }
    switch (value.Kind) {
      case TValue::TKind::Integer: return py::int_(value.Integer);
      case TValue::TKind::Float: return py::float_(value.Float);
      case TValue::TKind::Vector:
        return py::make_tuple(value.Lanes[0], value.Lanes[1], value.Lanes[2], value.Lanes[3]);
    }
    // Reached only if the kind is none of the three above; each case returns.
    return py::none();
  }

  // Lines come out in ascending order. A line set by break_if is among them, since its flag is set
  // just as set_breakpoint sets it.
  std::vector<int> Breakpoints() {
    TReadScope read(*this);
    std::vector<int> lines;
    const TMachine& m = script_->Machine();
    for (int line = 0; line < m.LineCount; ++line) {
      if (m.Lines[line].Breakpoint != 0) lines.push_back(line);
    }
    return lines;
  }

  // Views into the machine; `self` keeps it alive as long as they live.
  static py::array RegisterView(py::object self, py::dtype dtype, int firstSlot, int count, bool vi) {
    // Takes no scope itself; the property functions hold one while they call it. Passing self as
    // the base makes NumPy point into the machine instead of copying and keeps the Python object
    // alive with the array.
    TPyMachine& me = self.cast<TPyMachine&>();
    TRegister* regs = &me.Machine().Regs[firstSlot];
    // One 16-bit value per register, read at the first bytes of X and stepping a whole TRegister
    // each time. On a little-endian machine that is the low half of the lane.
    if (vi) {
      return py::array(dtype, {count}, {static_cast<py::ssize_t>(sizeof(TRegister))}, &regs->X, self);
    }
    // Rows step by a whole TRegister and columns by 4 bytes. Element [2, 1] lies 2 *
    // sizeof(TRegister) + 4 bytes after the first X, the second lane of the third register. The
    // four lanes must therefore stay adjacent in TRegister, starting at X.
    return py::array(dtype, {count, 4}, {static_cast<py::ssize_t>(sizeof(TRegister)), py::ssize_t{4}},
                     &regs->X, self);
  }
  static py::array LanesView(py::object self, int slot) {
    TPyMachine& me = self.cast<TPyMachine&>();
    // One register's four adjacent lanes, with nothing to step over, so the stride is just the
    // size of a float.
    return py::array(py::dtype::of<float>(), {4}, {4}, &me.Machine().Regs[slot].X, self);
  }
  static py::array StampView(py::object self, bool lastWrite) {
    TPyMachine& me = self.cast<TPyMachine&>();
    // The stamp sits inside each TRegister, so the view steps from register to register over
    // everything between. It covers all slots, and an index into it is the slot number.
    TRegister& first = me.Machine().Regs[0];
    py::array view(py::dtype::of<int32_t>(), {kRegisterCount}, {static_cast<py::ssize_t>(sizeof(TRegister))},
                   lastWrite ? &first.LastWrite : &first.LastRead, self);
    return ReadOnly(view);
  }
  static py::array MemoryView(py::object self, py::dtype dtype) {
    TPyMachine& me = self.cast<TPyMachine&>();
    // A quadword is 16 bytes of four 4-byte words, so element [12, 1] is at byte 12 * 16 + 4 =
    // 196. The dtype only decides how those bytes are read, and it must be 4 bytes wide to fit
    // these strides.
    return py::array(dtype, {kMemoryQuadwords, 4}, {py::ssize_t{16}, py::ssize_t{4}},
                     &me.Machine().DataMemory[0].Words[0], self);
  }
  static py::array LineCyclesView(py::object self) {
    TPyMachine& me = self.cast<TPyMachine&>();
    TMachine& m = me.Machine();
    // The length is fixed from LineCount when the view is made. After loading a program of another
    // length the view has to be fetched again to match it.
    py::array view(py::dtype::of<int32_t>(), {static_cast<py::ssize_t>(m.LineCount)},
                   {static_cast<py::ssize_t>(sizeof(TProgramLine))}, &m.Lines[0].LineCycles, self);
    return ReadOnly(view);
  }
  static py::array ClipView(py::object self) {
    TPyMachine& me = self.cast<TPyMachine&>();
    // The four flag words are adjacent 2-byte values, so this stride is the element size. MacView
    // does the same with 1-byte values.
    return py::array(py::dtype::of<uint16_t>(), {4}, {2}, me.Machine().ClipFlags, self);
  }
  static py::array MacView(py::object self) {
    TPyMachine& me = self.cast<TPyMachine&>();
    return py::array(py::dtype::of<int8_t>(), {4}, {1}, me.Machine().MacFlags, self);
  }
  static py::array ReadOnly(py::array view) {
    // Clears the flag on the given array and returns that same array. The machine can still change
    // the values, and the view shows them.
    view.attr("setflags")(py::arg("write") = false);
    return view;
  }

  py::array Stalls() {
    TReadScope read(*this);
    // The countdown is worked out by Stall for each slot and is not a field that a view could
    // point at, so the values go into a new array that later steps do not change.
    py::array_t<int32_t> out(kRegisterCount);
    auto data = out.mutable_unchecked<1>();
    for (int slot = 0; slot < kRegisterCount; ++slot) data(slot) = script_->Machine().Stall(slot);
    return out;
  }

  // Still valid after Close, when it gives the kept machine, because older views rest on that
  // memory.
  TMachine& Machine() { return *machine_; }
  // Not valid after Close, where script_ is null. Callers first take a scope, whose closed check
  // raises, or test Closed() themselves, as __repr__ does.
  TScriptMachine& Script() { return *script_; }
  TCommandGate& Gate() { return gate_; }

  py::list Log() {
    TReadScope read(*this);
    py::list lines;
    const TLogStore* log = script_->Log();
    // The session has no log store when the machine was made with log=False, and the answer is
    // then an empty list and not an error.
    if (log == nullptr) return lines;
    for (std::size_t i = 0; i < log->Count(); ++i) lines.append(ValidUtf8(log->Line(i)));
    return lines;
  }

  py::list Events() {
    TReadScope read(*this);
    py::list out;
    // The runner's --trace objects: a step's beginning has no unit, only a
    // try has a status and a cause.
    for (const TEvent& e : script_->Listener().Events()) {
      // Text events are left out here; the lines of text are read through the log property.
      if (e.Kind == TEventKind::Text) continue;
      py::dict event;
      event["cycle"] = e.Cycle;
      event["line"] = e.Line;
      if (e.Kind != TEventKind::StepBegin) event["unit"] = EventUnitName(e.Unit);
      event["kind"] = EventKindName(e.Kind);
      if (e.Kind == TEventKind::Try) {
        event["status"] = e.Status;
        event["cause"] = CauseName(e.Cause);
        // A negative source means that the try waited for no line or no register. The key is then
        // left out altogether, so readers have to test for it before using it.
        if (e.SourceLine() >= 0) event["waits_for"] = e.SourceLine();
        if (e.SourceSlot() >= 0) event["register"] = SlotName(e.SourceSlot());
      }
      out.append(event);
    }
    return out;
  }

  py::list Profile() {
    TReadScope read(*this);
    py::list rows;
    const TProfile& profile = script_->Listener().Profile();
    // Goes over every line a program can have and not only LineCount, and drops those that never
    // ran. Rows therefore come in line order, not by cost.
    for (int line = 0; line < kMaxLines; ++line) {
      const TLineProfile& p = profile.Line(line);
      if (p.Runs == 0) continue;
      // The second argument of LineText picks the half of the line: 0 gives the upper instruction,
      // 1 the lower.
      rows.append(ProfileRecord(line, script_->LineText(line, 0), script_->LineText(line, 1), p));
    }
    return rows;
  }

  py::list Listing() {
    TReadScope read(*this);
    py::list rows;
    const TMachine& m = script_->Machine();
    // Without this the code below would ask for the row of line -1.
    if (m.LineCount <= 0) return rows;
    TCodeView& code = script_->Session().Code();
    const int lastRow = code.RowOfLine(m, m.LineCount - 1);
    // Body rows count from 1. The upper bound is the row of the last program line, cut off at the
    // view's own number of rows, so empty rows after the program are not listed.
    for (int row = 1; row <= lastRow && row <= TCodeView::kBodyRows; ++row) {
      rows.append(py::make_tuple(ValidUtf8(code.Cell(TCodeView::kColumnPC, row)),
                                 ValidUtf8(code.Cell(TCodeView::kColumnUpper, row)),
                                 ValidUtf8(code.Cell(TCodeView::kColumnLower, row))));
    }
    return rows;
  }

 public:
  // Every entry point goes through the machine's gate, so that a second
  // thread never touches what a running command changes: a command while
  // another runs, or a read while a command runs on another thread, raises
  // RuntimeError. A command waits for reads in progress on other threads
  // without holding the GIL, which they may need to finish.
  class TCommandScope {
   public:
    // The constructor either admits the command or throws, so a method that gets past this line
    // holds the machine until its scope ends. Holding is released on every way out, exceptions
    // included.
    TCommandScope(TPyMachine& machine, const char* name) {
      // Raise makes Python objects, so this check belongs before the GIL is let go.
      if (machine.closed_) Raise(gError, "the machine is closed");
      {
        py::gil_scoped_release release;
        // The optional lets the command be made inside the block without the GIL and still outlive
        // it. Waiting here with the GIL held would lock up against a reader on another thread that
        // needs the GIL to finish.
        command_.emplace(machine.gate_, name);
      }
      // pybind11 turns std::runtime_error into Python's RuntimeError, which sets a busy machine
      // apart from zarvik.Error for a closed one.
      if (!command_->Admitted()) throw std::runtime_error(command_->Problem().Cause);
    }
    // Admission belongs to one scope, so the scope cannot be copied.
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

   private:
    std::optional<TCommandGate::TCommand> command_;
  };
  class TReadScope {
   public:
    // A read is refused at once instead of waiting, so the GIL can stay held. The gate is entered
    // in the initialiser, before the closed flag is looked at; if either check throws, read_ is
    // destroyed and the read ends.
    explicit TReadScope(TPyMachine& machine) : read_(machine.gate_, TCommandGate::TReadMode::Refuse) {
      if (machine.closed_) Raise(gError, "the machine is closed");
      if (!read_.Admitted()) throw std::runtime_error(read_.Problem().Cause);
    }

   private:
    TCommandGate::TRead read_;
  };

 private:
  // Uses the session, so it may only be called with a command scope held. Without that the closed
  // check has not been made and script_ could be null.
  void RequireProgram() const {
    if (!script_->Session().ProgramLoaded()) Raise(gError, "No program loaded");
  }
  // The program's problem: the loader's first error (the file's line and
  // column) on the command's own (the path, a file that cannot be read).
  [[noreturn]] void RaiseLoadError(TProblem problem) const {
    // The problem is taken by value because it is filled in here. Entries that are not errors are
    // skipped and the first real error wins; with none in the list, the command's own line, column
    // and cause stay.
    for (const TProblem& found : script_->Session().LoadDetail().Problems) {
      if (!found.IsError()) continue;
      problem.Line = found.Line;
      problem.Column = found.Column;
      problem.Cause = found.Cause;
      break;
    }
    // Only an empty file name is filled in. The message is built after that, so its text and the
    // error's attributes come from the same values.
    if (problem.File.empty()) problem.File = script_->Session().ProgramPath();
    RaiseLoadProblem(ProblemText(problem), problem);
  }
  // A run-time error with the program line of the step it ended.
  [[noreturn]] static void RaiseRunError(const TProblem& problem) {
    Raise(gRunError, ProblemText(problem),
          problem.ProgramLine >= 0 ? std::optional<int>(problem.ProgramLine) : std::nullopt);
  }
  // A condition that cannot be evaluated: the line where it was met, the
  // condition, the column in it and why.
  [[noreturn]] static void RaiseConditionError(const TProblem& problem) {
    // Goes the long way through MadeError because this error carries attributes that Raise has no
    // place for. The column counts within the condition's text, not within the program, and 0 or
    // less becomes None.
    py::object error =
        MadeError(gConditionError, ProblemText(problem),
                  problem.ProgramLine >= 0 ? std::optional<int>(problem.ProgramLine) : std::nullopt);
    error.attr("condition") = ValidUtf8(problem.Expression);
    error.attr("column") = problem.Column > 0 ? py::cast(problem.Column) : py::none();
    error.attr("cause") = ValidUtf8(problem.Cause);
    Throw(gConditionError, error);
  }

  // Kept because copies and pickles need them: the state says what the machine holds, the options
  // say what its session records.
  TScriptOptions options_;
  // Fixed when the machine is made. It goes into each snapshot and is what Restore compares
  // against.
  std::string defsText_;
  // Null once the machine is closed. Everything that uses it relies on a closed check made first.
  std::unique_ptr<TScriptMachine> script_;
  // The machine the views see: the script's, or after close the one kept.
  TMachine* machine_ = nullptr;
  // Empty until Close, and from then on the owner of the memory that machine_ and the views point
  // at.
  std::unique_ptr<TMachine> keptMachine_;
  // Goes from false to true once, in Close, and is never cleared, so a closed machine cannot be
  // opened again.
  std::atomic<bool> closed_{false};
  // The watchpoints as the user set them, for snapshots.
  std::vector<TWatchSpec> watches_;
  TCommandGate gate_;
};

// --- sweeps ---

py::object ValueObject(const TValueRequest& request, const std::vector<uint32_t>& bits) {
  using TKind = TValueRequest::TKind;
  // Copies the words as they are, so every bit pattern survives, those of NaNs included. The shape
  // has to hold exactly as many elements as there are words: 32 * 4 = 128 for the VF registers,
  // because the copy goes by the number of words.
  auto floats = [&bits](std::vector<py::ssize_t> shape) {
    py::array_t<float> out(shape);
    std::memcpy(out.mutable_data(), bits.data(), bits.size() * 4);
    return py::object(out);
  };
  switch (request.Kind) {
    case TKind::Register:
      // A single word means a register with one 16-bit value, which is read as signed: the word
      // 0x0000FFFF gives -1. Other registers come as four lanes.
      if (bits.size() == 1) return py::int_(static_cast<int16_t>(bits[0]));
      return floats({4});
    case TKind::VF: return floats({32, 4});
    case TKind::Memory: return floats({kMemoryQuadwords, 4});
    case TKind::MemoryWord: return floats({4});
    case TKind::MemoryBits: {
      // Kept as uint32 and not passed through the float helper, so Python gets the patterns as
      // whole numbers.
      py::array_t<uint32_t> out({py::ssize_t{kMemoryQuadwords}, py::ssize_t{4}});
      std::memcpy(out.mutable_data(), bits.data(), bits.size() * 4);
      return out;
    }
    case TKind::VI: {
      py::array_t<int16_t> out(16);
      // Each register arrives in a word of its own and keeps the low 16 bits, so 0x00008000
      // becomes -32768.
      for (int n = 0; n < 16; ++n) out.mutable_data()[n] = static_cast<int16_t>(bits[n]);
      return out;
    }
    case TKind::LineCycles: {
      py::list out;
      for (const uint32_t value : bits) out.append(static_cast<int32_t>(value));
      return out;
    }
    case TKind::Flags: {
      py::dict out;
      // The nine words have a fixed order that this code and the sweep must share: 0 to 3 clip, 4
      // status, 5 to 8 MAC. The MAC words go through int32, so 0xFFFFFFFF comes out as -1.
      out["clip"] = py::make_tuple(bits[0], bits[1], bits[2], bits[3]);
      out["status"] = bits[4];
      out["mac"] = py::make_tuple(static_cast<int32_t>(bits[5]), static_cast<int32_t>(bits[6]),
                                  static_cast<int32_t>(bits[7]), static_cast<int32_t>(bits[8]));
      return out;
    }
  }
  return py::none();
}

// Makes Python objects, so it runs on the calling thread with the GIL held. The job is needed
// beside the result because it holds the names of the values and says whether a profile was asked
// for.
py::dict ResultObject(const TSweepResult& result, const TSweepJob& job) {
  py::dict out;
  out["status"] = result.Status;
  out["error"] = result.Error.empty() ? py::object(py::none()) : py::object(py::str(ValidUtf8(result.Error)));
  out["cycle_count"] = result.CycleCount;
  out["machine_cycle_count"] = result.MachineCycleCount;
  out["current_line"] = result.CurrentLine;
  out["steps"] = result.Steps;
  py::list profile;
  for (const TSweepProfileRow& row : result.Profile) {
    profile.append(ProfileRecord(row.Line, row.Upper, row.Lower, row.Figures));
  }
  // None says that no profile was asked for, an empty list that one was asked for and no line ran.
  out["profile"] = job.Profile ? py::object(profile) : py::object(py::none());
  py::dict values;
  for (std::size_t k = 0; k < job.Values.size(); ++k) {
    // A run that ended early may bring fewer values than were asked for. Each name still gets its
    // key, with None where there is no value. A name asked for twice gives one key.
    values[py::str(job.Values[k].Name)] =
        k < result.Values.size() ? ValueObject(job.Values[k], result.Values[k]) : py::object(py::none());
  }
  out["values"] = values;
  return out;
}

// A fault in one key of a job: the job ends with it, the others run.
struct TJobFault {
  // What the result shows as its status: load-error for definitions that do not read, job-error
  // for a key of the wrong kind or value.
  std::string Status;
  std::string Text;
};

// An absent key and None mean the same, so a job may spell out its defaults. Bytes are taken as
// they are, a str goes through TextBytes, and a number such as 5 ends the job with "expected a
// str, not int".
std::optional<std::string> OptionalString(const py::dict& spec, const char* key) {
  if (!spec.contains(key) || spec[key].is_none()) return std::nullopt;
  const py::object value = spec[key];
  if (py::isinstance<py::bytes>(value)) return value.cast<std::string>();
  if (py::isinstance<py::str>(value)) return TextBytes(value);
  throw TJobFault{"job-error",
                  "expected a str, not " + py::str(value.get_type().attr("__name__")).cast<std::string>()};
}

template <typename T>
T WholeNumber(const py::handle value) {
  // Python's bool is a kind of int, so without the second test True would pass as 1.
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) {
    throw TJobFault{"job-error", "expected a whole number, not " +
                                     py::str(value.get_type().attr("__name__")).cast<std::string>()};
  }
  try {
    // The cast fails for a number that does not fit T: -1 for max_steps, which is unsigned, gives
    // "the number -1 is out of range".
    return value.cast<T>();
  } catch (const py::cast_error&) {
    throw TJobFault{"job-error", "the number " + py::str(value).cast<std::string>() + " is out of range"};
  }
}

// The text of a regular file, read once for all the jobs that name it; none
// for anything else, which the job then loads by its path and so reports as
// the load command does.
const std::string* CachedSource(std::map<std::string, std::optional<std::string>>& cache,
                                const std::string& path) {
  // try_emplace adds an entry with no text, and that entry stays if the file cannot be read. A bad
  // path is thus looked at once per sweep, however many jobs name it. Paths are compared as
  // spelled, so a.txt and ./a.txt are read separately.
  auto [entry, added] = cache.try_emplace(path);
  if (added) {
    std::error_code error;
    // The form with an error code gives false for a path it cannot examine instead of throwing, so
    // the fault stays with the one job.
    if (std::filesystem::is_regular_file(path, error)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (in.good() || in.eof()) entry->second = text.str();
    }
  }
  // Points into the map, whose entries do not move when others are added. It is valid for as long
  // as the cache is.
  return entry->second ? &*entry->second : nullptr;
}

// Each distinct definitions file or text read once, with its fault.
struct TDefsTable {
  // Null when the definitions did not read, and then Fault holds the message. Failures are kept as
  // well, so a hundred jobs with one bad file read it once and share the text.
  std::shared_ptr<const TInstrDefs> Defs;
  std::string Fault;
};
using TDefsTables = std::map<std::pair<int, std::string>, TDefsTable>;

void ReadJobDefinitions(const py::dict& spec, TDefsTables& tables, TSweepJob& job, const char*& key) {
  // Settled before anything is read, so that a fault thrown below names the key the definitions
  // come from.
  key = spec.contains("defs_text") && !spec["defs_text"].is_none() ? "defs_text" : "defs";
  const auto defs = OptionalString(spec, "defs");
  const auto defsText = OptionalString(spec, "defs_text");
  // The number keeps paths (0) and texts (1) apart, so a text that happens to equal a path does
  // not get that path's table.
  const std::pair<int, std::string> tableKey =
      defsText ? std::pair(1, *defsText) : std::pair(0, defs ? *defs : BundledDefinitionsPath);
  auto found = tables.find(tableKey);
  if (found == tables.end()) {
    TProblem problem;
    TDefsTable table;
    // Only the message is kept. A sweep reports text and a status, not an exception with path and
    // line, so the problem itself is dropped.
    table.Defs = DefinitionsOf(defs, defsText, problem, table.Fault);
    found = tables.emplace(tableKey, std::move(table)).first;
  }
  if (!found->second.Defs) throw TJobFault{"load-error", found->second.Fault};
  // Jobs with the same definitions share one table. It is const, and the shared pointer keeps it
  // for as long as one of the jobs has it.
  job.Defs = found->second.Defs;
}

void ReadJobProgram(const py::dict& spec, std::map<std::string, std::optional<std::string>>& sources,
                    TSweepJob& job, const char*& key) {
  // Source text wins over a path. When it is given, the program key is not even looked at.
  key = "source";
  if (const auto source = OptionalString(spec, "source")) {
    job.ProgramFromText = true;
    job.ProgramText = *source;
    return;
  }
  key = "program";
  const auto program = OptionalString(spec, "program");
  if (!program) throw TJobFault{"job-error", "a job needs a program (a path) or a source (its text)"};
  // The path is set even when the text comes from the cache, so the job has both. When the cache
  // gives nothing, the path alone is left and ProgramFromText is not set here.
  job.ProgramPath = *program;
  if (const std::string* text = CachedSource(sources, *program)) {
    job.ProgramFromText = true;
    job.ProgramText = *text;
  }
}

void ReadJobSettings(const py::dict& spec, TSweepJob& job, const char*& key) {
  // key moves on before each value is read. A fault can be thrown anywhere below, and JobsOf names
  // whatever key stands here at that moment, so a new setting has to set it first as well.
  key = "memory_text";
  if (const auto text = OptionalString(spec, "memory_text")) {
    job.HasMemory = job.MemoryFromText = true;
    job.MemoryText = *text;
  } else {
    key = "memory";
    if (const auto path = OptionalString(spec, "memory")) {
      // Only the path is noted. Unlike programs, memory images are not read ahead here.
      job.HasMemory = true;
      job.MemoryPath = *path;
    }
  }
  key = "max_steps";
  if (spec.contains(key) && !spec[key].is_none()) job.MaxSteps = WholeNumber<uint64_t>(spec[key]);
  key = "breakpoints";
  if (spec.contains(key) && !spec[key].is_none()) {
    // A str can be iterated too, so without this test "12" would be taken apart into characters
    // and the fault would speak of one of them instead of the list.
    if (py::isinstance<py::str>(spec[key])) throw TJobFault{"job-error", "expected a list of line numbers"};
    for (const py::handle line : py::iter(spec[key])) job.Breakpoints.push_back(WholeNumber<int>(line));
  }
  key = "profile";
  if (spec.contains(key)) {
    // Unlike the other settings, None is a fault here: a profile key that is present has to be
    // True or False.
    if (!py::isinstance<py::bool_>(spec[key])) throw TJobFault{"job-error", "expected True or False"};
    job.Profile = spec[key].cast<bool>();
  }
  key = "values";
  if (spec.contains(key) && !spec[key].is_none()) {
    if (py::isinstance<py::str>(spec[key])) throw TJobFault{"job-error", "expected a list of names"};
    for (const py::handle item : py::iter(spec[key])) {
      if (!py::isinstance<py::str>(item)) throw TJobFault{"job-error", "expected names (str)"};
      const std::string name = item.cast<std::string>();
      TValueRequest request;
      // Names are checked now, before a run starts, so a misspelt one costs no simulation. The
      // requests keep their order, which is how ResultObject pairs them with the values.
      if (!ParseValueRequest(name, request)) throw TJobFault{"job-error", "no such value: \"" + name + "\""};
      job.Values.push_back(request);
    }
  }
}

// Jobs come as dicts normalised by the package: program or source, defs or
// defs_text, memory or memory_text, max_steps, breakpoints, values, profile.
// A key that does not hold fails its own job, named as jobs[N]["key"].
std::vector<TSweepJob> JobsOf(const py::list& specs) {
  // The two caches live for this one call. A later sweep reads the files again and sees changes
  // made in between.
  std::vector<TSweepJob> jobs;
  TDefsTables tables;
  std::map<std::string, std::optional<std::string>> sources;
  for (const py::handle item : specs) {
    TSweepJob job;
    // One job is added for every item, faulty or not, so the number of jobs so far is the place of
    // this item in the list.
    std::size_t index = jobs.size();
    // Empty until the first reader sets it, which tells the handler below that the fault concerns
    // the whole job and not one key.
    const char* key = "";
    // Only a TJobFault stays with its job. Another exception, such as a Python error from
    // iterating a value, leaves this function and ends the whole sweep.
    try {
      if (!py::isinstance<py::dict>(item)) throw TJobFault{"job-error", "a job is a path or a dict"};
      const py::dict spec = py::reinterpret_borrow<py::dict>(item);
      // A batch of a longer list names its jobs by their places in it.
      if (spec.contains("_index")) index = spec["_index"].cast<std::size_t>();
      job.Name = "jobs[" + std::to_string(index) + "]";
      ReadJobDefinitions(spec, tables, job, key);
      ReadJobProgram(spec, sources, job, key);
      ReadJobSettings(spec, job, key);
    } catch (const TJobFault& fault) {
      // An item that is not a dict fails before it was named, so it gets its name here.
      if (job.Name.empty()) job.Name = "jobs[" + std::to_string(index) + "]";
      job.FaultStatus = fault.Status;
      // With max_steps of -1 in the fourth job this gives: jobs[3]["max_steps"]: the number -1 is
      // out of range.
      job.Fault = job.Name + (*key != 0 ? "[\"" + std::string(key) + "\"]" : std::string()) + ": " +
                  ValidUtf8(fault.Text);
      // Requests read before the fault are dropped, so the result has no entries for values that
      // were never computed.
      job.Values.clear();
    }
    // A faulty job is added too, so results stay in step with the items given.
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The results are turned into Python values in order while later jobs still
// run, so that this one thread's share overlaps with the workers'. Ctrl+C is
// looked for while waiting and every 256 results.
py::list Sweep(const py::list& specs, int workers) {
  // The dicts are turned into plain C++ jobs here, with the GIL held, so the workers need no
  // Python. jobs is declared before run and therefore still exists while run is being destroyed.
  const std::vector<TSweepJob> jobs = JobsOf(specs);
  py::list out;
  TSweepRun run(jobs, workers);
  // Cancelling comes first, or joining would wait for all the remaining jobs. The pending Python
  // exception belongs to this thread and survives the release of the GIL, so the caller can throw
  // it afterwards.
  const auto interrupt = [&run] {
    run.Cancel();
    py::gil_scoped_release release;
    run.Join();
  };
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    while (!run.Ready(i)) {
      {
        py::gil_scoped_release release;
        // The wait is cut into pieces of at most 20 ms. One long wait for a slow job would leave
        // Ctrl+C unnoticed until that job ended.
        run.WaitFor(i, std::chrono::milliseconds(20));
      }
      if (PyErr_CheckSignals() != 0) {
        interrupt();
        throw py::error_already_set();
      }
    }
    // The check above runs only when a result was not ready yet. If the workers stay ahead it
    // would never be reached, so this one looks at i = 255, 511, 767 and so on.
    if ((i & 255u) == 255u && PyErr_CheckSignals() != 0) {
      interrupt();
      throw py::error_already_set();
    }
    out.append(ResultObject(run.Result(i), jobs[i]));
    // Replaces the result with an empty one as soon as its Python copy exists, so a long sweep
    // does not hold both forms of every result until the end. Each result can thus be read only
    // once.
    run.Result(i) = TSweepResult{};
  }
  return out;
}

}  // namespace
}  // namespace zarvik

PYBIND11_MODULE(_zarvik, m) {
  using namespace zarvik;
  m.doc() = "The simulator core of the zarvik package (use the package, not this module).";
  m.attr("__version__") = kVersion;
  // Adds further bindings to this same module.
  BindTuning(m);

  // PyErr_NewExceptionWithDoc returns a new reference, hence the steal. The base comes first
  // because the three classes after it are derived from it, which lets callers catch them all with
  // zarvik.Error.
  py::object error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "zarvik.Error", "Base class of the errors the simulator raises.", PyExc_Exception, nullptr));
  py::object loadError = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "zarvik.LoadError",
      "A program, memory image or definitions file did not load. `message` is the loader's text "
      "(\"Sintax error in line N\" and the line for a program); `path` the file, `line` the file's "
      "line and `column` the column it names, `cause` why it did not load (each None when not known).",
      error.ptr(), nullptr));
  py::object runError = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "zarvik.RunError",
      "A run-time error (floating point, a memory access outside 0..999) ended a step. `message` is its "
      "text; the machine stays as the error left it.",
      error.ptr(), nullptr));
  py::object conditionError = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "zarvik.ConditionError",
      "A breakpoint's or watchpoint's condition cannot be evaluated (a division by zero, an address "
      "outside 0..999): the run stopped where it was met. `message` is the debug log's line, `line` the "
      "program line, `condition` the condition's text, `column` where in it and `cause` why.",
      error.ptr(), nullptr));
  // Each class is put on the module before it is released, since release leaves the py::object
  // empty. The reference given up goes to the global pointer, and the module holds another of its
  // own.
  m.attr("Error") = error;
  m.attr("ConditionError") = conditionError;
  gConditionError = conditionError.release().ptr();
  m.attr("LoadError") = loadError;
  m.attr("RunError") = runError;
  // Given up only now, after the derived classes took their base from it and the module took its
  // attribute.
  gError = error.release().ptr();
  gLoadError = loadError.release().ptr();
  gRunError = runError.release().ptr();

  m.def(
      "set_bundled_definitions", [](const std::string& path) { BundledDefinitionsPath = path; },
      py::arg("path"), "Sets the definitions file a machine reads when given none.");
  m.def("bundled_definitions", [] { return BundledDefinitionsPath; });
  py::list names;
  // The position in this list is the register's slot number, which is how the stamp views and
  // stalls are to be read.
  for (const char* name : kRegisterNames) names.append(name);
  m.attr("REGISTER_NAMES") = names;

  // Has no constructor in Python: snapshots come from Machine.snapshot or from unpickling. The
  // shared_ptr holder matches what TPyMachine::Snapshot returns.
  py::class_<TMachineState, std::shared_ptr<TMachineState>>(m, "Snapshot",
                                                            "A machine's whole state (Machine.snapshot).")
      .def_property_readonly("cycle_count", [](const TMachineState& s) { return s.CycleTotal; })
      .def_property_readonly("current_line", [](const TMachineState& s) { return s.CurrentLine; })
      .def_property_readonly("program",
                             [](const TMachineState& s) {
                               return s.ProgramLoaded ? py::object(py::str(ValidUtf8(s.ProgramName)))
                                                      : py::object(py::none());
                             })
      .def(py::pickle([](const TMachineState& s) { return py::bytes(StateBytes(s)); },
                      [](const py::bytes& bytes) {
                        // The bytes are decoded into a fresh state, which is handed out only when
                        // they read whole. Bytes in another format raise zarvik.Error with the
                        // reason.
                        auto state = std::make_shared<TMachineState>();
                        std::string error;
                        if (!StateFromBytes(bytes.cast<std::string>(), *state, error)) Raise(gError, error);
                        return state;
                      }));

  // Held by unique_ptr, pybind11's default, which is what Made returns. Views name the Python
  // object as their base, so the machine is not destroyed while one of them is alive.
  py::class_<TPyMachine>(m, "Machine", R"doc(
A coprocessor with its program, driven as the window's commands drive it.

Machine(defs=None, *, defs_text=None, log=True, profile=True, events=False, history=True)

defs is the path of a definitions file (the bundled one when None), defs_text its text.
log keeps the debug log, profile the per-line profile, events every report with its cause,
history the step history that step_back uses. A bad definitions file raises LoadError.
)doc")
      .def(py::init<std::optional<std::string>, std::optional<std::string>, bool, bool, bool, bool>(),
           py::arg("defs") = py::none(), py::kw_only(), py::arg("defs_text") = py::none(),
           py::arg("log") = true, py::arg("profile") = true, py::arg("events") = false,
           py::arg("history") = true)
      .def("close", &TPyMachine::Close,
           "Lets the session go with its log, profile, events and histories; views already taken keep "
           "their last values. Later calls raise zarvik.Error. A with block closes the machine at its end.")
      .def_property_readonly("closed", &TPyMachine::Closed)
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](TPyMachine& self, const py::object&, const py::object&, const py::object&) {
            self.Close();
            // False lets an exception raised inside the with block go on. A true value would
            // swallow it.
            return false;
          },
          py::arg("exc_type"), py::arg("exc_value"), py::arg("traceback"))
      .def("snapshot", &TPyMachine::Snapshot,
           "The whole state: registers with their countdowns and stamps, memory, flags, the program and its "
           "line, the cycle total, the issue counters, breakpoints with their conditions and hit counts, the "
           "watchpoints, the steps, the log's lines, the profile, the events and the step history (kept as "
           "the steps since it began, which a restore plays again).")
      .def("restore", &TPyMachine::Restore, py::arg("snapshot"),
           "Puts the machine back in a snapshot's state (the program assembled again from its source, the "
           "steps since the history began played again), so that it goes on and steps back as the "
           "original would. The snapshot must come from a machine with the same definitions.")
      .def("__copy__",
           [](TPyMachine& self) {
             // The copy goes through a snapshot in memory and not through bytes. The options are
             // passed separately because the state does not hold them.
             const std::shared_ptr<TMachineState> state = self.Snapshot();
             return TPyMachine::Made(self.Options(), *state);
           })
      .def(
          "__deepcopy__",
          [](TPyMachine& self, const py::object&) {
            // The same as __copy__, as a snapshot already takes the whole state; the memo is not
            // needed.
            const std::shared_ptr<TMachineState> state = self.Snapshot();
            return TPyMachine::Made(self.Options(), *state);
          },
          py::arg("memo"))
      .def(py::pickle(
          [](TPyMachine& self) {
            const std::shared_ptr<TMachineState> state = self.Snapshot();
            const TScriptOptions& o = self.Options();
            // The order of this tuple is the format that the function below reads by position.
            // Changing one side without the other breaks unpickling.
            return py::make_tuple(py::bytes(StateBytes(*state)), o.Log, o.Profile, o.Events, o.History);
          },
          [](const py::tuple& saved) {
            // Five parts: the state's bytes and the four options. The size is tested before any
            // part is read.
            if (saved.size() != 5) Raise(gError, "not a pickled zarvik.Machine");
            TMachineState state;
            std::string error;
            if (!StateFromBytes(saved[0].cast<std::string>(), state, error)) Raise(gError, error);
            TScriptOptions options;
            options.Log = saved[1].cast<bool>();
            options.Profile = saved[2].cast<bool>();
            options.Events = saved[3].cast<bool>();
            options.History = saved[4].cast<bool>();
            return TPyMachine::Made(options, state);
          }))
      .def("load", &TPyMachine::Load, py::arg("path"),
           "Assembles and loads the program at path (the machine is reset first). Raises LoadError.")
      .def("load_text", &TPyMachine::LoadText, py::arg("source"), py::arg("name") = "<text>",
           "Assembles and loads program source text; name stands for the path in the log.")
      .def("load_memory", &TPyMachine::LoadMemory, py::arg("path"),
           "Reads a data-memory image (ADDRESS: X Y Z W lines), checked whole before anything is written. "
           "Raises LoadError naming the line.")
      .def("load_memory_text", &TPyMachine::LoadMemoryText, py::arg("text"), py::arg("name") = "<text>",
           "The same from image text.")
      .def("save_memory", &TPyMachine::SaveMemory, py::arg("path"),
           "Writes all 1000 quadwords as an image that reads back bit for bit.")
      .def("save_program", &TPyMachine::SaveProgram, py::arg("path"),
           "Writes the loaded program as source that assembles back to the same program.")
      .def("reset", &TPyMachine::Reset, "Clears the machine and the program, as the reset command does.")
      .def("restart", &TPyMachine::Restart, "Loads the same program again from its start.")
      .def("step", &TPyMachine::Step,
           "Steps one line. Returns \"completed\", or \"end\" when the step reached the end of the program. "
           "Raises RunError on a run-time error.")
      .def("run", &TPyMachine::Run, py::arg("max_steps") = 1000000, py::arg("breakpoints") = py::none(),
           py::kw_only(), py::arg("leave_breakpoint") = true,
           "Steps while the current line has no breakpoint and is not the end marker, at most max_steps "
           "steps (0: no bound); breakpoints are lines to set breakpoints on first (they stay set). A run "
           "from the breakpoint where the last step or run stopped runs on, as the window's Run does; "
           "leave_breakpoint=False stops it there at once. Returns \"end\", \"breakpoint\", "
           "\"max-steps\", \"watchpoint\" or \"stopped\" (stop()). Raises RunError on a run-time error, "
           "ConditionError when a breakpoint's or watchpoint's condition cannot be evaluated, and "
           "KeyboardInterrupt on Ctrl+C (the machine stays after the steps done).")
      .def("stop", &TPyMachine::Stop,
           "Asks a run under way (on another thread) to end after its current step; it returns "
           "\"stopped\". Does nothing when no run is under way.")
      .def("step_back", &TPyMachine::StepBack,
           "Undoes the last step exactly; False when no step is kept. Direct writes between steps are undone "
           "with the step before them.")
      .def("set_breakpoint", &TPyMachine::SetBreakpoint, py::arg("line"), py::arg("on") = true,
           "Sets or clears the breakpoint of program line line (0-based).")
      .def("break_if", &TPyMachine::BreakIf, py::arg("line"), py::arg("condition") = "",
           py::arg("hit_condition") = "", py::arg("log_message") = "",
           "Sets a breakpoint on program line line that stops a run only when condition (an expression "
           "such as \"VI01 == 3 && VF02.x > 1.5\") holds and hit_condition (\"N\", \">= N\", \"== N\", "
           "\"% N\", ...) is met; with log_message it logs the message ({expression} parts replaced) and "
           "goes on. Raises zarvik.Error with the position of a fault in an expression.")
      .def("watch", &TPyMachine::Watch, py::arg("target"), py::arg("condition") = "",
           "Stops a run (status \"watchpoint\") after the step that writes target: \"VF02\", "
           "\"VF02.x\", \"VI01\", \"ACC.w\", \"mem[12]\" or \"mem[12].y\"; with condition, only when it "
           "holds after that step. Returns the watchpoint's number.")
      .def("clear_watches", &TPyMachine::ClearWatches, "Removes every watchpoint.")
      .def("evaluate", &TPyMachine::Evaluate, py::arg("expression"),
           "The value of an expression over the machine: register lanes (VF02.x, VI01, ACC.w, Q, I), "
           "memory words (mem[12].y), flags, the cycle count, literals, comparisons, &&, ||, !, "
           "arithmetic.")
      .def_property_readonly("breakpoints", &TPyMachine::Breakpoints, "The lines that have a breakpoint.")
      .def_property_readonly(
          "stop_reason",
          [](TPyMachine& self) {
            // The scope is taken before Script() is called, since that needs a machine that is not
            // closed. The property functions below keep to the same order.
            TPyMachine::TReadScope read(self);
            return std::string(ScriptStopName(self.Script().LastStop()));
          },
          "Why the last step or run stopped: none (after a load, reset or restart), completed, end, "
          "breakpoint, max-steps, watchpoint, stopped, interrupted, error, condition-error.")
      .def_property_readonly(
          "error",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            return ValidUtf8(self.Script().LastRunProblem().Text);
          },
          "The text of the last run-time error or condition that cannot be evaluated.")
      .def_property_readonly("program_loaded",
                             [](TPyMachine& self) {
                               TPyMachine::TReadScope read(self);
                               return self.Script().Session().ProgramLoaded();
                             })
      .def_property_readonly(
          "steps",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            return self.Script().StepsTaken();
          },
          "Steps taken in all.")
      // State.
      .def_property(
          "vf",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());

            // The scope covers only the making of the view. What is later written through the
            // array goes straight into the registers, and such edits are what Snapshot hands to
            // the history with TakeDirectEdits.
            return TPyMachine::RegisterView(self, py::dtype::of<float>(), kSlotVF0, 32, false);
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");

            // Assigning to [...] copies the values into the machine's memory under NumPy's rules:
            // m.vf = 0 fills all 128 lanes, and a shape that does not fit raises. The registers
            // are never replaced by the given array.
            TPyMachine::RegisterView(self, py::dtype::of<float>(), kSlotVF0, 32, false)[py::ellipsis()] =
                value;
          },
          "VF00..VF31 as a (32, 4) float32 view (lanes x, y, z, w); writes go to the machine.")
      .def_property(
          "vf_bits",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());

            return TPyMachine::RegisterView(self, py::dtype::of<uint32_t>(), kSlotVF0, 32, false);
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");

            // The numbers are stored as patterns: writing 1 here sets the lowest bit, while
            // writing 1 through vf stores 1.0, the pattern 0x3F800000.
            TPyMachine::RegisterView(self, py::dtype::of<uint32_t>(), kSlotVF0, 32, false)[py::ellipsis()] =
                value;
          },
          "The same as uint32 bit patterns.")
      .def_property(
          "vi",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());

            return TPyMachine::RegisterView(self, py::dtype::of<int16_t>(), kSlotVI0, 16, true);
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");

            TPyMachine::RegisterView(self, py::dtype::of<int16_t>(), kSlotVI0, 16, true)[py::ellipsis()] =
                value;
          },
          "VI00..VI15 as a (16,) int16 view of their 16-bit values.")
      .def_property_readonly(
          "vi_bits",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());

            // Asks for the four-lane form of the view although these are VI slots, hence false as
            // the last argument, and then locks it against writing.
            return TPyMachine::ReadOnly(
                TPyMachine::RegisterView(self, py::dtype::of<uint32_t>(), kSlotVI0, 16, false));
          },
          "The VI registers' four lanes as a read-only (16, 4) uint32 view; the value, the low half of x, is "
          "written through vi (a VI register has only one value).")
      .def_property_readonly(
          "last_read",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::StampView(self, false);
          },
          "Every register's last-read stamp, (53,) int32, in the order of REGISTER_NAMES.")
      .def_property_readonly(
          "last_write",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::StampView(self, true);
          },
          "Every register's last-write stamp.")
      .def_property_readonly("stalls", &TPyMachine::Stalls, "Every register's ready countdown (a copy).")
      .def_property(
          "memory",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::MemoryView(self, py::dtype::of<float>());
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");

            // The three memory properties write the same bytes and differ only in the conversion:
            // 1 becomes the float 1.0 here and the whole number 1 through memory_bits and
            // memory_int.
            TPyMachine::MemoryView(self, py::dtype::of<float>())[py::ellipsis()] = value;
          },
          "The data memory as a (1000, 4) float32 view.")
      .def_property(
          "memory_bits",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::MemoryView(self, py::dtype::of<uint32_t>());
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");

            TPyMachine::MemoryView(self, py::dtype::of<uint32_t>())[py::ellipsis()] = value;
          },
          "The data memory as uint32 bit patterns.")
      .def_property(
          "memory_int",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::MemoryView(self, py::dtype::of<int32_t>());
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");

            TPyMachine::MemoryView(self, py::dtype::of<int32_t>())[py::ellipsis()] = value;
          },
          "The data memory as int32.")
      .def_property(
          "clip_flags",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::ClipView(self);
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");
            TPyMachine::ClipView(self)[py::ellipsis()] = value;
          },
          "The clip flag words x, y, z, w, a (4,) uint16 view.")
      .def_property(
          "mac_flags",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::MacView(self);
          },
          [](py::object self, py::object value) {
            TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");
            TPyMachine::MacView(self)[py::ellipsis()] = value;
          },
          "The MAC flags x, y, z, w, a (4,) int8 view.")
      .def_property(
          "status_flags",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            return self.Machine().StatusFlags;
          },
          [](TPyMachine& self, uint32_t value) {
            TPyMachine::TCommandScope command(self, "status_flags");
            // A single word is returned as a Python int, which cannot point into the machine as
            // the arrays do, so a change has to be assigned to the property.
            self.Machine().StatusFlags = value;
          },
          "The status flag word.")
      .def_property_readonly(
          "cycle_count",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            // Kept by the session, apart from the machine's own counter below. The two part ways
            // once the 32-bit one wraps.
            return self.Script().CycleTotal();
          },
          "The cycles since the program was loaded (64 bits, the runner's cycle_count).")
      .def_property_readonly(
          "machine_cycle_count",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            return self.Machine().CycleCount;
          },
          "The machine's own cycle counter, a 32-bit register that wraps.")
      .def_property_readonly("current_line",
                             [](TPyMachine& self) {
                               TPyMachine::TReadScope read(self);
                               return self.Machine().CurrentLine;
                             })
      .def_property_readonly("line_count",
                             [](TPyMachine& self) {
                               TPyMachine::TReadScope read(self);
                               return self.Machine().LineCount;
                             })
      .def_property_readonly("label_count",
                             [](TPyMachine& self) {
                               TPyMachine::TReadScope read(self);
                               return self.Machine().LabelCount;
                             })
      .def_property_readonly(
          "line_cycles",
          [](py::object self) {
            TPyMachine::TReadScope read(self.cast<TPyMachine&>());
            return TPyMachine::LineCyclesView(self);
          },
          "Each program line's cycle count as the code view shows it, a read-only view.")
      // The report stream.
      .def_property_readonly("log", &TPyMachine::Log, "The debug log's lines (empty when log=False).")
      .def_property_readonly(
          "events", &TPyMachine::Events,
          "Every event of the report stream since the load (events=True): dicts of cycle, line, kind (try, "
          "completion, step begin, end of program, delay slot entry, delay slot exit), unit (upper, lower, "
          "line; none for a step's beginning), and for a try its status and cause (ready, operand 1..3, "
          "issue "
          "counter, P, Q, wait): the runner's --trace objects.")
      .def_property_readonly("profile", &TPyMachine::Profile,
                             "One record per line that ran: line, upper, lower, runs, cycles, stall_cycles, "
                             "operand_stalls, issue_stalls, p_waits, q_waits, wait_cycles.")
      .def(
          "profile_csv",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            return ValidUtf8(self.Script().ProfileCsv());
          },
          "The profile as the runner's --profile CSV.")
      .def_property_readonly(
          "messages",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            std::vector<std::string> texts;
            // Each text is made valid UTF-8 and copied, so the list does not grow when later
            // messages arrive.
            for (const std::string& text : self.Script().Messages()) texts.push_back(ValidUtf8(text));
            return texts;
          },
          "The message-box texts so far (\"End of Program\", load errors, run-time errors).")
      .def_property_readonly(
          "instr_status",
          [](TPyMachine& self) {
            TPyMachine::TReadScope read(self);
            return ValidUtf8(self.Script().Session().InstrStatus());
          },
          "The instruction-status panel's text for the current line.")
      .def_property_readonly("listing", &TPyMachine::Listing,
                             "The code-view rows: (pc, upper, lower) tuples.")
      .def("__repr__", [](TPyMachine& self) {
        // Tests for a closed machine itself and does not use TReadScope, which would raise. A
        // debugger or an interactive prompt can thus show a machine in whatever state it is.
        if (self.Closed()) return std::string("<zarvik.Machine: closed>");
        // Held until the function returns, so the line and cycle printed below belong to the same
        // moment. When a command is running the read is refused and the short text is given
        // instead.
        const TCommandGate::TRead read(self.Gate(), TCommandGate::TReadMode::Refuse);
        if (!read.Admitted()) return std::string("<zarvik.Machine: running a command>");
        TScriptMachine& script = self.Script();
        if (!script.Session().ProgramLoaded()) return std::string("<zarvik.Machine: no program>");
        const TMachine& m = script.Machine();
        return "<zarvik.Machine: " + ValidUtf8(script.Session().ProgramPath()) + ", line " +
               std::to_string(m.CurrentLine) + " of " + std::to_string(m.LineCount) + ", cycle " +
               std::to_string(m.CycleCount) + ", " + ScriptStopName(script.LastStop()) + ">";
      });

  // Registers named alone: ACC, I, Q, P, R as (4,) float32 views.
  const std::pair<const char*, int> kNamed[] = {
      {"acc", kSlotAcc}, {"i", kSlotI}, {"q", kSlotQ}, {"p", kSlotP}, {"r", kSlotR}};
  auto cls = py::reinterpret_borrow<py::object>(m.attr("Machine"));
  for (const auto& [name, slot] : kNamed) {
    // A plain copy for the lambdas to capture by value. They live as long as the class, well after
    // this loop has ended, and a structured binding could not be captured directly before C++20.
    const int s = slot;
    py::cpp_function get([s](py::object self) {
      TPyMachine::TReadScope read(self.cast<TPyMachine&>());
      return TPyMachine::LanesView(self, s);
    });
    py::cpp_function set([s](py::object self, py::object value) {
      TPyMachine::TCommandScope command(self.cast<TPyMachine&>(), "set");
      // Copies into the register's lanes as the vf setter does, so one number fills all four.
      TPyMachine::LanesView(self, s)[py::ellipsis()] = value;
    });
    // Python's own property type takes getter, setter, deleter and doc in this order. None for the
    // deleter means that the attribute cannot be deleted. The upper-case name is only for the doc
    // text.
    cls.attr(name) =
        py::module_::import("builtins")
            .attr("property")(get, set, py::none(),
                              UpperName(name) + " as a (4,) float32 view; writes go to the machine.");
  }

  // No call guard releases the GIL here: Sweep builds Python objects between its waits and lets
  // the GIL go itself where it waits.
  m.def("_sweep", &Sweep, py::arg("jobs"), py::arg("workers"),
        "Runs normalised job dicts on `workers` native threads (use zarvik.sweep).");
}
