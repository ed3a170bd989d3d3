// The help page in the window's colours. The document's style sheet names
// every colour through a variable and defines each for the light and the dark
// scheme: a browser takes the values of the desktop's scheme, and the help
// window puts in those of the window's scheme (its text engine reads no
// variables).
#pragma once

#include <QString>
#include <span>

#include "window/theme.h"

namespace zarvik {

struct THelpColour {
  const char* Variable;  // without its leading "--"
  TThemeColor Role;
};
// Every colour variable of the help document and the colour it stands for.
std::span<const THelpColour> HelpColours();

// The size of the document's body text, in pixels.
inline constexpr int kHelpBodyPixels = 15;

// `html` with its style sheet's variables replaced by the colours of
// `scheme`, their definitions and the rules of other media left out, and
// every length in pixels times `scale` (the window's font size).
QString HelpPageInScheme(const QString& html, TScheme scheme, double scale = 1.0);

}  // namespace zarvik
