/*
 * Holds the table of the window's own command-line options and hands it out as a read-only view.
 */
#include "window/command_line.h"

namespace zarvik {
namespace {

// Static storage keeps the rows alive until the program ends, and the length comes from the
// initialiser, so a new row needs no count changed here.
const TWindowOptionRow kWindowOptions[] = {
    {"load", "FILE", "Load the program FILE at start."},
    {"break", "LINE", "Set a breakpoint on program line LINE (0-based); repeatable."},
    {"steps", "N", "Step N lines after loading."},
    {"run", "", "Run after loading (and stepping)."},
    {"tab", "TITLE", "Bring the tab TITLE to the front; repeatable."},
    {"register", "NAME", "Choose register NAME in Reg Detail."},
    {"screenshot", "FILE", "Save a picture of the window to FILE (PNG) and quit."},
    {"size", "WxH", "Resize the window to WxH pixels."},
    {"font-size", "POINTS", "Show the views at POINTS points (not kept in the settings)."},
    {"help-page", "TOPIC",
     "Open the help page at TOPIC (a section or an instruction) in the window's own help viewer; a "
     "screenshot shows it."},
    {"theme", "NAME",
     "Show the window in the colours NAME: desktop, light or dark (not kept in the settings)."},
};

}  // namespace

// The span points at the table itself; nothing is copied.
std::span<const TWindowOptionRow> WindowOptions() { return kWindowOptions; }

}  // namespace zarvik
