// A reader of the report stream: the debug log's writers, the trace, the
// profile, the timeline and the step marks are listeners of a session.
#pragma once

#include "core/event.h"

namespace zarvik {

class TEventListener {
 public:
  virtual ~TEventListener() = default;
  // False for a listener that reads the tries, completions and delay-slot
  // events from the session's event store: it is then told only of the
  // steps' beginnings and of the ends of the program (which leave no line in
  // the log).
  virtual bool TakesTries() const { return true; }
  // Every event of a step, in order, after the log has taken it.
  virtual void OnEvent(const TEvent& event) = 0;
  virtual void OnStepEnd() {}
  // A program was loaded, the machine reset, or the program is gone (a
  // reload that failed): earlier figures are stale.
  virtual void OnProgramReset() {}
};

}  // namespace zarvik
