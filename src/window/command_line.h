// The window's command line, once: main.cpp builds its parser from these
// rows and the man page is written from them, so the two cannot drift.
// Plain data, without the toolkit, so the man page's generator can read it.
#pragma once

#include <span>
#include <string_view>

namespace zarvik {

struct TWindowOptionRow {
  std::string_view Name;   // "load" for --load
  std::string_view Value;  // "FILE"; "" for a flag
  std::string_view Help;   // one sentence, for --help and the man page
};

// The options after --help and --version (which the parser adds itself).
std::span<const TWindowOptionRow> WindowOptions();

// The plain argument: a program to load at start.
inline constexpr std::string_view kWindowProgramArgument = "PROGRAM";
inline constexpr std::string_view kWindowProgramHelp = "Load the program PROGRAM at start.";
inline constexpr std::string_view kWindowDescription = "Zarvik: cycle-level simulator and debugger";

}  // namespace zarvik
