// What the engine keeps beside the machine while it runs: where its events
// go, the step journal, the form it runs the behaviours in and the seed
// clock of the random register. The machine holds only the simulated state.
//
// The engine passes its context down its own calls and into every behaviour
// it tries (the journal of a store, the delay slot of a branch, a reseed):
// one path, so that two machines stepping on two threads never share one.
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
  // While set, seeds come from here instead, with its context: the
  // whole-run history notes the clock's seeds, and gives them back to the
  // steps it runs again.
  using TSeedHook = uint32_t (*)(void* context);
  TSeedHook SeedHook = nullptr;
  void* SeedHookContext = nullptr;
  // Told at the beginning of each step of the engine's run loop (RunSteps),
  // with the line the step executes: a caller that follows the steps lets
  // the loop run them instead of stepping one line at a time. nullptr:
  // nobody follows them.
  using TStepHook = void (*)(void* context, uint16_t line);
  TStepHook StepBegins = nullptr;
  void* StepBeginsContext = nullptr;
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

// A new seed for the random register, from the context's clock.
uint32_t EngineSeed(const TEngineContext& engine);

}  // namespace zarvik
