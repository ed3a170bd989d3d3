/*
 * Runs a program on its own machine with the profile and the stall sources listening, optionally
 * with one timing value altered, and words the comparison of two such runs. ParseTimingChange
 * turns the text of a change into a value that RunForTuning applies in one of two ways: a
 * throughput is written into the definitions before the program loads, a latency is applied during
 * the run by the report callback. WhatIfText then sets the loops of an unchanged run beside those
 * of a changed one. RunForTuning adds to the cycles and listeners of the run it is given and does
 * not clear its Problem, Error or Ended, so each run needs a fresh TTuningRun.
 */
#include "tuning/tuning_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "asm/assembler.h"
#include "core/engine_context.h"
#include "core/memory_image.h"
#include "core/run_error.h"
#include "engine/engine.h"

namespace zarvik {
namespace {

int SlotOfName(std::string name) {
  // The cast to unsigned char is required: toupper is undefined for a negative char value.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    if (SlotName(slot) == name) return slot;
  }
  return -1;
}

bool ReadNumber(std::string_view text, int32_t& value) {
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  // The whole text must be a number: "12x" stops short of the end, "-1" parses but is refused by
  // its sign, and a value too large for 32 bits sets read.ec. The output may have been written
  // even when the result is false.
  return !text.empty() && read.ec == std::errc{} && read.ptr == end && value >= 0;
}

std::string BaseMnemonic(const char* mnemonic) {
  std::string name = mnemonic;
  const std::size_t dot = name.find('.');
  // Cuts the suffix at the first dot, so forms that differ only in their suffix share one name and
  // one throughput change reaches them all.
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// What the run hands every event: the listeners, and the changed latency
// set right after the try that wrote the register.
struct TRunReport {
  TTuningRun* Run;
  const TTimingChange* Latency;  // nullptr: none
  TMachine* Machine;

  static void Take(void* context, const TEvent& event) {
    auto& report = *static_cast<TRunReport*>(context);
    // The listeners take the event before the countdown is altered.
    report.Run->Profile.OnEvent(event);
    report.Run->Sources.OnEvent(event);
    const TTimingChange* change = report.Latency;
    // The try must have completed on the chosen line, and the register's last write must come from
    // that line, so a countdown started by another line keeps its length. A register with no
    // countdown running is left alone.
    if (change != nullptr && event.Kind == TEventKind::Try && event.Status == kStatusCompleted &&
        event.Line == change->Line && report.Machine->Regs[change->Slot].LastWrite == change->Line &&
        report.Machine->Stall(change->Slot) > 0) {
      report.Machine->SetStall(change->Slot, change->Value);
    }
  }
};

// For events the run itself creates, which do not pass through the engine's report callback.
void Tell(TTuningRun& run, const TEvent& event) {
  run.Profile.OnEvent(event);
  run.Sources.OnEvent(event);
}

}  // namespace

std::optional<TTimingChange> ParseTimingChange(const std::string& text, std::string& error) {
  const std::size_t equals = text.find('=');
  TTimingChange change;
  // The number after the first '=' is read before the left side is looked at, so a bad number
  // gives this general message for both kinds of change.
  if (equals == std::string::npos || !ReadNumber(std::string_view(text).substr(equals + 1), change.Value)) {
    error = "a change is MNEMONIC=N (its throughput) or LINE:REGISTER=N (the latency of that line's write)";
    return std::nullopt;
  }
  const std::string left = text.substr(0, equals);
  const std::size_t colon = left.find(':');
  if (colon == std::string::npos) {
    change.Kind = TTimingChange::TKind::Throughput;
    change.Mnemonic = left;
    for (char& c : change.Mnemonic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return change;
  }
  change.Kind = TTimingChange::TKind::Latency;
  int32_t line = 0;
  if (!ReadNumber(std::string_view(left).substr(0, colon), line) || line >= kMaxLines) {
    error = "the line of a latency change is a program line from 0 to 999";
    return std::nullopt;
  }
  change.Line = line;
  change.Slot = SlotOfName(left.substr(colon + 1));
  if (change.Slot < 0) {
    error = "the register of a latency change is VF00..VF31, VI00..VI15, ACC, I, Q, P or R";
    return std::nullopt;
  }
  return change;
}

std::string TimingChangeText(const TTimingChange& change) {
  if (change.Kind == TTimingChange::TKind::Throughput) {
    return fmt::format("{}'s throughput were {}", change.Mnemonic, change.Value);
  }
  return fmt::format("line {}'s {} were ready after {} cycle{}", change.Line, SlotName(change.Slot),
                     change.Value, change.Value == 1 ? "" : "s");
}

void RunForTuning(const std::string& source, const TInstrDefs& defs, uint64_t maxSteps,
                  const std::optional<TTimingChange>& change, TTuningRun& run) {
  RunForTuning(source, defs, maxSteps, change, std::string(), run);
}

void RunForTuning(const std::string& source, const TInstrDefs& defs, uint64_t maxSteps,
                  const std::optional<TTimingChange>& change, const std::string& memoryImage,
                  TTuningRun& run) {
  TMachine& machine = *run.Machine;
  ResetMachine(machine);
  machine.InstrDefs = defs;
  // The definitions may arrive with issue counters still running from elsewhere; the run has to
  // start without them.
  machine.InstrDefs.ClearIssueCounters();
  if (change && change->Kind == TTimingChange::TKind::Throughput) {
    bool found = false;
    for (int def = 0; def < machine.InstrDefs.Count; ++def) {
      // No break after a match, since several definitions can share the base name. A mnemonic
      // given with its suffix matches none, because the name compared here has lost its own.
      if (BaseMnemonic(machine.InstrDefs.Defs[def].Mnemonic) != change->Mnemonic) continue;
      machine.InstrDefs.Defs[def].Throughput = change->Value;
      found = true;
    }
    if (!found) {
      run.Problem = fmt::format("no instruction is called {}", change->Mnemonic);
      return;
    }
  }
  char message[kMessageSize] = {};
  if (LoadSourceFromText(machine, source.data(), source.size(), message) != 1) {
    run.Problem = message[0] != '\0' ? message : "the program does not load";
    return;
  }
  if (!memoryImage.empty()) {
    std::vector<TMemoryImageEntry> entries;
    std::string error;
    // The whole image is parsed before the first value is stored, so a malformed one changes no
    // data memory.
    if (!ParseMemoryImage(memoryImage, entries, error)) {
      run.Problem = "the memory image: " + error;
      return;
    }
    for (const TMemoryImageEntry& entry : entries) machine.DataMemory[entry.Address] = entry.Value;
  }
  // Only a latency change goes to the callback; a throughput is already in the definitions. The
  // pointer refers to the caller's change, and both it and the report must outlive the loop.
  TRunReport report{&run, change && change->Kind == TTimingChange::TKind::Latency ? &*change : nullptr,
                    &machine};
  TEngineContext engine;
  engine.Report = &TRunReport::Take;
  engine.ReportContext = &report;
  const auto startCycle = static_cast<uint32_t>(machine.CycleCount);
  uint32_t lastCycle = startCycle;
  try {
    for (uint64_t step = 0; step < maxSteps; ++step) {
      const uint16_t here = machine.CurrentLine;
      // The end is tested before a step, so the line marked 'E' is not executed. A program of
      // three steps needs a maxSteps of at least 4 for Ended to be set.
      if (here >= machine.LineCount || machine.Lines[here].Marker == 'E') {
        run.Ended = true;
        break;
      }
      TEvent begin;
      begin.Kind = TEventKind::StepBegin;
      begin.Line = here;
      begin.Cycle = machine.CycleCount;
      Tell(run, begin);
      StepLine(machine, engine);
      run.Sources.OnStepEnd();
      run.Profile.OnStepEnd();
      // The unsigned 32-bit difference stays right when the counter wraps: from 4294967290 to 5 is
      // 11 cycles.
      run.Cycles += static_cast<uint32_t>(machine.CycleCount) - lastCycle;
      lastCycle = static_cast<uint32_t>(machine.CycleCount);
    }
  } catch (const TRunError& error) {
    // The step was cut short, so its rows are closed here to get their last cycles counted. Its
    // cycles are not added to run.Cycles.
    run.Error = error.what();
    run.Sources.OnStepEnd();
    run.Profile.OnStepEnd();
  }
}

std::string WhatIfText(const TTuningRun& before, const TTuningRun& after, const TTimingChange& change) {
  std::string text = "what if " + TimingChangeText(change) + ":";
  // A run that failed has no figures worth comparing, so its message replaces them.
  if (!after.Problem.empty()) return text + " " + after.Problem + "\n";
  if (!after.Error.empty()) return text + " the run stops with an error: " + after.Error + "\n";
  text += fmt::format(" the run {} cycles, now {}\n", before.Cycles, after.Cycles);
  const std::vector<TLoopReport> changed = after.Loops();
  for (const TLoopReport& loop : before.Loops()) {
    // A loop is the same when its branch line and first line agree. Loops found only in the
    // changed run are not listed.
    const auto same = std::find_if(changed.begin(), changed.end(), [&loop](const TLoopReport& other) {
      return other.Branch == loop.Branch && other.First == loop.First;
    });
    text += fmt::format("  loop, lines {} to {}: {:.1f} cycles per iteration, ", loop.First, loop.Last,
                        loop.CyclesPerIteration);
    text += same == changed.end()
                ? std::string("no longer a loop")
                : fmt::format("now {:.1f} ({:.1f} held)", same->CyclesPerIteration, same->HeldPerIteration);
    text += "\n";
  }
  return text;
}

}  // namespace zarvik
