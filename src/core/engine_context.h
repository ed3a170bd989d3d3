// What the engine keeps beside the machine while it runs: where its events
// go, the step journal, the form it runs the behaviours in and the seed
// clock of the random register. The machine holds only the simulated state.
//
// The engine passes its context down its own calls; the behaviours, which
// take only the machine, reach the context of the step under way through
// ActiveEngine() (the journal of a store, the delay slot of a branch, a
// reseed). Outside a step that is an idle context that records nothing.
#pragma once

#include <cstdint>

#include "core/event.h"

namespace zarvik {

struct TMachine;
struct TStepJournal;

using TEventFunction = void (*)(void* context, const TEvent& event);

struct TEngineContext {
  // Receives every event of a step; nullptr: nothing listens, and the
  // engine takes its fast path.
  TEventFunction Report = nullptr;
  void* ReportContext = nullptr;
  // How many times the engine met the end of the program, so that a caller
  // that installs no Report still learns of it.
  uint32_t EndReports = 0;
  // While set, every data-memory store, issue-counter restart and line
  // execution records the old value there (step back).
  TStepJournal* Journal = nullptr;
  // The engine runs the specialised forms of the behaviours that have one
  // (operands decoded once per line). Cleared, it runs every behaviour in
  // its general form: tests compare the two.
  bool Specialised = true;
  // Reseeds the random generator of the R transfers; a test may replace it
  // to make runs repeatable. nullptr: seconds of calendar time.
  using TClock = uint32_t (*)();
  TClock SeedClock = nullptr;
  // Steps the line at CurrentLine as the engine does: the delay slot of a
  // branch runs through it. Set by the engine.
  void (*StepNestedLine)(TMachine& machine, TEngineContext& context) = nullptr;

  void Send(const TEvent& event) {
    if (Report != nullptr) [[unlikely]]
      Report(ReportContext, event);
  }
  // A try from a behaviour, built only when somebody listens.
  void SendTry(int32_t cycle, uint16_t line, int32_t unit, int32_t status, TCause cause, TEventKind kind,
               uint16_t source = kNoSource) {
    if (Report != nullptr) [[unlikely]] {
      const TEvent event = TryEvent(cycle, line, unit, status, cause, kind, source);
      Report(ReportContext, event);
    }
  }
};

namespace detail {
// Never null: the idle context when no step is under way. The idle context
// is one for the process (a thread that steps without a context of its own
// shares it).
extern constinit TEngineContext idleEngine;
extern thread_local constinit TEngineContext* activeEngine;
}  // namespace detail

// The context of the step under way on this thread, or the idle one.
inline TEngineContext& ActiveEngine() { return *detail::activeEngine; }

// Makes `context` the active one for its lifetime (scopes nest).
class TActiveEngineScope {
 public:
  explicit TActiveEngineScope(TEngineContext& context) : previous_(detail::activeEngine) {
    detail::activeEngine = &context;
  }
  ~TActiveEngineScope() { detail::activeEngine = previous_; }
  TActiveEngineScope(const TActiveEngineScope&) = delete;
  TActiveEngineScope& operator=(const TActiveEngineScope&) = delete;

 private:
  TEngineContext* previous_;
};

// A new seed for the random register, from the active context's clock.
uint32_t EngineSeed();

}  // namespace zarvik
