// The light and dark colours: every text readable on the background it is
// drawn on in both schemes, the views painting with the scheme chosen, the
// choice kept for the next start and a change shown without a restart.
#include "window/theme.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextTable>
#include <QtTest>
#include <map>

#include "gui_support.h"
#include "window/help_style.h"
#include "window/help_window.h"
#include "window/source_editor.h"

namespace zarvik {
namespace {

using C = TThemeColor;

struct TReadablePair {
  C Text;
  C Background;
  double Minimum;  // 4.5 for text, 3 for marks, bold glyphs and secondary text
};

// Each text colour with the backgrounds it meets in the views.
const TReadablePair kReadablePairs[] = {
    {C::Text, C::Window, 4.5},
    {C::Text, C::Base, 4.5},
    {C::Text, C::AlternateBase, 4.5},
    {C::Text, C::Button, 4.5},
    {C::Text, C::ToolTipBase, 4.5},
    {C::Text, C::CurrentLine, 4.5},
    {C::Text, C::BreakpointLine, 4.5},
    {C::Text, C::FlagSet, 4.5},
    {C::Text, C::ReadOnlyBase, 4.5},
    {C::Text, C::EditorCursorLine, 4.5},
    {C::Text, C::EditorErrorLine, 4.5},
    {C::Text, C::FindMatch, 4.5},
    {C::Text, C::TimelineBand, 4.5},
    {C::HighlightedText, C::Highlight, 4.5},
    {C::ChangedText, C::ChangedBackground, 4.5},
    {C::SoftSelectionText, C::SoftSelection, 4.5},
    {C::AddressText, C::AddressBackground, 4.5},
    {C::LogStall, C::Base, 4.5},
    {C::LogWarning, C::Base, 4.5},
    {C::LogResult, C::Base, 4.5},
    {C::LogInstruction, C::Base, 4.5},
    {C::LogStatus, C::Base, 4.5},
    {C::SyntaxMnemonic, C::Base, 4.5},
    {C::SyntaxMnemonic, C::EditorCursorLine, 4.5},
    {C::SyntaxRegister, C::Base, 4.5},
    {C::SyntaxNumber, C::Base, 4.5},
    {C::Label, C::Base, 4.5},
    {C::Label, C::CurrentLine, 4.5},
    {C::TimelineUpperText, C::TimelineRowOdd, 4.5},
    {C::TimelineLowerText, C::TimelineRowOdd, 4.5},
    {C::TimelineUpperText, C::CurrentLine, 4.5},
    {C::TimelineLowerText, C::CurrentLine, 4.5},
    {C::DimText, C::Base, 3.0},
    {C::DimText, C::CurrentLine, 3.0},
    {C::ProblemText, C::Window, 4.5},
    {C::BreakpointMark, C::Base, 3.0},
    {C::BreakpointMark, C::CurrentLine, 3.0},
    {C::Marker, C::Base, 3.0},
    {C::TimelineArrow, C::TimelineRowEven, 3.0},
    {C::TimelineArrow, C::TimelineBand, 3.0},
    {C::CellText, C::CellCompleted, 3.0},
    {C::CellText, C::CellOperandStall, 3.0},
    {C::CellText, C::CellIssueHeld, 3.0},
    {C::CellText, C::CellWaitP, 3.0},
    {C::CellText, C::CellWaitQ, 3.0},
    {C::CellText, C::CellBranchTaken, 3.0},
    {C::CellText, C::CellEndOfProgram, 3.0},
    {C::WaitedCellText, C::CellWaited, 3.0},
    // The help page.
    {C::Text, C::HelpUpperTint, 4.5},
    {C::Text, C::HelpLowerTint, 4.5},
    {C::Text, C::HelpWarnTint, 4.5},
    {C::HelpMuted, C::Base, 4.5},
    {C::HelpMuted, C::AlternateBase, 4.5},
    {C::HelpBannerText, C::HelpBanner, 4.5},
    {C::Marker, C::AlternateBase, 4.5},
    {C::ChangedText, C::ChangedBackground, 4.5},
};

const QString kHelpPath = QStringLiteral(ZARVIK_SOURCE_DIR "/doc/index.htm");

QString HelpSource() {
  QFile file(kHelpPath);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The colour variables a block of the style sheet defines ("--ink: #1f242b;").
std::map<QString, QString> Definitions(const QString& block) {
  static const QRegularExpression definition(QStringLiteral(R"(--([a-z-]+):\s*(#[0-9a-f]{6});)"));
  std::map<QString, QString> found;
  for (const QRegularExpressionMatch& match : definition.globalMatch(block))
    found[match.captured(1)] = match.captured(2);
  return found;
}

// The texts of the help page drawn in less contrast than 3 to 1 with what
// is behind them: the fragment's own background, else its table cell's, its
// block's, or the page's.
QStringList FaintHelpTexts(const QTextBrowser& browser) {
  const QTextDocument* document = browser.document();
  const QBrush page = document->rootFrame()->frameFormat().background();
  QStringList faint;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      const QTextFragment piece = fragment.fragment();
      if (piece.text().trimmed().isEmpty()) continue;
      const QTextCharFormat format = piece.charFormat();
      QColor back = page.color();
      QTextCursor at(const_cast<QTextDocument*>(document));
      at.setPosition(piece.position());
      if (const QTextTable* table = at.currentTable()) {
        const QBrush cell = table->cellAt(piece.position()).format().background();
        if (cell.style() != Qt::NoBrush) back = cell.color();
      }
      if (block.blockFormat().background().style() != Qt::NoBrush)
        back = block.blockFormat().background().color();
      if (format.background().style() != Qt::NoBrush) back = format.background().color();
      const QColor text = format.foreground().style() != Qt::NoBrush
                              ? format.foreground().color()
                              : browser.palette().color(QPalette::Text);
      if (Contrast(text, back) < 3.0)
        faint << QStringLiteral("\"%1\" %2 on %3").arg(piece.text().left(30), text.name(), back.name());
    }
  }
  return faint;
}

// A colour of `widget` as painted, at its centre.
QColor PaintedAt(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

}  // namespace

class TThemeTest : public QObject, TWindowFixture {
  Q_OBJECT

 private slots:
  void init() { SetUp(QSize(1280, 800)); }
  void cleanup() {
    TearDown();
    SetThemeChoice(TThemeChoice::Light);
  }

  void everyTextIsReadableInBothSchemes_data();
  void everyTextIsReadableInBothSchemes();
  void paletteTellsItsScheme();
  void viewsFollowTheChosenScheme();
  void choiceIsKeptAndReadBack();
  void helpDocumentTakesEveryColourFromTheTable();
  void helpWindowFollowsTheScheme();
  void helpInOtherColoursThanTheDesktopsOpensInside();
};

void TThemeTest::everyTextIsReadableInBothSchemes_data() {
  QTest::addColumn<int>("scheme");
  QTest::newRow("light") << static_cast<int>(TScheme::Light);
  QTest::newRow("dark") << static_cast<int>(TScheme::Dark);
}

void TThemeTest::everyTextIsReadableInBothSchemes() {
  QFETCH(int, scheme);
  const auto s = static_cast<TScheme>(scheme);
  QStringList unreadable;
  for (const TReadablePair& pair : kReadablePairs) {
    const double contrast = Contrast(ThemeColor(pair.Text, s), ThemeColor(pair.Background, s));
    if (contrast < pair.Minimum) {
      unreadable << QStringLiteral("%1 on %2: %3")
                        .arg(QString::fromLatin1(ThemeEntry(pair.Text).Name),
                             QString::fromLatin1(ThemeEntry(pair.Background).Name))
                        .arg(contrast, 0, 'f', 2);
    }
  }
  // The palette the widgets draw with, disabled text included.
  const QPalette palette = SchemePalette(s);
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
      {QPalette::WindowText, QPalette::Window},
      {QPalette::Text, QPalette::Base},
      {QPalette::ButtonText, QPalette::Button},
      {QPalette::HighlightedText, QPalette::Highlight},
      {QPalette::ToolTipText, QPalette::ToolTipBase}};
  for (const auto& [text, background] : roles) {
    if (Contrast(palette.color(text), palette.color(background)) < 4.5)
      unreadable << QStringLiteral("palette role %1 on %2").arg(text).arg(background);
  }
  if (Contrast(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::Window)) < 3.0)
    unreadable << QStringLiteral("disabled text");
  QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("; "))));
}

void TThemeTest::paletteTellsItsScheme() {
  QCOMPARE(SchemeOfPalette(SchemePalette(TScheme::Light)), TScheme::Light);
  QCOMPARE(SchemeOfPalette(SchemePalette(TScheme::Dark)), TScheme::Dark);
  // A desktop's own dark palette: dark window, light text.
  QPalette desktop;
  desktop.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
  desktop.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  QCOMPARE(SchemeOfPalette(desktop), TScheme::Dark);
}

// The settings dialog's choice repaints every view at once, the tinted
// widgets and the editor's colours included, and back again.
void TThemeTest::viewsFollowTheChosenScheme() {
  Load(QStringLiteral(ZARVIK_SOURCE_DIR "/examples/vector_loop.zv"));
  Trigger("stepbtn");
  Trigger("stepbtn");
  window_->SelectRegister(QStringLiteral("VF01"));
  QTableView* code = Table("code");
  auto* lane = window_->findChild<QLineEdit*>(QStringLiteral("rx"));
  auto* stall = window_->findChild<QLineEdit*>(QStringLiteral("rstall"));
  TSourceHighlighter* highlighter = window_->Editor()->Highlighter();
  auto currentRow = [code] {
    for (int row = 0; row < code->model()->rowCount(); ++row) {
      const QVariant background = code->model()->index(row, 3).data(Qt::BackgroundRole);
      if (background.isValid() && background.value<QColor>() == ThemeColor(C::CurrentLine)) return row;
    }
    return -1;
  };

  for (const TScheme scheme : {TScheme::Dark, TScheme::Light}) {
    const TThemeChoice choice = scheme == TScheme::Dark ? TThemeChoice::Dark : TThemeChoice::Light;
    dialogs_->SettingsAnswer = [choice](TSettingsValues& values) {
      values.Theme = choice;
      return true;
    };
    Trigger("ToolButton11");
    // The widgets take the application's palette in posted events.
    QCoreApplication::processEvents();
    QCOMPARE(CurrentScheme(), scheme);
    QCOMPARE(QApplication::palette().color(QPalette::Base), ThemeColor(C::Base, scheme));
    const int row = currentRow();
    QVERIFY(row >= 0);
    // An empty row of the code view as painted, and the current line.
    code->scrollTo(code->model()->index(row, 3));
    const QRect current = code->visualRect(code->model()->index(row, 3));
    QCOMPARE(PaintedAt(code->viewport(), QPoint(current.right() - 2, current.center().y())),
             ThemeColor(C::CurrentLine, scheme));
    QCOMPARE(PaintedAt(code->viewport(), QPoint(current.right() - 2, code->viewport()->height() - 3)),
             ThemeColor(C::Base, scheme));
    QCOMPARE(lane->palette().color(QPalette::Text), ThemeColor(C::Text, scheme));
    QCOMPARE(stall->palette().color(QPalette::Base), ThemeColor(C::ReadOnlyBase, scheme));
    QCOMPARE(highlighter->FormatOf(TSourceSpanKind::Mnemonic).foreground().color(),
             ThemeColor(C::SyntaxMnemonic, scheme));
  }
}

void TThemeTest::choiceIsKeptAndReadBack() {
  QCOMPARE(ReadSettings().Theme, TThemeChoice::FollowDesktop);
  dialogs_->SettingsAnswer = [](TSettingsValues& values) {
    values.Theme = TThemeChoice::Dark;
    return true;
  };
  Trigger("ToolButton11");
  QCOMPARE(ReadSettings().Theme, TThemeChoice::Dark);
  SetThemeChoice(TThemeChoice::Light);
  // The next start shows the kept colours.
  CreateWindow();
  QCOMPARE(CurrentThemeChoice(), TThemeChoice::Dark);
  QCOMPARE(CurrentScheme(), TScheme::Dark);
  QCOMPARE(window_->Settings().Theme, TThemeChoice::Dark);
  // A value out of range reads as the default.
  QSettings(QStringLiteral("Zarvik"), QStringLiteral("Zarvik")).setValue(QStringLiteral("theme"), 7);
  QCOMPARE(ReadSettings().Theme, TThemeChoice::FollowDesktop);
}

// The help document names its colours through variables whose light and
// dark values are the window's, so that a browser in either scheme and the
// help window show the page in the window's colours.
void TThemeTest::helpDocumentTakesEveryColourFromTheTable() {
  const QString html = HelpSource();
  QVERIFY(!html.isEmpty());
  const qsizetype dark = html.indexOf(QStringLiteral("@media (prefers-color-scheme: dark)"));
  QVERIFY(dark > 0);
  const std::map<QString, QString> light = Definitions(html.left(dark));
  const std::map<QString, QString> darkValues =
      Definitions(html.mid(dark, html.indexOf(QLatin1String("}\n  }"), dark) - dark));
  QCOMPARE(light.size(), HelpColours().size());
  QCOMPARE(darkValues.size(), HelpColours().size());
  for (const THelpColour& colour : HelpColours()) {
    const QString name = QString::fromLatin1(colour.Variable);
    QCOMPARE(light.at(name), ThemeColor(colour.Role, TScheme::Light).name());
    QCOMPARE(darkValues.at(name), ThemeColor(colour.Role, TScheme::Dark).name());
  }
  // No colour of its own anywhere else: every rule and attribute goes
  // through a variable, and every variable is one of the table's.
  const QString themed = HelpPageInScheme(html, TScheme::Dark);
  QVERIFY(!themed.contains(QStringLiteral("var(")));
  QVERIFY(!themed.contains(QStringLiteral("prefers-color-scheme")));
  QStringList table;
  for (const THelpColour& colour : HelpColours()) table << ThemeColor(colour.Role, TScheme::Dark).name();
  static const QRegularExpression literal(QStringLiteral(R"((?<![&\w])#[0-9a-fA-F]{3,6}\b|rgba?\()"));
  QStringList strays;
  for (const QRegularExpressionMatch& match : literal.globalMatch(themed)) {
    if (!table.contains(match.captured(0))) strays << match.captured(0);
  }
  QVERIFY2(strays.isEmpty(), qPrintable(strays.join(QLatin1Char(' '))));
}

// In each scheme the help window shows the page on the window's background,
// every text readable, the timeline's colour marks in the window's colours,
// and a change of scheme repaints it while it is open.
void TThemeTest::helpWindowFollowsTheScheme() {
  THelpWindow help(window_.get());
  QUrl page = QUrl::fromLocalFile(kHelpPath);
  page.setFragment(QStringLiteral("timing"));
  help.Show(page);
  QVERIFY(QTest::qWaitForWindowExposed(&help));
  for (const TScheme scheme : {TScheme::Dark, TScheme::Light}) {
    SetThemeChoice(scheme == TScheme::Dark ? TThemeChoice::Dark : TThemeChoice::Light);
    QCoreApplication::processEvents();
    const QTextDocument* document = help.Browser()->document();
    QCOMPARE(document->rootFrame()->frameFormat().background().color(), ThemeColor(C::Base, scheme));
    const QStringList faint = FaintHelpTexts(*help.Browser());
    QVERIFY2(faint.isEmpty(), qPrintable(faint.mid(0, 8).join(QLatin1Char('\n'))));
    bool mark = false;
    for (QTextBlock block = document->begin(); block.isValid() && !mark; block = block.next()) {
      for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
        if (fragment.fragment().charFormat().background().color() == ThemeColor(C::CellOperandStall, scheme))
          mark = true;
      }
    }
    QVERIFY(mark);
  }
}

// A browser would show the desktop's colours: with others chosen, the help
// opens in the window's own viewer.
void TThemeTest::helpInOtherColoursThanTheDesktopsOpensInside() {
  TWidgetDialogs dialogs;
  dialogs.SetParent(window_.get());
  int asked = 0;
  dialogs.OpenExternally = [&asked](const QUrl&) {
    ++asked;
    return true;
  };
  const bool desktopIsLight = SchemeOfChoice(TThemeChoice::FollowDesktop) == TScheme::Light;
  SetThemeChoice(desktopIsLight ? TThemeChoice::Dark : TThemeChoice::Light);
  dialogs.OpenDocument(kHelpPath);
  QCOMPARE(asked, 0);
  QVERIFY(dialogs.HelpWindow() != nullptr);
  QTRY_VERIFY(dialogs.HelpWindow()->isVisible());
  dialogs.HelpWindow()->close();
  SetThemeChoice(TThemeChoice::FollowDesktop);
  dialogs.OpenDocument(kHelpPath);
  QCOMPARE(asked, 1);
}

}  // namespace zarvik

int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TThemeTest>(argc, argv); }
#include "theme_test.moc"
