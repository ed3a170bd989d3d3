// The runner's trace: a listener that writes each event as one JSON object
// a line, to a stream that the caller owns (and checks).
#pragma once

#include <ostream>

#include "debugger/event_listener.h"

namespace zarvik {

// The whole story: one object per event with its kind and cause by name,
// for example {"cycle":12,"line":3,"unit":"upper","kind":"try","status":2,
// "cause":"operand 2"}. Tries (issue-gate holds and the cycles a wait lets
// pass among them), completions, delay-slot entries and exits, the steps'
// beginnings and the ends of the program.
class TTraceWriter : public TEventListener {
 public:
  explicit TTraceWriter(std::ostream& out) : out_(out) {}
  void OnEvent(const TEvent& event) override;

 private:
  std::ostream& out_;
};

// The object that TTraceWriter writes for `event` (without the newline).
std::string EventJson(const TEvent& event);

}  // namespace zarvik
