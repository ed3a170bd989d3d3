// Many independent runs on native threads: each job gets its own machine and
// session; nothing is shared between them but the definitions they read.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/defs.h"
#include "core/machine.h"
#include "debugger/execution_history.h"
#include "present/text_pool.h"

namespace zarvik {

// A value a job asks to get back, taken from the machine after the run.
struct TValueRequest {
  enum class TKind { Register, VF, VI, Memory, MemoryBits, MemoryWord, LineCycles, Flags };
  TKind Kind = TKind::Register;
  int Index = 0;  // the register slot or the quadword
  std::string Name;
};
// "VF01", "VI03", "ACC", "I", "Q", "P", "R" (any case), "vf", "vi", "memory",
// "memory_bits", "memory[N]", "line_cycles", "flags". False for anything else.
bool ParseValueRequest(const std::string& name, TValueRequest& request);

struct TSweepJob {
  // How the job is named in its messages: "jobs[3]".
  std::string Name;
  // A job whose description does not hold ends at once with this status
  // ("load-error", "job-error") and text.
  std::string FaultStatus;
  std::string Fault;
  std::shared_ptr<const TInstrDefs> Defs;
  std::string ProgramPath;  // read from here when ProgramText is empty...
  std::string ProgramText;  // ...else assembled from this text
  bool ProgramFromText = false;
  std::string MemoryPath;
  std::string MemoryText;
  bool HasMemory = false;
  bool MemoryFromText = false;
  uint64_t MaxSteps = 1000000;
  std::vector<int> Breakpoints;
  bool Profile = false;  // the per-line profile costs several times the run: asked for
  std::vector<TValueRequest> Values;
};

struct TSweepProfileRow {
  int Line = 0;
  std::string Upper, Lower;
  TLineProfile Figures;
};

struct TSweepResult {
  std::string Status;  // end, breakpoint, max-steps, error, load-error, job-error, interrupted
  std::string Error;
  uint64_t CycleCount = 0;        // since the load, in 64 bits
  int32_t MachineCycleCount = 0;  // the machine's 32-bit counter
  int32_t CurrentLine = 0;
  uint64_t Steps = 0;
  std::vector<TSweepProfileRow> Profile;
  // The bits of each value asked for, in the job's order: four words a
  // register or quadword, one word a VI register or line; the flags as clip
  // x..w, status, mac x..w.
  std::vector<std::vector<uint32_t>> Values;
};

// Runs every job on `workers` threads (at least 1), started at construction,
// while the caller takes the results in order as they come: taking them
// overlaps with the runs still under way. Cancel ends the sweep: jobs not yet
// started get the status "interrupted", a run under way stops after its
// current chunk of steps. The destructor cancels what is left and waits.
class TSweepRun {
 public:
  TSweepRun(const std::vector<TSweepJob>& jobs, int workers);
  ~TSweepRun();
  TSweepRun(const TSweepRun&) = delete;
  TSweepRun& operator=(const TSweepRun&) = delete;

  bool Ready(std::size_t index) const { return ready_[index].load(std::memory_order_acquire); }
  // Waits at most `timeout` for job `index`; true when its result is there.
  bool WaitFor(std::size_t index, std::chrono::milliseconds timeout);
  TSweepResult& Result(std::size_t index) { return results_[index]; }
  void Cancel() { cancel_ = true; }
  void Join();

 private:
  void Work();

  const std::vector<TSweepJob>& jobs_;
  std::vector<TSweepResult> results_;
  std::unique_ptr<std::atomic<bool>[]> ready_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;
};

// A machine whose memory a thread's next job uses again, with how far its
// jobs' programs wrote its lines and labels.
struct TSpareMachine {
  std::unique_ptr<TMachine> Machine;
  int Lines = 0;
  int Labels = 0;
};

// One job on the calling thread; its texts go to `pool` (one a thread).
// `spare` is a machine whose memory the job uses again, and then holds the
// job's machine for the next one (empty at first).
TSweepResult RunSweepJob(const TSweepJob& job, const std::atomic<bool>& cancel, TTextPool& pool,
                         TSpareMachine& spare);

}  // namespace zarvik
