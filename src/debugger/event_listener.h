// A reader of the report stream. Every consumer of a session's events is one
// of these on the same channel: the debug log's writer (first, so that a
// reader of the log's store finds each event there), the trace, the profile,
// the timeline and step marks, the tuning's stall sources and any other front
// end's own.
#pragma once

#include "core/engine_context.h"
#include "core/event.h"

namespace zarvik {

class TEventListener {
 public:
  virtual ~TEventListener() = default;
  // False while the listener wants nothing at all (a log switched off): the
  // session leaves it out of the route, which it chooses again when this
  // changes.
  virtual bool Listens() const { return true; }
  // False for a listener that hears only the steps' beginnings and the ends
  // of the program (it reads the rest from somewhere else).
  virtual bool TakesTries() const { return true; }
  // False for a listener that needs no step's beginning or end, so that a
  // run may go through the engine's own loop while it is the only one.
  virtual bool FollowsSteps() const { return true; }
  // Functions the engine may call with this listener as their context when
  // the listener is the only one: the events then reach it without the
  // session's dispatch, one at a time or gathered (Batch, optional: for a
  // listener that reads no machine state). Each nullptr: through OnEvent.
  struct TDirect {
    TEventFunction Each = nullptr;
    TEventBatchFunction Batch = nullptr;
  };
  virtual TDirect DirectReport() { return {}; }
  // Every event of a step, in order.
  virtual void OnEvent(const TEvent& event) = 0;
  virtual void OnStepEnd() {}
  // A program was loaded, the machine reset, or the program is gone (a
  // reload that failed): earlier figures are stale.
  virtual void OnProgramReset() {}
};

}  // namespace zarvik
