// The one way every view of the machine is brought up to date. A refresh
// (after a step, a command or a change of format) copies what the view shows
// from the machine: Snapshot is cheap and makes no text. When the window
// paints, Publish tells the widget only what differs from what it showed.
// Each view marks the values that the last step changed: StepBegun opens a
// step, and ClearMarks (after a load, reset or restart) starts the marks
// afresh from the machine as it is.
#pragma once

#include "core/machine.h"

namespace zarvik {

class TRefreshedView {
 public:
  virtual ~TRefreshedView() = default;
  virtual void Snapshot(const TMachine& machine) = 0;
  virtual void Publish() = 0;
  virtual void StepBegun() = 0;
  virtual void ClearMarks(const TMachine& machine) = 0;
};

}  // namespace zarvik
