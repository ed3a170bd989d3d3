// One event of the report stream: what the engine, the session or the log
// tells about a run, typed and with its cause named where it is decided. Every
// consumer (debug log, trace, profile, timeline, step marks) reads these.
#pragma once

#include <cstdint>
#include <string>

#include "core/status.h"

namespace zarvik {

enum class TEventKind : uint8_t {
  Try,             // one half tried in one cycle (or a cycle a wait let pass)
  Completion,      // both halves of a line have completed
  StepBegin,       // a step command begins
  EndOfProgram,    // the step met the end of the program
  DelaySlotEntry,  // a branch runs its delay slot (status 6)
  DelaySlotExit,   // the delay slot has run (status 7)
  Text,            // a line of text in the debug log
};
inline constexpr int kEventKindCount = 7;

// Why a try gave its status.
enum class TCause : uint8_t {
  None,      // not a try
  Ready,     // status 0: the behaviour ran
  Operand1,  // status 1 to 3: operand k was not ready
  Operand2,
  Operand3,
  IssueCounter,  // status 1 from the issue gate: the throughput holds it back
  P,             // status 4: P read before it is fixed
  Q,             // status 5: Q read before it is fixed
  Wait,          // a cycle that a wait behaviour let pass
};
inline constexpr int kCauseCount = 9;

// The status of a cycle that a wait let pass: no behaviour answers it.
inline constexpr int16_t kStatusWaiting = 8;

// What a held try waits for, packed in 16 bits: the program line whose
// write (or issue) holds it and the register slot it waits on. Only a held
// try that somebody listened to carries one; every other event has none.
inline constexpr uint16_t kNoSourceLine = 0x3FF;
inline constexpr uint8_t kNoSourceSlot = 0x3F;
inline constexpr uint16_t kNoSource = 0xFFFF;
constexpr uint16_t PackSource(int line, int slot) {
  const auto l =
      static_cast<uint16_t>(line >= 0 && line < static_cast<int>(kNoSourceLine) ? line : kNoSourceLine);
  const auto s =
      static_cast<uint16_t>(slot >= 0 && slot < static_cast<int>(kNoSourceSlot) ? slot : kNoSourceSlot);
  return static_cast<uint16_t>(l | (s << 10));
}
// The two halves of a PackSource value: the line (-1: none) and the
// register slot (-1: an issue counter, or none).
constexpr int SourceLineOf(uint16_t source) {
  const int line = source & kNoSourceLine;
  return line == kNoSourceLine ? -1 : line;
}
constexpr int SourceSlotOf(uint16_t source) {
  const int slot = source >> 10;
  return slot == kNoSourceSlot ? -1 : slot;
}

struct TEvent {
  int32_t Cycle = 0;  // the machine's cycle count at the event
  // CurrentLine at the event: for a try the line tried; for a completion the
  // line after it (CurrentLine has moved on), as the debug log prints it.
  uint16_t Line = 0;
  // A held try: PackSource of the line it waits for and the register.
  uint16_t Source = kNoSource;
  int16_t Status = 0;          // a try: its status; an end: kReportEndOfProgram
  uint8_t Unit : 4 = 0;        // kReportUpper, kReportLower, kReportLineCompleted
  uint8_t StoreFlags : 4 = 0;  // free for a store of events to mark its own (the log's step flag)
  TEventKind Kind : 4 = TEventKind::Try;
  TCause Cause : 4 = TCause::None;
  // Text: the line's id in the session's text pool; a try or a completion in
  // the log's store: the text the log shows with it.
  uint32_t Text = 0;

  // The line a held try waits for, or -1 when it names none.
  int SourceLine() const { return SourceLineOf(Source); }
  // The register slot a held try waits on, or -1 (an issue counter, none).
  int SourceSlot() const { return SourceSlotOf(Source); }
};
static_assert(sizeof(TEvent) == 16);

// The cause of a behaviour's own status (the issue gate names its own).
constexpr TCause CauseOfStatus(int32_t status) {
  // Indexed by the status's low three bits: 6, 7 and the taken branch (-1)
  // are no behaviour's answer to a try.
  constexpr TCause kCauses[8] = {TCause::Ready, TCause::Operand1, TCause::Operand2, TCause::Operand3,
                                 TCause::P,     TCause::Q,        TCause::None,     TCause::None};
  return status == kStatusCompleted ? TCause::Ready : kCauses[status & 7];
}

// The engine's reports as events. A try's status 6 or 7 is the entry to or
// the exit from a delay slot.
// Built whole, so that its packed fields are written at once.
inline TEvent TryEvent(int32_t cycle, uint16_t line, int32_t unit, int32_t status, TCause cause,
                       TEventKind kind = TEventKind::Try, uint16_t source = kNoSource) {
  return TEvent{cycle, line,  source, static_cast<int16_t>(status), static_cast<uint8_t>(unit), 0,
                kind,  cause, 0};
}
inline TEvent TryEventOfStatus(int32_t cycle, uint16_t line, int32_t unit, int32_t status, TCause cause,
                               uint16_t source = kNoSource) {
  const TEventKind kind = status == kStatusEnterDelaySlot  ? TEventKind::DelaySlotEntry
                          : status == kStatusExitDelaySlot ? TEventKind::DelaySlotExit
                                                           : TEventKind::Try;
  return TryEvent(cycle, line, unit, status, cause, kind, source);
}

inline TEvent CompletionEvent(int32_t cycle, uint16_t line, int32_t lastUpperStatus) {
  TEvent event;
  event.Cycle = cycle;
  event.Line = line;
  event.Unit = static_cast<uint8_t>(kReportLineCompleted);
  event.Kind = TEventKind::Completion;
  event.Status = static_cast<int16_t>(lastUpperStatus);
  return event;
}

inline TEvent EndEvent(int32_t cycle, uint16_t line) {
  TEvent event;
  event.Cycle = cycle;
  event.Line = line;
  event.Unit = static_cast<uint8_t>(kReportUpper);
  event.Kind = TEventKind::EndOfProgram;
  event.Status = static_cast<int16_t>(kReportEndOfProgram);
  return event;
}

// Names as the trace writes them: "try", "completion", "step begin", "end of
// program", "delay slot entry", "delay slot exit", "text"; and "ready",
// "operand 1".."operand 3", "issue counter", "P", "Q", "wait" ("" for None).
const char* EventKindName(TEventKind kind);
const char* CauseName(TCause cause);
// The register of a slot as the views name it: "VF02", "VI01", "ACC", "I",
// "Q", "P", "R"; "" for any other number.
std::string SlotName(int slot);
// "upper", "lower", "line" (a completion).
const char* EventUnitName(int32_t unit);

}  // namespace zarvik
