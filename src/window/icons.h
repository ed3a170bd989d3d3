// Tool-bar and window icons, drawn in code so that they are sharp at every
// size and need no image files or plug-ins.
#pragma once

#include <QIcon>

namespace zarvik {

enum class TIconKind {
  LoadCode,
  LoadMemory,
  SaveMemory,
  Save,
  Reset,
  Restart,
  Step,
  StepBack,
  Run,
  Stop,
  Settings,
  Help,
  Exit,
  App
};

QIcon MakeIcon(TIconKind kind);

}  // namespace zarvik
