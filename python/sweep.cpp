/*
 * Spreads a list of independent jobs over worker threads and hands each result over as soon as it
 * is done. A worker claims the next index from a shared counter, runs that job on a machine of its
 * own, stores the result in the slot of the same index and then sets its ready flag. Only after
 * that flag may the caller read the result. Each worker keeps one text pool and one spare machine
 * from job to job, so neither is shared between threads. A single cancel flag reaches both waiting
 * and running jobs.
 */
#include "sweep.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "core/register_names.h"
#include "script_machine.h"

namespace zarvik {

namespace {

// Lines that never ran get no row, so a row's place is not its line number. The texts come from
// the script's own view, so this must run before its machine is given up.
void KeepProfile(TScriptMachine& script, TSweepResult& result) {
  const TProfile& profile = script.Listener().Profile();
  for (int line = 0; line < script.Machine().LineCount; ++line) {
    const TLineProfile& figures = profile.Line(line);
    if (figures.Runs == 0) continue;
    result.Profile.push_back({line, script.LineText(line, 0), script.LineText(line, 1), figures});
  }
}

void PushRegister(const TRegister& reg, std::vector<uint32_t>& out) {
  for (int lane = 0; lane < 4; ++lane) out.push_back(reg.Lane(lane));
}

std::vector<uint32_t> TakeValue(const TMachine& machine, const TValueRequest& request) {
  using TKind = TValueRequest::TKind;
  std::vector<uint32_t> out;
  switch (request.Kind) {
    case TKind::Register:
      // The VI slots lie directly below kSlotAcc. A register in that range gives one word, any
      // other its four lanes.
      if (request.Index >= kSlotVI0 && request.Index < kSlotAcc) {
        out.push_back(machine.Regs[request.Index].VI());
      } else {
        PushRegister(machine.Regs[request.Index], out);
      }
      break;
    case TKind::VF:
      for (int n = 0; n < 32; ++n) PushRegister(machine.Regs[VFSlot(n)], out);
      break;
    case TKind::VI:
      for (int n = 0; n < 16; ++n) out.push_back(machine.Regs[VISlot(n)].VI());
      break;
    case TKind::Memory:
    // Both kinds yield the same words, four for each quadword in address order; whoever reads the
    // result must tell them apart by the request.
    case TKind::MemoryBits:
      for (const TQuadword& q : machine.DataMemory) out.insert(out.end(), q.Words, q.Words + 4);
      break;
    case TKind::MemoryWord: {
      const TQuadword& q = machine.DataMemory[request.Index];
      out.assign(q.Words, q.Words + 4);
      break;
    }
    case TKind::LineCycles:
      for (int line = 0; line < machine.LineCount; ++line) {
        out.push_back(static_cast<uint32_t>(machine.Lines[line].LineCycles));
      }
      break;
    case TKind::Flags:
      // Nine words in all: four clip, one status, four MAC. The MAC flags are signed bytes and
      // keep their sign, so -1 comes out as 0xFFFFFFFF.
      out.assign(machine.ClipFlags, machine.ClipFlags + 4);
      out.push_back(machine.StatusFlags);
      for (const int8_t mac : machine.MacFlags)
        out.push_back(static_cast<uint32_t>(static_cast<int32_t>(mac)));
      break;
  }
  return out;
}

// The slot a register's name (in capitals) names; -1 for none.
int RegisterSlotOf(const std::string& upper) {
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    if (upper == RegisterName(slot)) return slot;
  }
  return -1;
}

}  // namespace

// Tries the whole-value names first, in exact lower case, then memory[N], then register names in
// any case. The request is partly filled even when the answer is false, so it must not be used
// then.
bool ParseValueRequest(const std::string& name, TValueRequest& request) {
  using TKind = TValueRequest::TKind;
  request.Name = name;
  static const std::pair<const char*, TKind> kWhole[] = {{"vf", TKind::VF},
                                                         {"vi", TKind::VI},
                                                         {"memory", TKind::Memory},
                                                         {"memory_bits", TKind::MemoryBits},
                                                         {"line_cycles", TKind::LineCycles},
                                                         {"flags", TKind::Flags}};
  for (const auto& [text, kind] : kWhole) {
    if (name == text) {
      request.Kind = kind;
      return true;
    }
  }
  if (name.size() > 8 && name.compare(0, 7, "memory[") == 0 && name.back() == ']') {
    // Seven characters stand before the number and one after it: "memory[12]" has 10, so two are
    // taken from position 7, giving "12".
    const std::string digits = name.substr(7, name.size() - 8);
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        })) {
      return false;
    }
    request.Kind = TKind::MemoryWord;
    request.Index = std::stoi(digits);
    // TakeValue indexes the memory without a check of its own, so the bound is kept here.
    return request.Index < kMemoryQuadwords;
  }
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  request.Kind = TKind::Register;
  request.Index = RegisterSlotOf(upper);
  return request.Index >= 0;
}

namespace {

// A job's breakpoint lines, checked against its program as Machine.run
// checks them; the fault's text, empty when they hold.
std::string BreakpointFault(const TSweepJob& job, const TMachine& machine) {
  for (const int line : job.Breakpoints) {
    if (line >= 0 && line < machine.LineCount) continue;
    return job.Name + "[\"breakpoints\"]: line " + std::to_string(line) + ": the program has lines 0 to " +
           std::to_string(machine.LineCount - 1);
  }
  return {};
}

}  // namespace

TSweepResult RunSweepJob(const TSweepJob& job, const std::atomic<bool>& cancel, TTextPool& pool,
                         TSpareMachine& spare) {
  TSweepResult result;
  // Relaxed order is enough, as the flag guards no other data. Leaving here or at the fault below
  // does not touch the spare machine.
  if (cancel.load(std::memory_order_relaxed)) {
    result.Status = "interrupted";
    return result;
  }
  if (!job.FaultStatus.empty()) {
    result.Status = job.FaultStatus;
    result.Error = job.Fault;
    return result;
  }
  TScriptOptions options;
  options.Log = false;
  options.History = false;
  options.Profile = job.Profile;
  options.LoadFollows = true;
  options.RecycledLines = spare.Lines;
  options.RecycledLabels = spare.Labels;
  auto script = std::make_unique<TScriptMachine>(*job.Defs, options, &pool, std::move(spare.Machine));
  // The machine's memory serves the thread's next job. A load that failed
  // may have written lines it does not count: the next job clears them all.
  bool extentKnown = false;
  // Hands the machine back on every way out below. Being declared after script, it is destroyed
  // first, while the script still owns the machine. ExtentKnown is a reference so that the value
  // at the exit counts, not the one at the start.
  struct TKeepMachine {
    std::unique_ptr<TScriptMachine>& Script;
    TSpareMachine& Spare;
    const bool& ExtentKnown;
    ~TKeepMachine() {
      const TMachine& machine = Script->Machine();
      // The larger extent is kept: 300 lines followed by a job of 120 stay 300. After a job of
      // unknown extent it is kMaxLines, and stays so for this worker's later jobs.
      Spare.Lines = ExtentKnown ? std::max(Spare.Lines, machine.LineCount) : kMaxLines;
      Spare.Labels = ExtentKnown ? std::max(Spare.Labels, machine.LabelCount) : kMaxLabels;
      Spare.Machine = Script->TakeMachine();
    }
  } keep{script, spare, extentKnown};
  // The flag decides where the program comes from, not whether the text is empty. For a program
  // from text, the path serves only as its name.
  TCommandResult loaded =
      job.ProgramFromText
          ? script->LoadText(job.ProgramText, job.ProgramPath.empty() ? "<text>" : job.ProgramPath)
          : script->Load(job.ProgramPath);
  // The memory image follows the program because loading a program resets the machine.
  if (loaded && job.HasMemory) {
    loaded = job.MemoryFromText ? script->LoadMemoryText(job.MemoryText, "<text>")
                                : script->LoadMemory(job.MemoryPath);
  }
  // When only the memory image failed, the program is still loaded and its line and label counts
  // hold.
  extentKnown = static_cast<bool>(loaded) || script->Session().ProgramLoaded();
  if (!loaded) {
    result.Status = "load-error";
    result.Error = ProblemText(loaded.Problem);
    return result;
  }
  TMachine& machine = script->Machine();
  result.Error = BreakpointFault(job, machine);
  if (!result.Error.empty()) {
    result.Status = "job-error";
    return result;
  }
  // Set after the load, since the lines belong to the loaded program, and only once all have
  // passed the check, since they index the array directly.
  for (const int line : job.Breakpoints) machine.Lines[line].Breakpoint = 1;
  TScriptRun run;
  run.MaxSteps = job.MaxSteps;
  // Asked between chunks of PollSteps, 65536 by default, so a cancelled run may still go on for up
  // to about that many steps.
  run.KeepGoing = [&cancel] { return !cancel.load(std::memory_order_relaxed); };
  const TRunResult ran = script->Run(run);
  // Taken from LastStop and not from ran.Reason, which cannot tell a cancelled run from one
  // stopped otherwise.
  result.Status = ScriptStopName(script->LastStop());
  if (ran.Reason == TRunOutcome::Error || ran.Reason == TRunOutcome::ConditionError) {
    result.Error = ProblemText(ran.Problem);
  }
  result.CycleCount = ran.CycleTotal;
  result.MachineCycleCount = machine.CycleCount;
  result.CurrentLine = machine.CurrentLine;
  result.Steps = script->Session().StepsTaken();
  if (job.Profile) KeepProfile(*script, result);
  // Values are taken however the run ended, so a job that hit an error or was cancelled midway
  // still reports its machine's state.
  for (const TValueRequest& request : job.Values) result.Values.push_back(TakeValue(machine, request));
  return result;
}

// The jobs are referred to, not copied, so the list must outlive this object and stay unchanged.
// The results get their full size before a thread starts, so workers write separate elements
// without a lock.
TSweepRun::TSweepRun(const std::vector<TSweepJob>& jobs, int workers)
    : jobs_(jobs), results_(jobs.size()), ready_(std::make_unique<std::atomic<bool>[]>(jobs.size())) {
  // Zero or fewer workers count as one, and there are never more threads than jobs: 8 workers for
  // 3 jobs give 3 threads, and an empty list gives none.
  const std::size_t threads =
      std::min<std::size_t>(workers < 1 ? 1 : static_cast<std::size_t>(workers), jobs.size());
  for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
}

TSweepRun::~TSweepRun() {
  // Cancelling first keeps the wait short; joining alone would run all remaining jobs to their
  // end.
  Cancel();
  Join();
}

void TSweepRun::Work() {
  // The thread's jobs share their texts (instruction texts, line numbers):
  // each is interned once.
  TTextPool pool;
  TSpareMachine spare;
  // The atomic increment gives each index to one worker only. The loop goes on after a cancel, so
  // the remaining jobs are marked interrupted and become ready instead of leaving a waiter
  // hanging.
  for (std::size_t i = next_++; i < jobs_.size(); i = next_++) {
    results_[i] = RunSweepJob(jobs_[i], cancel_, pool, spare);
    // The release pairs with the acquire in Ready, so whoever sees true also sees the whole result
    // written above.
    ready_[i].store(true, std::memory_order_release);
    // Taken under the lock, so that a waiter between its test and its wait
    // cannot miss the notice.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.notify_all();
  }
}

bool TSweepRun::WaitFor(std::size_t index, std::chrono::milliseconds timeout) {
  if (Ready(index)) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  // The test is repeated at each wake, since a notice may be for another job. On timeout it is
  // made once more, and false means only that the result is not there yet.
  return finished_.wait_for(lock, timeout, [&] { return Ready(index); });
}

void TSweepRun::Join() {
  for (std::thread& thread : threads_) {
    // The joinable test lets the destructor call this again after the caller has already joined.
    if (thread.joinable()) thread.join();
  }
}

}  // namespace zarvik
