// The window's colours: one table of every colour a view paints with, a light
// and a dark value each, and the choice between them (the desktop's scheme,
// or light or dark whatever the desktop says). Views read a colour when they
// paint, so a change of scheme shows at the next repaint; widgets that keep a
// colour of their own (a palette, a style sheet, a text format) register a
// restyle that runs again at every change.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <functional>
#include <initializer_list>
#include <utility>

class QApplication;
class QObject;
class QWidget;

namespace zarvik {

enum class TThemeChoice { FollowDesktop, Light, Dark };
inline constexpr int kThemeChoiceCount = 3;
// "Follow the desktop", "Light", "Dark": the settings dialog's words.
QString ThemeChoiceTitle(TThemeChoice choice);
// "desktop", "light", "dark" (the command line's words); false for others.
bool ReadThemeChoice(const QString& word, TThemeChoice& choice);

enum class TScheme { Light, Dark };

enum class TThemeColor {
  // The palette.
  Window,
  Text,
  Base,
  AlternateBase,
  Button,
  Highlight,
  HighlightedText,
  ToolTipBase,
  DimText,
  // Lines and marks of the code view.
  CurrentLine,
  BreakpointLine,
  BreakpointMark,
  BreakpointMarkBar,
  EmptyMark,
  Marker,
  Label,
  Hot,
  HotBar,
  // A value the last step changed, a set flag, read-only fields, zeros.
  ChangedBackground,
  ChangedText,
  FlagSet,
  ReadOnlyBase,
  ZeroValue,
  GridLine,
  // A selection that lets the current line show through.
  SoftSelection,
  SoftSelectionText,
  // Memory's address column.
  AddressBackground,
  AddressText,
  // The profile's cycle bars.
  CyclesBar,
  // The debug log's kinds of line.
  LogStall,
  LogWarning,
  LogResult,
  LogInstruction,
  LogStatus,
  FindMatch,
  // The editor.
  EditorCursorLine,
  EditorErrorLine,
  SyntaxMnemonic,
  SyntaxRegister,
  SyntaxNumber,
  ErrorMark,
  WarningMark,
  ProblemText,
  // The Timeline.
  TimelineRowEven,
  TimelineRowOdd,
  TimelineBand,
  TimelineRuler,
  TimelineRule,
  TimelineGrid,
  TimelineUpperText,
  TimelineLowerText,
  TimelineConnector,
  TimelineArrow,
  CellText,
  WaitedCellText,
  CellCompleted,
  CellOperandStall,
  CellIssueHeld,
  CellWaitP,
  CellWaitQ,
  CellWaited,
  CellBranchTaken,
  CellEndOfProgram,
  // The help page.
  HelpMuted,
  HelpLine,
  HelpUpperTint,
  HelpLowerTint,
  HelpWarnTint,
  HelpWarnLine,
  HelpBanner,
  HelpBannerText,
};
inline constexpr int kThemeColorCount = static_cast<int>(TThemeColor::HelpBannerText) + 1;

struct TThemeEntry {
  TThemeColor Role;
  const char* Name;
  QRgb Light;
  QRgb Dark;
};
// Every colour, in the order of TThemeColor.
const TThemeEntry& ThemeEntry(TThemeColor role);

// The colour of `role` in the scheme in use (or in `scheme`).
QColor ThemeColor(TThemeColor role);
QColor ThemeColor(TThemeColor role, TScheme scheme);

// The scheme in use, and the one a choice gives on this desktop.
TScheme CurrentScheme();
TScheme SchemeOfChoice(TThemeChoice choice);
// Dark when the palette's window is darker than its text.
TScheme SchemeOfPalette(const QPalette& palette);
// The palette of the window in a scheme.
QPalette SchemePalette(TScheme scheme);

// Fusion, the fonts and the colours of `choice`; again at any time to change
// the scheme. With FollowDesktop the window follows a later change of the
// desktop's colours too.
void ApplyZarvikTheme(QApplication& app, TThemeChoice choice = TThemeChoice::FollowDesktop);
// Only the colours (style and fonts as they are).
void SetThemeChoice(TThemeChoice choice);
TThemeChoice CurrentThemeChoice();

// Gives `widget` these roles of its palette in the theme's colours, and
// keeps them through changes of scheme; no tints: the inherited palette.
using TTints = std::initializer_list<std::pair<QPalette::ColorRole, TThemeColor>>;
void TintWidget(QWidget* widget, TTints tints);

// Runs `restyle` now and after every change of scheme, while `owner` lives.
void KeepThemed(QObject* owner, std::function<void()> restyle);

// The contrast of two colours, from 1 (the same lightness) to 21.
double Contrast(const QColor& a, const QColor& b);

}  // namespace zarvik
