// Shared pieces of the benchmarks: the bundled programs, loaded machines and a
// session rig with a front end that has no views.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/machine.h"
#include "debugger/session.h"
#include "present/debug_log.h"
#include "present/text_pool.h"

namespace zarvik::bench {

// Path of a file in the source tree ("data/instructions.txt", "examples/...").
std::string SourcePath(const std::string& relative);

struct TProgram {
  const char* Name;
  const char* Path;  // relative to the source tree
};
// The stall-free vector loop, the stall-heavy chain and the mixed program.
inline constexpr TProgram kPrograms[] = {
    {"vector_loop", "examples/bench_vector_loop.zv"},
    {"stall_chain", "examples/stall_chain.zv"},
    {"mixed", "examples/mixed.zv"},
};
inline constexpr int kProgramCount = 3;

// A machine on the heap with the bundled definitions and `relativePath`
// loaded; aborts with a message when the program does not load.
std::unique_ptr<TMachine> MakeLoadedMachine(const std::string& relativePath);

// A generated 1000-line source: 40 labels and 960 instruction lines of many
// forms, each with its own registers, the last one the end marker. They fill
// the code view's 1000 body rows.
std::string ThousandLineSource();

// True when the run command would stop here: past the program or on the end
// marker.
inline bool AtEnd(const TMachine& machine) {
  return machine.CurrentLine >= machine.LineCount || machine.Lines[machine.CurrentLine].Marker == 'E';
}

// Messages are dropped: a benchmark has no one to show them to.
class TSilentFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
};

// The runner without a log, the window's log store, and the runner's
// `--log` text writer (to /dev/null here).
enum class TLogKind { Null, Store, Stream };

// A session as the runner builds it, with the log kind asked for, started
// and with `relativePath` loaded.
class TSessionRig {
 public:
  TSessionRig(const std::string& relativePath, TLogKind kind);

  TSession& Session() { return session_; }
  TMachine& Machine() { return *machine_; }
  TTextPool& Pool() { return pool_; }
  // The log store; only for TLogKind::Store.
  const TLogStore& Store() const { return store_; }

  // Steps until AtEnd or until `cycleLimit` cycles have run (0: no limit).
  void StepToEnd(int64_t cycleLimit = 0);

 private:
  struct TCloseFile {
    void operator()(std::FILE* file) const {
      if (file != nullptr) std::fclose(file);
    }
  };

  TLogSink& Sink(TLogKind kind);

  std::unique_ptr<TMachine> machine_;
  TTextPool pool_;
  TNullLog null_;
  TLogStore store_;
  std::unique_ptr<std::FILE, TCloseFile> devNull_;
  TStreamLog stream_;
  TSilentFrontEnd frontEnd_;
  TSession session_;
};

}  // namespace zarvik::bench
