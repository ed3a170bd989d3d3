// Tool-bar and window icons: SVG files in the "icons" resource, rendered
// at every size asked for.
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

// The resource path of an icon's SVG file.
QString IconPath(TIconKind kind);
QIcon MakeIcon(TIconKind kind);

}  // namespace zarvik
