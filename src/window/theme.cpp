/*
 * Holds the light and dark colour of each theme role and applies the chosen scheme to the running
 * application. A choice becomes a scheme, directly or by reading the desktop's palette; SetScheme
 * then stores it, sets the application palette, repaints the tinted widgets and runs the callbacks
 * registered through KeepThemed. All of this shares the one TThemeState behind State().
 * ApplyZarvikTheme has to see the desktop's palette before the first palette of its own is set,
 * and an event filter repeats the process when the desktop changes its theme.
 */
#include "window/theme.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zarvik {

namespace {

using C = TThemeColor;

// Light and dark values; the text colours keep a contrast of at least 4.5
// on the backgrounds they are drawn on (3 for marks and secondary text).
constexpr std::array<TThemeEntry, kThemeColorCount> kThemeTable = {{
    {C::Window, "Window", 0xF3F4F7, 0x1F2328},
    {C::Text, "Text", 0x1F242B, 0xD9DEE4},
    {C::Base, "Base", 0xFFFFFF, 0x17191D},
    {C::AlternateBase, "AlternateBase", 0xF6F8FB, 0x1C1F24},
    {C::Button, "Button", 0xECEEF2, 0x2B3037},
    {C::Highlight, "Highlight", 0x2F6FD0, 0x2F6AC8},
    {C::HighlightedText, "HighlightedText", 0xFFFFFF, 0xFFFFFF},
    {C::ToolTipBase, "ToolTipBase", 0xFFFBE6, 0x2B3037},
    {C::DimText, "DimText", 0x7B838D, 0x8B939E},
    {C::CurrentLine, "CurrentLine", 0xFFF1B8, 0x403A1C},
    {C::BreakpointLine, "BreakpointLine", 0xFCE4E4, 0x4A2429},
    {C::BreakpointMark, "BreakpointMark", 0xD93F3F, 0xE5534B},
    {C::BreakpointMarkBar, "BreakpointMarkBar", 0xFFFFFF, 0xFFFFFF},
    {C::EmptyMark, "EmptyMark", 0xB8BEC6, 0x555D67},
    {C::Marker, "Marker", 0x2F6FD0, 0x5C9CF5},
    {C::Label, "Label", 0x7A3EB0, 0xC89CF5},
    {C::Hot, "Hot", 0xFFA05E, 0xD06A20},
    {C::HotBar, "HotBar", 0xE8590C, 0xF07A30},
    {C::ChangedBackground, "ChangedBackground", 0xFFE3C4, 0x5B3A1A},
    {C::ChangedText, "ChangedText", 0x9A3412, 0xFFC49A},
    {C::FlagSet, "FlagSet", 0xD8E6FB, 0x22406B},
    {C::ReadOnlyBase, "ReadOnlyBase", 0xF1F3F6, 0x1C1F24},
    {C::ZeroValue, "ZeroValue", 0xA0A7B0, 0x6B737D},
    {C::GridLine, "GridLine", 0xE2E5EA, 0x30353C},
    {C::SoftSelection, "SoftSelection", 0xCFE0FB, 0x27446E},
    {C::SoftSelectionText, "SoftSelectionText", 0x102A55, 0xE6EEFF},
    {C::AddressBackground, "AddressBackground", 0xEEF0F4, 0x23272D},
    {C::AddressText, "AddressText", 0x5F6873, 0x9AA3AE},
    {C::CyclesBar, "CyclesBar", 0xFFD3A8, 0x6B4420},
    {C::LogStall, "LogStall", 0xB05200, 0xF0A050},
    {C::LogWarning, "LogWarning", 0xB02A2A, 0xFF7B72},
    {C::LogResult, "LogResult", 0x5F6873, 0x9AA3AE},
    {C::LogInstruction, "LogInstruction", 0x1E7B3E, 0x6CD08A},
    {C::LogStatus, "LogStatus", 0x2F5FB8, 0x7FAEF5},
    {C::FindMatch, "FindMatch", 0xFFE066, 0x6E5700},
    {C::EditorCursorLine, "EditorCursorLine", 0xF4F7FC, 0x21262D},
    {C::EditorErrorLine, "EditorErrorLine", 0xFBD5D5, 0x4A2429},
    {C::SyntaxMnemonic, "SyntaxMnemonic", 0x1F4FB0, 0x80AEFF},
    {C::SyntaxRegister, "SyntaxRegister", 0x0E7C6B, 0x4FD1B8},
    {C::SyntaxNumber, "SyntaxNumber", 0xA05200, 0xE8A55A},
    {C::ErrorMark, "ErrorMark", 0xD02020, 0xFF5C5C},
    {C::WarningMark, "WarningMark", 0xD09000, 0xE0B040},
    {C::ProblemText, "ProblemText", 0xB00020, 0xFF6B7A},
    {C::TimelineRowEven, "TimelineRowEven", 0xFFFFFF, 0x17191D},
    {C::TimelineRowOdd, "TimelineRowOdd", 0xF7F8FB, 0x1C1F24},
    {C::TimelineBand, "TimelineBand", 0xE4E9F0, 0x2A3039},
    {C::TimelineRuler, "TimelineRuler", 0xF3F4F7, 0x1F2328},
    {C::TimelineRule, "TimelineRule", 0xD3D8E0, 0x3A414A},
    {C::TimelineGrid, "TimelineGrid", 0xE8EBF0, 0x262B31},
    {C::TimelineUpperText, "TimelineUpperText", 0x1E3F7A, 0x8DB4F5},
    {C::TimelineLowerText, "TimelineLowerText", 0x235B2B, 0x8FD19A},
    {C::TimelineConnector, "TimelineConnector", 0x6B7785, 0x8A96A4},
    {C::TimelineArrow, "TimelineArrow", 0xC2185B, 0xFF6FA8},
    {C::CellText, "CellText", 0xFFFFFF, 0xFFFFFF},
    {C::WaitedCellText, "WaitedCellText", 0x45505E, 0xE0E5EB},
    {C::CellCompleted, "CellCompleted", 0x43A047, 0x2E7D32},
    {C::CellOperandStall, "CellOperandStall", 0xE8590C, 0xC8480A},
    {C::CellIssueHeld, "CellIssueHeld", 0x8E5BD0, 0x7E4CC0},
    {C::CellWaitP, "CellWaitP", 0x0E9AA7, 0x0B7F8A},
    {C::CellWaitQ, "CellWaitQ", 0x2F6FD0, 0x2F65C0},
    {C::CellWaited, "CellWaited", 0xB4BFCD, 0x4A5563},
    {C::CellBranchTaken, "CellBranchTaken", 0x37474F, 0x607D8B},
    {C::CellEndOfProgram, "CellEndOfProgram", 0xC62828, 0xC62828},
    {C::HelpMuted, "HelpMuted", 0x59636E, 0x9AA3AE},
    {C::HelpLine, "HelpLine", 0xD0D7DE, 0x3A414A},
    {C::HelpUpperTint, "HelpUpperTint", 0xEEF4FF, 0x1B2638},
    {C::HelpLowerTint, "HelpLowerTint", 0xF2F9EF, 0x1B2A1F},
    {C::HelpWarnTint, "HelpWarnTint", 0xFFF6E5, 0x33291A},
    {C::HelpWarnLine, "HelpWarnLine", 0xE0B050, 0x8A6A2A},
    {C::HelpBanner, "HelpBanner", 0x2F5FB8, 0x1E3A6B},
    {C::HelpBannerText, "HelpBannerText", 0xFFFFFF, 0xE6EEFF},
}};

// ThemeEntry finds a row by the numeric value of its role, so row i must hold role i. A row left
// out, doubled or misplaced stops the compilation at the static_assert.
constexpr bool TableInOrder() {
  for (int i = 0; i < kThemeColorCount; ++i) {
    if (static_cast<int>(kThemeTable[static_cast<std::size_t>(i)].Role) != i) return false;
  }
  return true;
}
static_assert(TableInOrder(), "the theme table follows TThemeColor");

struct TThemeState {
  TThemeChoice Choice = TThemeChoice::FollowDesktop;
  TScheme Scheme = TScheme::Light;
  // Whether the desktop's palette was read once; from then on ReadDesktopScheme must drop the
  // application's own palette to see it.
  bool Captured = false;
  TScheme Desktop = TScheme::Light;
  // True while SetScheme runs, so that TDesktopWatch does not answer theme events which that call
  // sets off.
  bool Applying = false;
  // Callbacks with the object they belong to; the QPointer turns null when that object is
  // destroyed, which retires the entry.
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> Restyles;
};

// Built at the first call, so colours can be asked for and callbacks registered before
// ApplyZarvikTheme ran.
TThemeState& State() {
  static TThemeState state;
  return state;
}

// The platform's palette: the application's before the window set its own,
// or, later, the one the application falls back to when its own is dropped.
TScheme ReadDesktopScheme() {
  TThemeState& state = State();
  if (!state.Captured) {
    state.Captured = true;
    state.Desktop = SchemeOfPalette(QGuiApplication::palette());
    return state.Desktop;
  }
  // This leaves the application without its own palette, so a caller has to go on to SetScheme, as
  // SetThemeChoice and TDesktopWatch do.
  QApplication::setPalette(QPalette());
  state.Desktop = SchemeOfPalette(QGuiApplication::palette());
  return state.Desktop;
}

constexpr char kTintsProperty[] = "zarvikThemeTints";

// The tints as (palette role, theme colour) pairs in a dynamic property.
void ApplyTints(QWidget* widget) {
  const QList<int> tints = widget->property(kTintsProperty).value<QList<int>>();
  // Starts empty: roles without a tint are inherited again, and tints from an earlier list vanish.
  // An empty list thus takes all tints away.
  QPalette palette;
  for (qsizetype i = 0; i + 1 < tints.size(); i += 2) {
    palette.setColor(static_cast<QPalette::ColorRole>(tints[i]),
                     ThemeColor(static_cast<TThemeColor>(tints[i + 1])));
  }
  widget->setPalette(palette);
}

void RunRestyles() {
  // Tints come before the callbacks, so a restyle already finds the new palettes on the tinted
  // widgets.
  for (QWidget* widget : QApplication::allWidgets()) {
    if (widget->property(kTintsProperty).isValid()) ApplyTints(widget);
  }
  auto& restyles = State().Restyles;
  std::erase_if(restyles, [](const auto& entry) { return entry.first.isNull(); });
  // A restyle may register another one; run over a copy.
  const auto current = restyles;
  for (const auto& [owner, restyle] : current) {
    // Checked again although dead entries were just removed, since an earlier callback in this
    // loop may have destroyed the owner.
    if (!owner.isNull()) restyle();
  }
}

// The scheme is stored first because ThemeColor(role), used by the tints and the callbacks, reads
// it from the state.
void SetScheme(TScheme scheme) {
  State().Scheme = scheme;
  QApplication::setPalette(SchemePalette(scheme));
  RunRestyles();
}

// Follows the desktop when its colours change while the window runs.
class TDesktopWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Installed on the application, so it sees the events of all its objects. Only top-level windows
  // count, which keeps each child widget from starting another restyle, and the event is passed on
  // in any case.
  bool eventFilter(QObject* watched, QEvent* event) override {
    TThemeState& state = State();
    if (event->type() == QEvent::ThemeChange && !state.Applying &&
        state.Choice == TThemeChoice::FollowDesktop && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      state.Applying = true;
      SetScheme(ReadDesktopScheme());
      state.Applying = false;
    }
    return QObject::eventFilter(watched, event);
  }
};

// Turns an sRGB channel from 0 to 1 into linear light, which the weighted sum in Luminance needs.
double Linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double Luminance(const QColor& color) {
  return 0.2126 * Linear(color.redF()) + 0.7152 * Linear(color.greenF()) + 0.0722 * Linear(color.blueF());
}

}  // namespace

QString ThemeChoiceTitle(TThemeChoice choice) {
  switch (choice) {
    case TThemeChoice::FollowDesktop: return QStringLiteral("Follow the desktop");
    case TThemeChoice::Light: return QStringLiteral("Light");
    case TThemeChoice::Dark: return QStringLiteral("Dark");
  }
  // Reached only with a value outside the enumerators; the title is then empty.
  return {};
}

// Ignores case and surrounding spaces, so " Dark " is read as Dark. An unknown word returns false
// and leaves `choice` untouched, so a caller may preset its default.
bool ReadThemeChoice(const QString& word, TThemeChoice& choice) {
  const QString w = word.trimmed().toLower();
  if (w == QLatin1String("desktop"))
    choice = TThemeChoice::FollowDesktop;
  else if (w == QLatin1String("light"))
    choice = TThemeChoice::Light;
  else if (w == QLatin1String("dark"))
    choice = TThemeChoice::Dark;
  else
    return false;
  return true;
}

const TThemeEntry& ThemeEntry(TThemeColor role) {
  // The clamp matters for roles cast back from integers, as in ApplyTints: a value out of range
  // gives the first or last row instead of a read past the table.
  const int index = std::clamp(static_cast<int>(role), 0, kThemeColorCount - 1);
  return kThemeTable[static_cast<std::size_t>(index)];
}

QColor ThemeColor(TThemeColor role, TScheme scheme) {
  const TThemeEntry& entry = ThemeEntry(role);
  return QColor::fromRgb(scheme == TScheme::Dark ? entry.Dark : entry.Light);
}

// Looks the scheme up at the time of the call. A colour that is stored goes stale at the next
// change unless KeepThemed fetches it again.
QColor ThemeColor(TThemeColor role) { return ThemeColor(role, State().Scheme); }

TScheme CurrentScheme() { return State().Scheme; }

TThemeChoice CurrentThemeChoice() { return State().Choice; }

TScheme SchemeOfChoice(TThemeChoice choice) {
  switch (choice) {
    case TThemeChoice::Light: return TScheme::Light;
    case TThemeChoice::Dark: return TScheme::Dark;
    case TThemeChoice::FollowDesktop: break;
  }
  // The scheme found by the last ReadDesktopScheme, without a new read; Light until there was one.
  return State().Desktop;
}

// Dark means that the window background is darker than its text. The dark table row pair 0x1F2328
// and 0xD9DEE4 has lightness of about 0.14 and 0.87, so it gives Dark; equal values give Light.
TScheme SchemeOfPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF()
             ? TScheme::Dark
             : TScheme::Light;
}

QPalette SchemePalette(TScheme scheme) {
  auto color = [scheme](TThemeColor role) { return ThemeColor(role, scheme); };
  // The constructor derives the frame shades (light, mid, dark) from the
  // button and window colours.
  QPalette p(color(C::Button), color(C::Window));
  const QColor text = color(C::Text);
  const QColor dim = color(C::DimText);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, color(C::Base));
  p.setColor(QPalette::AlternateBase, color(C::AlternateBase));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, scheme == TScheme::Dark ? QColor(Qt::white) : QColor(Qt::black));
  p.setColor(QPalette::Highlight, color(C::Highlight));
  p.setColor(QPalette::HighlightedText, color(C::HighlightedText));
  p.setColor(QPalette::ToolTipBase, color(C::ToolTipBase));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, dim);
  p.setColor(QPalette::Link, color(C::Marker));
  p.setColor(QPalette::LinkVisited, color(C::Label));
  // setColor without a group writes all groups, so the disabled colours must come after the
  // general ones or they would be overwritten.
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, dim);
  }
  p.setColor(QPalette::Disabled, QPalette::Base, color(C::Window));
  return p;
}

// The first call does the setup that must happen once: reading the desktop, the style, the event
// filter and the font. Later calls only change the choice.
void ApplyZarvikTheme(QApplication& app, TThemeChoice choice) {
  static bool styled = false;
  if (!styled) {
    styled = true;
    // The desktop's palette, read before the window sets its own.
    ReadDesktopScheme();
    // When the style cannot be created the current one stays; otherwise the application takes
    // ownership of it.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    app.installEventFilter(new TDesktopWatch(&app));
    QFont font = QApplication::font();
    // A font sized in pixels reports -1 here, so it is set to 9 points as well.
    if (font.pointSizeF() < 9.0) font.setPointSizeF(9.0);
    QApplication::setFont(font);
  }
  SetThemeChoice(choice);
}

void SetThemeChoice(TThemeChoice choice) {
  TThemeState& state = State();
  // Stored even when the scheme stays the same, because TDesktopWatch follows the desktop only
  // under FollowDesktop.
  state.Choice = choice;
  // Read again at each choice: the desktop may have changed meanwhile.
  const TScheme scheme = choice == TThemeChoice::FollowDesktop ? ReadDesktopScheme() : SchemeOfChoice(choice);
  state.Applying = true;
  SetScheme(scheme);
  state.Applying = false;
}

void TintWidget(QWidget* widget, TTints tints) {
  QList<int> pairs;
  for (const auto& [role, color] : tints) pairs << static_cast<int>(role) << static_cast<int>(color);
  // An empty list is skipped only for a widget that was never tinted; on a tinted one it goes on
  // and clears the tints.
  if (pairs.isEmpty() && !widget->property(kTintsProperty).isValid()) return;
  widget->setProperty(kTintsProperty, QVariant::fromValue(pairs));
  ApplyTints(widget);
}

// Runs `restyle` now and after every later scheme change, as long as `owner` lives. Whatever the
// callback captures must therefore live as long as the owner, and each call adds one more entry.
void KeepThemed(QObject* owner, std::function<void()> restyle) {
  restyle();
  State().Restyles.emplace_back(owner, std::move(restyle));
}

// The ratio of the lighter to the darker colour, in either argument order: 1 for equal colours,
// and 1.05 / 0.05 = 21 for black and white.
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace zarvik
