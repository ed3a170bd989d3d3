// zarvik: the desktop debugger window. Options let a script open a program,
// step it and save a picture of the window (see scripts/screenshots.sh).
#include <QAction>
#include <QCommandLineParser>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/machine.h"
#include "core/version.h"
#include "debugger/data_files.h"
#include "window/application.h"
#include "window/command_line.h"
#include "window/dialogs.h"
#include "window/help_window.h"
#include "window/main_window.h"
#include "window/theme.h"

namespace zarvik {
namespace {

// Filled by main before the window exists and read once the event loop runs. The defaults mean
// "not asked for": an invalid Size, a zero FontSize or an empty string leaves the window as it is.
// Theme has no such value, so ThemeSet says whether one was given.
struct TAutomation {
  QString Load;
  QList<int> Breaks;
  int Steps = 0;
  bool Run = false;
  QStringList Tabs;
  QString Register;
  QString Screenshot;
  QSize Size;
  int FontSize = 0;
  QString HelpPage;
  bool ThemeSet = false;
  TThemeChoice Theme = TThemeChoice::FollowDesktop;
};

// The length goes along because a string_view need not end in a zero byte.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void Trigger(TMainWindow& window, const char* action) {
  if (auto* found = window.findChild<QAction*>(QString::fromLatin1(action))) found->trigger();
}

// Does what the options ask, as the user would with the tool bar.
void Automate(TMainWindow& window, const TAutomation& options) {
  if (options.Size.isValid()) {
    window.resize(options.Size);
    // Within the screen, so that a picture of it is whole.
    if (const QScreen* screen = window.screen()) {
      const QRect room = screen->availableGeometry();
      // right() is the last pixel inside, hence the + 1. With room from 0 to 1919, a window 1200
      // wide at x = 900 moves to min(900, 720) = 720. The outer max comes last, so a window wider
      // than the screen starts at its left edge: 1920 - 2000 = -80 becomes 0.
      window.move(std::max(room.left(), std::min(window.x(), room.right() + 1 - options.Size.width())),
                  std::max(room.top(), std::min(window.y(), room.bottom() + 1 - options.Size.height())));
    }
  }
  if (options.FontSize > 0) window.UseFontSize(options.FontSize);
  if (options.ThemeSet) SetThemeChoice(options.Theme);
  // Comes before the breakpoints, whose line numbers count from 0 and are checked against the
  // loaded program's LineCount.
  if (!options.Load.isEmpty()) window.LoadProgram(options.Load);
  TSession& session = window.Session();
  for (int line : options.Breaks) {
    if (line < 0 || line >= session.Machine().LineCount) continue;
    // ToggleBreakpoint takes no line and works on the selection, so the cell is selected first.
    // The last line given stays selected.
    session.Code().SelectCell(TCodeView::kColumnUpper, session.Code().RowOfLine(session.Machine(), line));
    session.ToggleBreakpoint();
  }
  window.Present();
  for (int i = 0; i < options.Steps; ++i) Trigger(window, "stepbtn");
  // The run starts where the steps ended. runbtnClick returns only when the run is over, so the
  // register, the tabs and the picture show the state after it.
  if (options.Run) Trigger(window, "runbtn");
  if (!options.Register.isEmpty()) window.SelectRegister(options.Register);
  // ShowTab searches three tab groups, so one tab of each can be brought forward; within a group
  // the last one named wins.
  for (const QString& tab : options.Tabs) window.ShowTab(tab);
  // The timeline and the profile table are refreshed only while they show, so this follows the
  // choice of tabs.
  window.Present();
}

// The help page in the window's own viewer, whatever browser the desktop has.
void ShowHelpPage(TWidgetDialogs& dialogs, const QString& topic) {
  const QString help = QString::fromStdString(FindDataFile("doc/index.htm"));
  dialogs.OpenExternally = [](const QUrl&) { return false; };
  dialogs.OpenDocument(topic.isEmpty() ? help : help + QLatin1Char('#') + topic);
}

void SaveScreenshot(QWidget& window, const QString& path) {
  QPixmap picture;
  // A grab from the screen can come back null on some platforms; the window then renders itself
  // into the picture instead.
  if (QScreen* screen = window.screen()) picture = screen->grabWindow(window.winId());
  if (picture.isNull()) picture = window.grab();
  if (!picture.save(path)) std::fprintf(stderr, "zarvik: cannot write %s\n", qPrintable(path));
}

}  // namespace
}  // namespace zarvik

int main(int argc, char** argv) {
  zarvik::SetExecutablePath(argc > 0 ? argv[0] : nullptr);
  zarvik::TZarvikApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zarvik"));
  QApplication::setApplicationVersion(QString::fromLatin1(zarvik::kVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("zarvik"));
  zarvik::ApplyZarvikTheme(app);

  QCommandLineParser parser;
  parser.setApplicationDescription(zarvik::Text(zarvik::kWindowDescription));
  parser.addHelpOption();
  parser.addVersionOption();
  // The names looked up below must be in this table, since the parser gives no value for an option
  // it was not told of.
  for (const zarvik::TWindowOptionRow& row : zarvik::WindowOptions()) {
    parser.addOption(
        QCommandLineOption(zarvik::Text(row.Name), zarvik::Text(row.Help), zarvik::Text(row.Value)));
  }
  // The desktop entry opens a source given as a plain argument.
  parser.addPositionalArgument(zarvik::Text(zarvik::kWindowProgramArgument),
                               zarvik::Text(zarvik::kWindowProgramHelp), QStringLiteral("[PROGRAM]"));
  // Ends the process itself after --help, --version or an unknown option.
  parser.process(app);

  zarvik::TAutomation automation;
  automation.Load = parser.value(QStringLiteral("load"));
  // --load wins over a plain argument, and only the first plain argument is used.
  if (automation.Load.isEmpty() && !parser.positionalArguments().isEmpty()) {
    automation.Load = parser.positionalArguments().constFirst();
  }
  for (const QString& line : parser.values(QStringLiteral("break"))) automation.Breaks << line.toInt();
  automation.Steps = parser.value(QStringLiteral("steps")).toInt();
  automation.Run = parser.isSet(QStringLiteral("run"));
  automation.Tabs = parser.values(QStringLiteral("tab"));
  automation.Register = parser.value(QStringLiteral("register"));
  automation.Screenshot = parser.value(QStringLiteral("screenshot"));
  automation.HelpPage = parser.value(QStringLiteral("help-page"));
  // A missing or unreadable number gives 0, which keeps the font size of the settings.
  automation.FontSize =
      std::clamp(parser.value(QStringLiteral("font-size")).toInt(), 0, zarvik::TSettingsValues::kMaxFontSize);
  if (parser.isSet(QStringLiteral("theme"))) {
    automation.ThemeSet = zarvik::ReadThemeChoice(parser.value(QStringLiteral("theme")), automation.Theme);
    if (!automation.ThemeSet) {
      std::fprintf(stderr, "zarvik: --theme takes desktop, light or dark, not \"%s\"\n",
                   qPrintable(parser.value(QStringLiteral("theme"))));
      return 2;
    }
  }
  // "1280x800" splits into two parts. Without the option there is a single empty part, and Size
  // stays invalid.
  if (const QStringList wh = parser.value(QStringLiteral("size")).split(QLatin1Char('x')); wh.size() == 2) {
    automation.Size = QSize(wh[0].toInt(), wh[1].toInt());
  }

  auto machine = std::make_unique<zarvik::TMachine>();
  zarvik::ResetMachine(*machine);
  zarvik::TWidgetDialogs dialogs;
  // Declared after the machine and the dialogs, so it is destroyed before them.
  std::unique_ptr<zarvik::TMainWindow> window;
  try {
    window =
        std::make_unique<zarvik::TMainWindow>(*machine, dialogs, zarvik::FindDataFile("instructions.txt"));
  } catch (const std::exception& error) {
    zarvik::ShowErrorBox(nullptr, QString::fromStdString(error.what()));
    return 1;
  }
  dialogs.SetParent(window.get());
  window->show();

  // Waits for the event loop, so that the window is shown first. The captured references are to
  // locals of main, which outlive exec().
  QTimer::singleShot(0, window.get(), [&] {
    zarvik::Automate(*window, automation);
    if (parser.isSet(QStringLiteral("help-page"))) zarvik::ShowHelpPage(dialogs, automation.HelpPage);
    if (!automation.Screenshot.isEmpty()) {
      // Leaves the server time to paint the window before the picture.
      QTimer::singleShot(600, window.get(), [&] {
        // With a help page open, the picture is of the help window, not the main one.
        QWidget* shown = dialogs.HelpWindow();
        zarvik::SaveScreenshot(shown != nullptr ? *shown : *window, automation.Screenshot);
        QCoreApplication::quit();
      });
    }
  });
  return app.exec();
}
