// The Profile tab's "Waits on": for each line, the lines its held cycles
// waited for, with the register and the cycles. Counted from the events the
// session logged, by the same row rules as the profile, when the tab asks
// (a run pays nothing for it), and begun again at every program reset. The
// passing cycles of the wait behaviours are not logged: their producer is
// unknown here.
#pragma once

#include <QString>
#include <cstdint>

#include "debugger/event_listener.h"
#include "present/debug_log.h"
#include "tuning/stall_sources.h"

namespace zarvik {

class TSession;

class TWaitsOn : public TEventListener {
 public:
  TWaitsOn(const TLogStore& log, TSession& session);
  ~TWaitsOn() override;
  TWaitsOn(const TWaitsOn&) = delete;
  TWaitsOn& operator=(const TWaitsOn&) = delete;

  bool TakesTries() const override { return false; }
  void OnEvent(const TEvent& /*event*/) override {}
  void OnProgramReset() override;

  // Counts the events logged since the last call.
  void CatchUp();
  const TStallSources& Sources() const { return sources_; }
  // "line 4 (Q) 600, line 3 (VF02) 100", most cycles first; a source the
  // run does not name is "before the run".
  QString Text(int waitingLine) const;

 private:
  const TLogStore& log_;
  TSession& session_;
  TStallSources sources_;
  TStallSourceTracker tracker_{sources_};
  uint64_t position_ = 0;
};

}  // namespace zarvik
