/*
 * Builds each event's JSON by appending to one string, in a fixed key order, with optional keys
 * left out rather than written as null.
 */
#include "debugger/trace_writer.h"

#include <string>

namespace zarvik {

std::string EventJson(const TEvent& event) {
  std::string line = "{\"cycle\":";
  line += std::to_string(event.Cycle);
  line += ",\"line\":";
  line += std::to_string(event.Line);
  if (event.Kind != TEventKind::StepBegin) {
    line += ",\"unit\":\"";
    // Names go in unescaped here and below, so they must hold no quotes or backslashes.
    line += EventUnitName(event.Unit);
    line += '"';
  }
  line += ",\"kind\":\"";
  line += EventKindName(event.Kind);
  line += '"';
  if (event.Kind == TEventKind::Try) {
    line += ",\"status\":";
    line += std::to_string(event.Status);
    line += ",\"cause\":\"";
    line += CauseName(event.Cause);
    line += '"';
    // A held try names the line it waits for and the register.
    if (event.SourceLine() >= 0) {
      line += ",\"waits_for\":";
      line += std::to_string(event.SourceLine());
    }
    // Tested apart from the line: a try held by the issue gate has no source slot to name.
    if (event.SourceSlot() >= 0) {
      line += ",\"register\":\"";
      line += SlotName(event.SourceSlot());
      line += '"';
    }
  }
  line += '}';
  return line;
}

void TTraceWriter::OnEvent(const TEvent& event) {
  // Dropped before formatting, so text events leave no empty line.
  if (event.Kind == TEventKind::Text) return;
  std::string line = EventJson(event);
  line += '\n';
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace zarvik
