/*
 * Maps event kinds, causes and units to the fixed words that views and traces print, through plain
 * switches that keep no state.
 */
#include "core/event.h"

#include <cstdio>

#include "core/machine.h"
#include "core/register_names.h"

namespace zarvik {

const char* EventKindName(TEventKind kind) {
  switch (kind) {
    case TEventKind::Try: return "try";
    case TEventKind::Completion: return "completion";
    case TEventKind::StepBegin: return "step begin";
    case TEventKind::EndOfProgram: return "end of program";
    case TEventKind::DelaySlotEntry: return "delay slot entry";
    case TEventKind::DelaySlotExit: return "delay slot exit";
    case TEventKind::Text: return "text";
  }
  // Reached only by a value outside the enumeration; the empty string still gives callers a valid
  // pointer to print.
  return "";
}

const char* CauseName(TCause cause) {
  switch (cause) {
    case TCause::None: return "";
    case TCause::Ready: return "ready";
    case TCause::Operand1: return "operand 1";
    case TCause::Operand2: return "operand 2";
    case TCause::Operand3: return "operand 3";
    case TCause::IssueCounter: return "issue counter";
    case TCause::P: return "P";
    case TCause::Q: return "Q";
    case TCause::Wait: return "wait";
  }
  return "";
}

std::string SlotName(int slot) { return RegisterName(slot); }

const char* EventUnitName(int32_t unit) {
  switch (unit) {
    case kReportUpper: return "upper";
    case kReportLower: return "lower";
    // A completion's unit ends here, and so does any unknown number, so the result is never null.
    default: return "line";
  }
}

}  // namespace zarvik
