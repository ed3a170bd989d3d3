// The window's own commands beyond the debugger core: the settings and the
// recent files, the code view's context menu, the Editor tab and the help
// topics. Driven as a user drives them, with every dialog scripted.
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

#include "core/machine.h"
#include "gui_support.h"
#include "window/application.h"
#include "window/font_scale.h"
#include "window/main_window.h"
#include "window/source_editor.h"
#include "window/window_settings.h"

namespace zarvik {
namespace {

// Line 0 at text line 1, line 1 at text line 4 (after a label), line 2 at 5.
const char* const kCommentedProgram =
    "; a commented program\n"
    "ADDV VF01, VF02, VF03  INTADD VI01, VI02, VI03\n"
    "\n"
    "loop:\n"
    "MULV.xy VF04, VF01, VF03  NOP ; scale\n"
    "NOP[E] NOP\n";

const char* const kOtherProgram = "NOP NOP\nNOP[E] NOP\n";

}  // namespace

class TWindowFeaturesTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void toolBarOffersTheNewCommandsWithTheirFilters();
  void settingsApplyAtOnceAndAtTheNextStart();
  void settingsDialogShowsAndEditsEveryValue();
  void formatsChosenInTheViewsAreKept();
  void recentFilesLoadAndForgetMissingOnes();
  void codeMenuTogglesAndTheRightButtonStillDoes();
  void editLineOpensTheEditorAtTheSourceLine();
  void helpOnTopicOpensTheInstructionsEntry();
  void helpDocumentHasAnEntryForEveryMnemonic();
  void editorShowsColoursAndSaves();
  void assembleAndLoadMarksTheSyntaxError();
  void aLoadKeepsUnsavedEditorChangesWhenAsked();

 private:
  QTableView* Code() const { return Table("code"); }
  QPlainTextEdit* EditorText() const { return window_->Editor()->Text(); }
  QString MainTab() const;
  QMenu* CodeMenu() const { return window_->findChild<QMenu*>(QStringLiteral("pop1")); }
};

void TWindowFeaturesTest::init() { SetUp(); }

void TWindowFeaturesTest::cleanup() { TearDown(); }

QString TWindowFeaturesTest::MainTab() const {
  auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  return tabs->tabText(tabs->currentIndex());
}

void TWindowFeaturesTest::toolBarOffersTheNewCommandsWithTheirFilters() {
  auto* bar = window_->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  QStringList order;
  for (QAction* action : bar->actions()) {
    if (!action->isSeparator()) order << action->objectName();
  }
  QCOMPARE(order,
           QStringList({"ToolButton1", "ToolButton2", "savememorybtn", "savebtn", "resetbtn", "restartbtn",
                        "stepbackbtn", "stepbtn", "runbtn", "ToolButton11", "ToolButton12", "ToolButton14"}));
  QCOMPARE(Action("savememorybtn")->toolTip(), QStringLiteral("Save memory"));
  QVERIFY(Action("savememorybtn")->isEnabled());
  QCOMPARE(Action("stepbackbtn")->toolTip(), QStringLiteral("Step back (Shift+F10)"));
  QCOMPARE(Action("stepbackbtn")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F10));
  QVERIFY(!Action("stepbackbtn")->isEnabled());

  // Every file dialog offers its own kind of file; deb1 takes every path.
  Load(Write("p.zv", kOtherProgram));
  Action("ToolButton2")->trigger();
  Action("savememorybtn")->trigger();
  Action("savebtn")->trigger();
  QCOMPARE(dialogs_->OpenFilters, QStringList({SourceFilter(), MemoryImageFilter()}));
  QCOMPARE(dialogs_->SaveFilters, QStringList({MemoryImageFilter(), SourceFilter()}));
  QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("deb1"))->text(), dir_->filePath("p.zv"));
}

void TWindowFeaturesTest::settingsApplyAtOnceAndAtTheNextStart() {
  // At the default size the rows are as high as their font wants.
  const int rowHeight = Code()->verticalHeader()->defaultSectionSize();
  QCOMPARE(rowHeight, RowHeightFor(Code()->fontMetrics()));
  machine_->DataMemory[2].Words[0] = 0x3FC00000u;  // 1.5
  window_->FillMemoryView();
  window_->Present();
  const int lines = Log().size();
  dialogs_->SettingsAnswer = [](TSettingsValues& values) {
    values.RegisterFormat = TRegisterFormat::Hexadecimal;
    values.MemoryFormat = TMemoryFormat::Float;
    values.FontSize = 13;
    return true;
  };
  Action("ToolButton11")->trigger();
  auto* memory = window_->findChild<QTableView*>(QStringLiteral("memory"));
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("MemFloat"))->isChecked());
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("vh"))->isChecked());
  QCOMPARE(memory->model()->index(2, 4).data().toString(), QStringLiteral("1.500000"));
  QCOMPARE(Code()->font().pointSize(), 13);
  QCOMPARE(memory->font().pointSize(), 13);
  QCOMPARE(EditorText()->font().pointSize(), 13);
  QVERIFY(Code()->verticalHeader()->defaultSectionSize() > rowHeight);
  // The definitions did not change: no reset, no log line.
  QCOMPARE(Log().size(), lines);
  QCOMPARE(ReadSettings().FontSize, 13);

  // Cancelled: nothing changes.
  dialogs_->SettingsAnswer = [](TSettingsValues& values) {
    values.FontSize = 7;
    return false;
  };
  Action("ToolButton11")->trigger();
  QCOMPARE(Code()->font().pointSize(), 13);

  // A kept definitions file that went away: the bundled one stays in use.
  TSettingsValues kept = ReadSettings();
  kept.DefinitionsPath = dir_->filePath("gone.txt");
  WriteSettings(kept);
  CreateWindow();
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("MemFloat"))->isChecked());
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("vh"))->isChecked());
  QCOMPARE(Code()->font().pointSize(), 13);
  QCOMPARE(Log(),
           QStringList({"Definitions loaded from instructions.txt", "memory initialised", "Status=EMPTY"}));
  Load(Write("p.zv", kOtherProgram));
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
}

void TWindowFeaturesTest::formatsChosenInTheViewsAreKept() {
  Click("vh");
  Click("MemFloat");
  // The dialog shows what the views show, the settings file keeps it.
  TSettingsValues shown;
  dialogs_->SettingsAnswer = [&shown](TSettingsValues& values) {
    shown = values;
    return false;
  };
  Action("ToolButton11")->trigger();
  QCOMPARE(shown.RegisterFormat, TRegisterFormat::Hexadecimal);
  QCOMPARE(shown.MemoryFormat, TMemoryFormat::Float);
  QCOMPARE(ReadSettings().RegisterFormat, TRegisterFormat::Hexadecimal);
  QCOMPARE(ReadSettings().MemoryFormat, TMemoryFormat::Float);
  // And the next start shows them again, the font size kept beside them.
  CreateWindow();
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("vh"))->isChecked());
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("MemFloat"))->isChecked());
  Click("vfp12");
  CreateWindow();
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("vfp12"))->isChecked());
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("MemFloat"))->isChecked());
}

void TWindowFeaturesTest::settingsDialogShowsAndEditsEveryValue() {
  TSettingsValues values;
  values.DefinitionsPath = QStringLiteral("/defs/a.txt");
  values.RegisterFormat = TRegisterFormat::FixedPoint12;
  values.MemoryFormat = TMemoryFormat::Hexadecimal;
  values.FontSize = 11;
  values.RecentFiles = QStringList({"/p/one.zv", "/p/two.zv"});
  TSettingsDialog dialog(values, *dialogs_);
  QCOMPARE(dialog.Values(), values);

  dialogs_->OpenAnswers << QStringLiteral("/defs/b.txt");
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("definitionsBrowse")), Qt::LeftButton);
  QCOMPARE(dialogs_->OpenFilters, QStringList({DefinitionsFilter()}));
  dialog.findChild<QComboBox*>(QStringLiteral("registerFormat"))->setCurrentIndex(0);
  dialog.findChild<QComboBox*>(QStringLiteral("memoryFormat"))->setCurrentIndex(2);
  dialog.findChild<QSpinBox*>(QStringLiteral("fontSize"))->setValue(99);
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("recentClear")), Qt::LeftButton);
  const TSettingsValues edited = dialog.Values();
  QCOMPARE(edited.DefinitionsPath, QStringLiteral("/defs/b.txt"));
  QCOMPARE(edited.RegisterFormat, TRegisterFormat::FloatingPoint);
  QCOMPARE(edited.MemoryFormat, TMemoryFormat::Float);
  QCOMPARE(edited.FontSize, TSettingsValues::kMaxFontSize);
  QVERIFY(edited.RecentFiles.isEmpty());

  // Kept values out of range read as the defaults.
  {
    QSettings store(QStringLiteral("Zarvik"), QStringLiteral("Zarvik"));
    store.setValue(QStringLiteral("registerFormat"), 17);
    store.setValue(QStringLiteral("memoryFormat"), QStringLiteral("x"));
    store.setValue(QStringLiteral("fontSize"), 2);
  }
  QCOMPARE(ReadSettings(), TSettingsValues());
}

void TWindowFeaturesTest::recentFilesLoadAndForgetMissingOnes() {
  const QString first = Write("first.zv", kOtherProgram);
  const QString second = Write("second.zv", kOtherProgram);
  Load(first);
  Load(second);
  Load(first);
  auto* menu = window_->findChild<QMenu*>(QStringLiteral("recentMenu"));
  auto* button = window_->findChild<QToolButton*>(QStringLiteral("ToolButton1"));
  QCOMPARE(button->menu(), menu);
  auto entries = [&menu] {
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->toolTip();
    return texts;
  };
  QCOMPARE(entries(), QStringList({first, second}));
  QCOMPARE(ReadSettings().RecentFiles, QStringList({first, second}));

  menu->actions()[1]->trigger();
  QCOMPARE(Log().value(Log().size() - 2), QStringLiteral("Program loaded from ") + second);
  QCOMPARE(entries(), QStringList({second, first}));

  // A file that went away: the load fails as usual and the entry goes.
  QFile::remove(first);
  menu->actions()[1]->trigger();
  QCOMPARE(dialogs_->Messages.size(), 1);
  QCOMPARE(Log().value(Log().size() - 2), QStringLiteral("Program load fail from ") + first);
  QCOMPARE(entries(), QStringList({second}));
  QCOMPARE(ReadSettings().RecentFiles, QStringList({second}));

  // The next window offers the kept list.
  CreateWindow();
  menu = window_->findChild<QMenu*>(QStringLiteral("recentMenu"));
  QCOMPARE(entries(), QStringList({second}));
}

void TWindowFeaturesTest::codeMenuTogglesAndTheRightButtonStillDoes() {
  Load(Write("p.zv", kCommentedProgram));
  ClickCode(5, 4);  // line 2: rows 2 and 3 hold the label and line 1
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                        Code()->viewport()->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(Code()->viewport(), &key);
  QMenu* menu = CodeMenu();
  QTRY_VERIFY(menu->isVisible());
  QStringList items;
  for (QAction* action : menu->actions()) items << action->text();
  QCOMPARE(items, QStringList({"Toogle Break Point", "Edit Line ...", "Help on topic ... (NOP)"}));
  Action("TooglePoint")->trigger();
  menu->hide();
  QCOMPARE(LastLog(), QStringLiteral("Set breakpoint in line 4"));
  QCOMPARE(machine_->Lines[2].Breakpoint, 1);

  // A right click toggles the row under the pointer on its press and opens
  // no menu.
  QTest::mouseClick(Code()->viewport(), Qt::RightButton, Qt::NoModifier,
                    Code()->visualRect(Code()->model()->index(3, 4)).center());
  QCOMPARE(LastLog(), QStringLiteral("Unset breakpoint in line 4"));
  QVERIFY(!menu->isVisible());

  // Shift and the right button: the menu of the line under the pointer.
  const int lines = Log().size();
  const QModelIndex row2 = Code()->model()->index(1, 2);
  QTest::mouseClick(Code()->viewport(), Qt::RightButton, Qt::ShiftModifier,
                    Code()->visualRect(row2).center());
  QTRY_VERIFY(menu->isVisible());
  QCOMPARE(window_->Session().Code().SelectedRow(), 2);
  QCOMPARE(window_->Session().Code().SelectedColumn(), 4);
  QCOMPARE(Log().size(), lines);
  // A label row has no breakpoint to toggle.
  QVERIFY(!Action("TooglePoint")->isEnabled());
  menu->hide();
  QVERIFY(Action("TooglePoint")->isEnabled());
  QVERIFY(Action("EditLine")->isEnabled());
}

void TWindowFeaturesTest::editLineOpensTheEditorAtTheSourceLine() {
  Load(Write("p.zv", kCommentedProgram));
  const struct {
    int Row;
    int TextLine;
  } cases[] = {{1, 1}, {3, 4}, {2, 4}, {4, 5}};  // row 2 is the label of line 1
  for (const auto& c : cases) {
    window_->ShowTab(QStringLiteral("Code"));
    ClickCode(4, c.Row);
    Action("EditLine")->trigger();
    QCOMPARE(MainTab(), QStringLiteral("Editor"));
    QCOMPARE(EditorText()->textCursor().blockNumber(), c.TextLine);
  }
  // Rows after the program open nothing.
  window_->ShowTab(QStringLiteral("Code"));
  ClickCode(4, 9);
  Action("EditLine")->trigger();
  QCOMPARE(MainTab(), QStringLiteral("Code"));
}

void TWindowFeaturesTest::helpOnTopicOpensTheInstructionsEntry() {
  const QString old = QDir::currentPath();
  QVERIFY(QDir(dir_->path()).mkpath("doc"));
  Write("doc/index.htm", "<html></html>");
  const QString help = QDir(dir_->path()).absoluteFilePath("doc/index.htm");
  QDir::setCurrent(dir_->path());
  Load(Write("p.zv", kCommentedProgram));
  ClickCode(4, 1);
  Action("HelpOnTopic")->trigger();
  ClickCode(5, 1);
  QTest::keyClick(window_.get(), Qt::Key_F1);
  ClickCode(4, 3);  // MULV.xy: the entry of its definition MULV.DEST
  Action("HelpOnTopic")->trigger();
  ClickCode(4, 9);  // no instruction: the document itself
  Action("HelpOnTopic")->trigger();
  QDir::setCurrent(old);
  QCOMPARE(dialogs_->Documents, QStringList({help + "#ADDV", help + "#INTADD", help + "#MULV", help}));
}

// Every mnemonic of the bundled definitions has its entry in the help.
void TWindowFeaturesTest::helpDocumentHasAnEntryForEveryMnemonic() {
  QFile file(QStringLiteral(ZARVIK_SOURCE_DIR "/doc/index.htm"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QString document = QString::fromUtf8(file.readAll());
  const TInstrDefs& defs = machine_->InstrDefs;
  QVERIFY(defs.Count > 90);
  for (int i = 0; i < defs.Count; ++i) {
    const QString mnemonic = QString::fromLatin1(defs.Defs[i].Mnemonic).section(QLatin1Char('.'), 0, 0);
    QVERIFY2(document.contains(QStringLiteral("id=\"%1\"").arg(mnemonic)), qPrintable(mnemonic));
  }
}

void TWindowFeaturesTest::editorShowsColoursAndSaves() {
  const QString path = Write("p.zv", kCommentedProgram);
  Load(path);
  auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  QCOMPARE(tabs->tabText(3), QStringLiteral("Editor"));
  QCOMPARE(MainTab(), QStringLiteral("Code"));
  QCOMPARE(EditorText()->toPlainText(), QString::fromLatin1(kCommentedProgram));
  QCOMPARE(window_->Editor()->Path(), path);

  // Colours from the classifier, at the places of the spans, once the
  // editor is shown.
  QVERIFY(window_->ShowTab(QStringLiteral("Editor")));
  QCoreApplication::processEvents();
  TSourceHighlighter* highlighter = window_->Editor()->Highlighter();
  auto colourAt = [this](int line, int column) {
    const QTextBlock block = EditorText()->document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
      if (column >= range.start && column < range.start + range.length)
        return range.format.foreground().color();
    }
    return QColor();
  };
  QCOMPARE(colourAt(1, 0), highlighter->FormatOf(TSourceSpanKind::Mnemonic).foreground().color());
  QCOMPARE(colourAt(1, 5), highlighter->FormatOf(TSourceSpanKind::Register).foreground().color());
  QCOMPARE(colourAt(0, 3), highlighter->FormatOf(TSourceSpanKind::Comment).foreground().color());
  QCOMPARE(colourAt(3, 0), highlighter->FormatOf(TSourceSpanKind::Label).foreground().color());
  QCOMPARE(colourAt(1, 4), QColor());

  // An edit marks the tab; Ctrl+S in the editor writes the file.
  window_->ShowTab(QStringLiteral("Editor"));
  EditorText()->setFocus();
  EditorText()->moveCursor(QTextCursor::End);
  QTest::keyClicks(EditorText(), "NOP NOP");
  QTest::keyClick(EditorText(), Qt::Key_Return);
  QCOMPARE(tabs->tabText(3), QStringLiteral("Editor *"));
  QVERIFY(window_->ShowTab(QStringLiteral("Editor")));
  QTest::keyClick(EditorText(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(tabs->tabText(3), QStringLiteral("Editor"));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromLatin1(file.readAll()), QString::fromLatin1(kCommentedProgram) + "NOP NOP\n");
  QVERIFY(dialogs_->SaveFilters.isEmpty());

  // A new source asks for its file; cancelling writes nothing.
  CreateWindow();
  EditorText()->setPlainText(QStringLiteral("NOP NOP"));
  Action("editorSave")->trigger();
  QCOMPARE(dialogs_->SaveFilters, QStringList({SourceFilter()}));
  QVERIFY(window_->Editor()->Path().isEmpty());
  dialogs_->SaveAnswers << dir_->filePath("new.zv");
  Action("editorSave")->trigger();
  QCOMPARE(window_->Editor()->Path(), dir_->filePath("new.zv"));
  QFile created(dir_->filePath("new.zv"));
  QVERIFY(created.open(QIODevice::ReadOnly));
  QCOMPARE(created.readAll(), QByteArray("NOP NOP"));

  // A file that cannot be written: the error box, the text stays unsaved.
  CreateWindow();
  EditorText()->insertPlainText(QStringLiteral("NOP NOP"));
  dialogs_->SaveAnswers << dir_->filePath("no/such/dir.zv");
  Action("editorSave")->trigger();
  QCOMPARE(dialogs_->Errors.size(), 1);
  QVERIFY2(dialogs_->Errors[0].startsWith("Cannot write the source to"), qPrintable(dialogs_->Errors[0]));
  QVERIFY(window_->Editor()->Modified());
  QVERIFY(window_->Editor()->Path().isEmpty());

  // UTF-8 text shows as such; other bytes come back unchanged on a save.
  for (const QByteArray& bytes :
       {QByteArray("; caf\xC3\xA9\nNOP NOP\n"), QByteArray("; caf\xE9\nNOP NOP\n")}) {
    const QString bytesPath = dir_->filePath("bytes.zv");
    QFile out(bytesPath);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();
    QVERIFY(window_->Editor()->OpenFile(bytesPath, nullptr));
    QVERIFY(EditorText()->toPlainText().startsWith(QStringLiteral("; caf\u00E9")));
    QVERIFY(window_->Editor()->SaveTo(bytesPath, nullptr));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), bytes);
  }
}

void TWindowFeaturesTest::assembleAndLoadMarksTheSyntaxError() {
  const QString path = Write("p.zv", kCommentedProgram);
  Load(path);
  // Text line 2 becomes a bad line; the loader counts it as line 3.
  QTextCursor cursor(EditorText()->document()->findBlockByNumber(2));
  cursor.insertText(QStringLiteral("BOGUS NOP"));
  QTest::keyClick(window_.get(), Qt::Key_B, Qt::ControlModifier);  // outside the editor: nothing
  QCOMPARE(dialogs_->Messages.size(), 0);
  window_->ShowTab(QStringLiteral("Code"));
  Action("editorAssemble")->trigger();
  // The specified text, then where and why on a line of its own.
  QCOMPARE(
      dialogs_->Messages,
      QStringList(
          {"Sintax error in line 3\n\"BOGUS NOP\"\nLine 3, column 1: unknown upper mnemonic \"BOGUS\""}));
  // The Editor underlines the cause's place, with the cause as its tool tip.
  const QList<QTextEdit::ExtraSelection> marks = EditorText()->extraSelections();
  QVERIFY(std::any_of(marks.begin(), marks.end(), [](const QTextEdit::ExtraSelection& mark) {
    return mark.format.underlineStyle() == QTextCharFormat::WaveUnderline &&
           mark.format.toolTip() == QStringLiteral("error: unknown upper mnemonic \"BOGUS\"") &&
           mark.cursor.selectedText() == QStringLiteral("BOGUS");
  }));
  QCOMPARE(Log().value(Log().size() - 2), QStringLiteral("Program load fail from ") + path);
  QCOMPARE(window_->Editor()->ErrorLine(), 2);
  QCOMPARE(MainTab(), QStringLiteral("Editor"));
  QCOMPARE(EditorText()->textCursor().blockNumber(), 2);
  QVERIFY(!window_->Editor()->Modified());
  bool marked = false;
  for (const QTextEdit::ExtraSelection& selection : EditorText()->extraSelections()) {
    marked |= selection.cursor.blockNumber() == 2 &&
              selection.format.background().color() != QColor(0xF4, 0xF7, 0xFC);
  }
  QVERIFY(marked);

  // Mended and assembled with Ctrl+B in the editor: loaded, the mark gone.
  cursor = QTextCursor(EditorText()->document()->findBlockByNumber(2));
  cursor.select(QTextCursor::LineUnderCursor);
  cursor.insertText(QStringLiteral("; fixed"));
  EditorText()->setFocus();
  EditorText()->setTextCursor(QTextCursor(EditorText()->document()->findBlockByNumber(4)));
  QTest::keyClick(EditorText(), Qt::Key_B, Qt::ControlModifier);
  QCOMPARE(Log().value(Log().size() - 2), QStringLiteral("Program loaded from ") + path);
  QCOMPARE(EditorText()->textCursor().blockNumber(), 4);  // the text was not read anew
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
  QCOMPARE(window_->Editor()->ErrorLine(), -1);
  QCOMPARE(machine_->LineCount, 3);

  // The load button marks the error too, but the code view stays in front.
  window_->ShowTab(QStringLiteral("Code"));
  const QString bad = Write("bad.zv", "NOP NOP\n\n   NOP\n");
  Load(bad);
  QCOMPARE(window_->Editor()->Path(), bad);
  QCOMPARE(window_->Editor()->ErrorLine(), 2);
  QCOMPARE(MainTab(), QStringLiteral("Code"));

  // Restart reads the file anew: the editor follows it and its error.
  Load(path);
  QCOMPARE(window_->Editor()->ErrorLine(), -1);
  Write("p.zv", "NOP NOP\nNOP NOP\nNOP\n");
  Action("restartbtn")->trigger();
  QCOMPARE(LastLog(), QStringLiteral("Status=EMPTY"));
  QCOMPARE(EditorText()->toPlainText(), QStringLiteral("NOP NOP\nNOP NOP\nNOP\n"));
  QCOMPARE(window_->Editor()->ErrorLine(), 2);
}

void TWindowFeaturesTest::aLoadKeepsUnsavedEditorChangesWhenAsked() {
  const QString path = Write("p.zv", kCommentedProgram);
  Load(path);
  EditorText()->appendPlainText(QStringLiteral("; mine"));
  const QString edited = EditorText()->toPlainText();
  const QString question =
      "Editor|The Editor has unsaved changes to " + path + ". Save them before loading a program?";
  // Cancel: nothing is loaded, the edits stay.
  const int lines = Log().size();
  dialogs_->OpenAnswers << Write("other.zv", kOtherProgram);
  Trigger("ToolButton1");
  QCOMPARE(dialogs_->UnsavedQuestions, QStringList({question}));
  QCOMPARE(Log().size(), lines);
  QCOMPARE(EditorText()->toPlainText(), edited);
  QCOMPARE(dialogs_->OpenAnswers.size(), 1);  // no file dialog was shown
  dialogs_->OpenAnswers.clear();

  // Save: the edits are written, then the load goes on.
  dialogs_->UnsavedAnswers << TUnsavedAnswer::Save;
  Load(dir_->filePath("other.zv"));
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
  QFile saved(path);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(QString::fromUtf8(saved.readAll()), edited);

  // Discard: the edits go, the file stays as it was.
  Load(path);
  EditorText()->appendPlainText(QStringLiteral("; dropped"));
  dialogs_->UnsavedAnswers << TUnsavedAnswer::Discard;
  Load(dir_->filePath("other.zv"));
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
  QVERIFY(!window_->Editor()->Modified());
  QVERIFY(!EditorText()->toPlainText().contains(QStringLiteral("; dropped")));
}

}  // namespace zarvik

int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TWindowFeaturesTest>(argc, argv); }

#include "window_features_test.moc"
