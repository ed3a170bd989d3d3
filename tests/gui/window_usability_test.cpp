// The window as its users meet it: nothing typed, set or saved is lost, the
// state shows at a glance, the views fit their texts, and errors say where.
#include <sys/mount.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <algorithm>
#include <bit>

#include "core/machine.h"
#include "gui_support.h"
#include "present/code_view.h"
#include "window/dialogs.h"
#include "window/find_bar.h"
#include "window/help_window.h"
#include "window/highlights.h"
#include "window/icons.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/source_editor.h"
#include "window/theme.h"

namespace zarvik {
namespace {

// Four lines that touch no register or memory, so a value a test types or pokes stays as it was
// when the program steps. The [E] on the last line ends a run.
const char* const kNopProgram = "NOP NOP\nNOP NOP\nNOP NOP\nNOP[E] NOP\n";
const char* const kEndlessProgram =
    "loop:\n"
    "NOP BRA loop\n"
    "NOP NOP\n"
    "NOP[E] NOP\n";

// Registers and data memory hold raw 32-bit words, so the tests compare bit patterns, not floats.
// That is exact, and tells 0.0 from -0.0.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// A small file system that is full after a few kilobytes; unmounted when it
// goes out of scope.
class TSmallFileSystem {
 public:
  // Mounting needs root. A failure is only remembered, and the tests that use the disk ask
  // Mounted() and skip themselves.
  explicit TSmallFileSystem(const QString& path) : path_(path) {
    QDir().mkpath(path_);
    mounted_ = ::mount("tmpfs", path_.toLocal8Bit().constData(), "tmpfs", 0, "size=16k") == 0;
  }
  // Unmounts only what was mounted here. A file still open on the disk would keep it busy, so
  // tests declare the disk first and let their QFile objects go before it.
  ~TSmallFileSystem() {
    if (mounted_) ::umount(path_.toLocal8Bit().constData());
  }
  bool Mounted() const { return mounted_; }
  // Fills what is left but `bytes` (rounded to the file system's pages).
  void FillLeaving(int bytes) {
    // Fill() takes the whole room, then its newest file is cut by `bytes`. With 4096-byte pages, a
    // first FillLeaving(4096) writes a filler of 16384 bytes and shortens it to 12288, which frees
    // one page. A filler no larger than `bytes` is left as it is.
    Fill();
    QFile filler(path_ + QStringLiteral("/filler%1").arg(fillers_));
    if (filler.size() > bytes) filler.resize(filler.size() - bytes);
  }
  // Fills what is left with one more file.
  void Fill() {
    // Each call takes a new number: opening an earlier filler for writing would truncate it and
    // give its room back.
    QFile filler(path_ + QStringLiteral("/filler%1").arg(++fillers_));
    if (!filler.open(QIODevice::WriteOnly)) return;
    const QByteArray block(512, 'x');
    // QFile buffers writes, so write() alone can succeed on a full disk. The flush after each
    // block brings the failure out and ends the loop.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }

 private:
  QString path_;
  bool mounted_ = false;
  // Number of the newest filler file. FillLeaving() reads it after Fill() has raised it, so both
  // mean the same file.
  int fillers_ = 0;
};

}  // namespace

class TWindowUsabilityTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private slots:
  // Qt Test calls init() before and cleanup() after each test slot, so no test sees the window of
  // the one before. Apart from Qt's reserved names, a private slot here runs as a test, so helpers
  // belong in the plain private section.
  void init() { SetUp(); }
  void cleanup() { TearDown(); }

  void enterAndEveryCommandCommitATypedLane();
  void rightButtonDuringARunTogglesTheRowUnderThePointer();
  void unsavedEditorTextIsOfferedToSaveBeforeItGoes();
  void editorAsksBeforeOverwritingAFileChangedOnDisk();
  void settingsOkChangesOnlyWhatChanged();
  void savesOnAFullDiskFailWithTheirReasonAndKeepTheOldFile();
  void aSaveThatFillsTheDiskPartWayNamesTheReason();
  void statusBarShowsTheState();
  void heldUpFollowsGoingBack();
  void specialRegistersShowAndMarkTheirChanges();
  void aLoadShowsTheRegistersAndTheCurrentLine();
  void commandsThatCannotActAreDisabledDuringARun();
  void noValueIsCutAtAnyFontSize();
  void theLayoutIsKeptBetweenSessions();
  void everyLineAndLabelHasARow();
  void goToAddressSelectsTheQuadword();
  void shortcutsAreListed();
  void findGoesThroughTheLogAndTheCode();
  void findMarksTheMatchedText();
  void theRegisterListShowsTwentyEntries();
  void errorsAreWarningsWithVisibleTextsAndLogged();
  void helpOpensInsideWithoutABrowser();
  void iconsAreTheSvgFilesOfTheResource();

 private:
  // `name` is the object name of a line edit in the window. findChild() gives null for an unknown
  // name, and the callers use the result at once.
  QLineEdit* Field(const char* name) const {
    return window_->findChild<QLineEdit*>(QString::fromLatin1(name));
  }
};

void TWindowUsabilityTest::enterAndEveryCommandCommitATypedLane() {
  Load(Write("p.zv", kNopProgram));
  window_->SelectRegister("VF05");
  QLineEdit* x = Field("rx");
  x->setFocus();
  // Selecting the old text first makes the typed keys replace it instead of being added to it.
  x->selectAll();
  QTest::keyClicks(x, "5");
  QTest::keyClick(x, Qt::Key_Return);
  QCOMPARE(machine_->Regs[VFSlot(5)].X, Bits(5.0f));

  // Typed, not left: the step writes it first.
  QLineEdit* y = Field("ry");
  y->setFocus();
  y->selectAll();
  QTest::keyClicks(y, "2.5");
  // The focus is still in the field and Return was not pressed, so the command itself has to
  // commit the text. The program never writes VF05, so the value read back can only be the typed
  // one.
  Trigger("stepbtn");
  QCOMPARE(machine_->Regs[VFSlot(5)].Y, Bits(2.5f));
  // The line moved on from 0 to 1, so the command did its own work as well as the commit.
  QCOMPARE(machine_->CurrentLine, uint16_t{1});
  QLineEdit* z = Field("rz");
  z->setFocus();
  z->selectAll();
  QTest::keyClicks(z, "7");
  // The same for a run, which goes through the rest of the program before the register is read.
  Trigger("runbtn");
  QCOMPARE(machine_->Regs[VFSlot(5)].Z, Bits(7.0f));
}

void TWindowUsabilityTest::rightButtonDuringARunTogglesTheRowUnderThePointer() {
  Load(Write("endless.zv", kEndlessProgram));
  // The timer is set before the run starts, because Trigger("runbtn") returns only when the run is
  // over. The lambda is called from the events handled during the run, and its second "runbtn"
  // stops the endless loop.
  QTimer::singleShot(60, window_.get(), [this] {
    QVERIFY(window_->Session().Running());
    ClickCode(5, 4, Qt::RightButton);  // the end marker's row, never executed
    Trigger("runbtn");
  });
  Trigger("runbtn");
  QCOMPARE(machine_->Lines[2].Breakpoint, 1);
  QCOMPARE(machine_->Lines[0].Breakpoint, 0);
  QCOMPARE(machine_->Lines[1].Breakpoint, 0);
}

void TWindowUsabilityTest::unsavedEditorTextIsOfferedToSaveBeforeItGoes() {
  const QString path = Write("p.zv", kNopProgram);
  Load(path);
  window_->Editor()->Text()->appendPlainText(QStringLiteral("; mine"));

  // Exit: Cancel keeps the window; Discard closes it.
  dialogs_->AnswerOk = true;
  Trigger("ToolButton14");
  QCOMPARE(dialogs_->UnsavedQuestions.size(), 1);
  QVERIFY(window_->isVisible());
  // Restart over the edited file: Cancel keeps everything; nothing reloads.
  const int lines = Log().size();
  Trigger("restartbtn");
  QCOMPARE(dialogs_->UnsavedQuestions.size(), 2);
  QCOMPARE(Log().size(), lines);
  // Save, then the restart reads the saved text.
  dialogs_->UnsavedAnswers << TUnsavedAnswer::Save;
  Trigger("restartbtn");
  QCOMPARE(LastLog(1), QStringLiteral("Program reloaded from ") + path);
  QFile saved(path);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  // The file ends exactly with the typed text, so the save adds no newline of its own.
  QVERIFY(saved.readAll().endsWith("; mine"));

  window_->Editor()->Text()->appendPlainText(QStringLiteral("; more"));
  dialogs_->UnsavedAnswers << TUnsavedAnswer::Discard;
  Trigger("ToolButton14");
  // Waits, as the window may close only on a later turn of the event loop.
  QTRY_VERIFY(!window_->isVisible());
}

void TWindowUsabilityTest::editorAsksBeforeOverwritingAFileChangedOnDisk() {
  const QString path = Write("p.zv", kNopProgram);
  Load(path);
  TEditorPage* editor = window_->Editor();
  editor->Text()->appendPlainText(QStringLiteral("; mine"));
  // Writes the same path behind the editor's back while the editor holds a change of its own.
  Write("p.zv", "NOP[E] NOP\n");  // another program
  // Declines the question, so the other program's text must still be on disk after the save.
  dialogs_->AnswerOk = false;
  editor->SaveAction()->trigger();
  QVERIFY(dialogs_->Questions.last().contains(QStringLiteral("changed by another program")));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), QByteArray("NOP[E] NOP\n"));
  file.close();

  // On focus, it offers to read the file again.
  const int asked = dialogs_->Questions.size();
  dialogs_->AnswerOk = true;
  // The check hangs on the editor getting the focus, so its tab has to be in front and the window
  // active first. The focus change arrives as an event, hence the waiting compare below.
  window_->ShowTab(QStringLiteral("Editor"));
  window_->activateWindow();
  editor->Text()->setFocus();
  QTRY_COMPARE(dialogs_->Questions.size(), asked + 1);
  // After a yes, the text from disk replaces the editor's, and the unsaved "; mine" is gone.
  QCOMPARE(editor->Text()->toPlainText(), QStringLiteral("NOP[E] NOP\n"));
}

void TWindowUsabilityTest::settingsOkChangesOnlyWhatChanged() {
  Load(Write("p.zv", kNopProgram));
  Trigger("stepbtn");
  Click("vh");
  Click("MemFloat");
  // Only the font size changes: formats and the machine stay.
  dialogs_->SettingsAnswer = [](TSettingsValues& values) {
    values.FontSize = 12;
    return true;
  };
  Trigger("ToolButton11");
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("vh"))->isChecked());
  QVERIFY(window_->findChild<QRadioButton*>(QStringLiteral("MemFloat"))->isChecked());
  QCOMPARE(machine_->CurrentLine, uint16_t{1});
  QCOMPARE(window_->Settings().FontSize, 12);

  // A definitions file that fails is not kept.
  dialogs_->SettingsAnswer = [this](TSettingsValues& values) {
    // Nothing writes this file, so reading the definitions has to fail.
    values.DefinitionsPath = dir_->filePath("missing.txt");
    return true;
  };
  Trigger("ToolButton11");
  // Checked twice: in the window's own settings, and in what ReadSettings() gives, so the bad path
  // does not come back later either.
  QCOMPARE(window_->Settings().DefinitionsPath, QString());
  QCOMPARE(ReadSettings().DefinitionsPath, QString());
  QCOMPARE(machine_->CurrentLine, uint16_t{1});
}

void TWindowUsabilityTest::savesOnAFullDiskFailWithTheirReasonAndKeepTheOldFile() {
  TSmallFileSystem disk(dir_->filePath(QStringLiteral("small")));
  if (!disk.Mounted())
    QSKIP("A tmpfs cannot be mounted here (it needs root); the full-disk saves are not tried.");
  const QString folder = dir_->filePath(QStringLiteral("small"));
  Load(Write("p.zv", kNopProgram));
  Trigger("stepbtn");
  // Pairs each file name with the command that saves it. The loop below queues the path as the
  // answer to the save dialog before it calls the command.
  const struct {
    const char* Name;
    std::function<void()> Save;
  } saves[] = {
      {"memory.mem", [this] { Trigger("savememorybtn"); }},
      {"code.zv", [this] { Trigger("savebtn"); }},
      {"profile.csv", [this] { emit window_->findChild<QAbstractButton*>("profileexport")->click(); }},
  };
  QStringList olds;
  // The old files have to be written before the first Fill(), while there is room. Each takes a
  // whole page for its three bytes: with 4096-byte pages that is 12 of the 16 KB.
  for (const auto& save : saves) {
    QFile old(folder + QLatin1Char('/') + QString::fromLatin1(save.Name));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  for (const auto& save : saves) {
    // Filled again before each save, so that room given back in the meantime cannot let the next
    // one succeed.
    disk.Fill();
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(save.Name);
    dialogs_->SaveAnswers << path;
    const int errors = dialogs_->Errors.size();
    save.Save();
    QVERIFY2(dialogs_->Errors.size() == errors + 1,
             qPrintable(QString::fromLatin1(save.Name) + " " + Log().join("|")));
    QVERIFY2(dialogs_->Errors.last().contains(QStringLiteral("No space left on device")),
             qPrintable(dialogs_->Errors.last()));
    // The old content must survive whole. A save that truncated its target before writing would
    // leave it empty here.
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
  }
  // The editor's save as well.
  disk.Fill();
  window_->Editor()->Text()->appendPlainText(QStringLiteral("; mine"));
  const QString before = window_->Editor()->Path();
  // A failed save must not count as one: the editor keeps its former path and still reports the
  // text as modified, so the user is asked before it goes.
  QVERIFY(window_->Editor()->SaveTo(folder + QStringLiteral("/code.zv"), nullptr) == false);
  QCOMPARE(window_->Editor()->Path(), before);
  QVERIFY(window_->Editor()->Modified());
  // Lists the files whose names do not begin with "filler". Only the three targets may be left, so
  // a temporary file from a failed save would show up as a fourth name.
  QStringList left =
      QDir(folder).entryList(QDir::Files).filter(QRegularExpression(QStringLiteral("^(?!filler)")));
  left.sort();
  QCOMPARE(left, QStringList({"code.zv", "memory.mem", "profile.csv"}));  // no temporary files
}

void TWindowUsabilityTest::aSaveThatFillsTheDiskPartWayNamesTheReason() {
  TSmallFileSystem disk(dir_->filePath(QStringLiteral("small")));
  if (!disk.Mounted())
    QSKIP("A tmpfs cannot be mounted here (it needs root); the full-disk saves are not tried.");
  // A program whose source is larger than the room left: the save writes
  // the first bytes, then the disk is full.
  QByteArray program;
  // Each of these lines has 45 bytes, so 600 make 27000: far more than the 4096 left, and more
  // than the whole 16 KB disk.
  for (int line = 0; line < 600; ++line) program += "ADDV VF01, VF02, VF03  INTADDW VI01, VI02, 1\n";
  program += "NOP[E] NOP\n";
  // The source lies outside the small disk. Only the path given to the save below is on it.
  Load(Write("big.zv", program.constData()));
  disk.FillLeaving(4096);
  const QString path = dir_->filePath(QStringLiteral("small/big.zv"));
  dialogs_->SaveAnswers << path;
  Trigger("savebtn");
  QCOMPARE(dialogs_->Errors.size(), 1);
  QVERIFY2(dialogs_->Errors.last().contains(QStringLiteral("No space left on device")),
           qPrintable(dialogs_->Errors.last()));
  // There was no file at this path before, so the failed save must not leave the part it managed
  // to write.
  QVERIFY(!QFile::exists(path));
}

// "Held up" is the share of the present's run: going back takes it back,
// and stepping forward again gives the same figures.
void TWindowUsabilityTest::heldUpFollowsGoingBack() {
  Load(Write("held.zv",
             "ADDV VF02, VF01, VF01 NOP\n"
             "ADDV VF03, VF02, VF02 NOP\n"  // waits for VF02
             "NOP NOP\n"
             "NOP NOP\n"
             "NOP NOP\n"
             "NOP[E] NOP\n"));
  // Field 5 of the status bar, as text. The figures are compared as the user sees them, rounding
  // included.
  const auto held = [this] { return window_->StatusTexts().value(5); };
  // forward[n] is the text after n steps, with forward[0] taken before the first. Five steps make
  // six entries.
  QStringList forward{held()};
  for (int step = 0; step < 5; ++step) {
    Trigger("stepbtn");
    forward << held();
  }
  QCOMPARE(forward.first(), QStringLiteral("Held up 0.0%"));
  // Step 2 runs the ADDV that waits for VF02, so the share changes there. The steps after it do
  // not wait, so the share has moved again by step 5. Without these differences the comparisons
  // below would prove nothing.
  QVERIFY2(forward[2] != forward[1] && forward[5] != forward[2], qPrintable(forward.join(", ")));
  // Five steps have been taken, so the first step back lands on the state after four, and the last
  // on the state after two.
  for (int step = 4; step >= 2; --step) {
    Trigger("stepbackbtn");
    QCOMPARE(held(), forward[step]);
  }
  // From the state after two steps, one step forward must give the third figure again.
  Trigger("stepbtn");
  QCOMPARE(held(), forward[3]);
  Trigger("reversecontinue");  // no breakpoint: back to the start
  QCOMPARE(held(), forward[0]);
  Trigger("stepbtn");
  Trigger("stepbtn");
  QCOMPARE(held(), forward[2]);
}

void TWindowUsabilityTest::statusBarShowsTheState() {
  QCOMPARE(window_->StatusTexts().value(0), QStringLiteral("Empty"));
  const QString path = Write("labels.zv",
                             "NOP NOP\n"
                             "loop:\n"
                             "NOP INTADD VI01, VI01, VI02\n"
                             "NOP NOP\n"
                             "NOP[E] NOP\n");
  Load(path);
  // Fields 0 to 2 are the state, the file name without its folder, and the current line counted
  // from 0.
  QCOMPARE(window_->StatusTexts().mid(0, 3), QStringList({"Ready", "labels.zv", "Line 0"}));
  Trigger("stepbtn");
  QCOMPARE(window_->StatusTexts().value(2), QStringLiteral("Line 1"));
  QCOMPARE(window_->StatusTexts().value(3), QStringLiteral("Cycle %1").arg(machine_->CycleCount));
  QCOMPARE(window_->StatusTexts().value(4),
           QStringLiteral("Last step %1").arg(window_->Session().LastStepCycles()));
  QVERIFY(window_->StatusTexts().value(5).startsWith(QStringLiteral("Held up ")));
  ClickCode(4, 5);
  Trigger("togglebreakpoint");
  Trigger("runbtn");
  QCOMPARE(window_->StatusTexts().value(0), QStringLiteral("Stopped at a breakpoint"));
  Trigger("runbtn");
  QCOMPARE(window_->StatusTexts().value(0), QStringLiteral("Ended"));
}

void TWindowUsabilityTest::specialRegistersShowAndMarkTheirChanges() {
  Load(Write("p.zv", "NOP SETI 2.5\nNOP NOP\nNOP[E] NOP\n"));
  QTableView* grid = Table("FastSpecial");
  QVERIFY(grid != nullptr);
  QStringList titles;
  for (int c = 0; c < grid->model()->columnCount(); ++c)
    titles << grid->model()->headerData(c, Qt::Horizontal).toString();
  QCOMPARE(titles, QStringList({"ACC", "I", "Q", "P", "R"}));
  Trigger("stepbtn");
  Trigger("stepbtn");
  // Row 0 is the X lane, and column 1 is I, as the titles above show.
  const QModelIndex i = grid->model()->index(0, 1);
  QCOMPARE(machine_->Regs[kSlotI].X, Bits(2.5f));
  QCOMPARE(i.data().toString(), QStringLiteral("2.500000"));
  QVERIFY(!i.data(kChangedRole).toBool());  // the second step left I as it was
  // After the restart a single step executes just the SETI line, so this time the change belongs
  // to the last step and the cell is marked.
  Trigger("restartbtn");
  Trigger("stepbtn");
  QVERIFY(grid->model()->index(0, 1).data(kChangedRole).toBool());
}

void TWindowUsabilityTest::aLoadShowsTheRegistersAndTheCurrentLine() {
  // A long program: after a step deep in it, the current line shows.
  QByteArray source;
  for (int i = 0; i < 300; ++i) source += "NOP NOP\n";
  source += "NOP[E] NOP\n";
  const QString path = Write("long.zv", source.constData());
  Load(path);
  // Set directly, to spare 250 steps. The step then has to bring a far row into view.
  machine_->CurrentLine = 250;
  Trigger("stepbtn");
  QTableView* code = Table("code");
  // SelectedRow() counts from 1 and the model from 0.
  const int row = window_->Session().Code().SelectedRow() - 1;
  const QRect cell = code->visualRect(code->model()->index(row, 4));
  QVERIFY(code->viewport()->rect().contains(cell));
  // At least three rows stay visible above the current one. The 1 allows for a pixel of rounding.
  QVERIFY(cell.top() >= 3 * code->verticalHeader()->defaultSectionSize() - 1);

  // After the step the grids hold a value; a load shows the reset registers.
  Load(Write("p.zv", "ADDV VF01, VF00, VF00  NOP\nNOP[E] NOP\n"));
  // The new program starts at the top, so the view must have scrolled back from the deep line.
  // This may need a turn of the event loop.
  QTRY_VERIFY(code->rowAt(0) == 0);
  Trigger("stepbtn");
  // Row 3 is the W lane. VF00 holds 1 in W, so VF01 gets 1 + 1 = 2.
  QCOMPARE(Table("FastVF")->model()->index(3, 0).data().toString(), QStringLiteral("2.000000"));
  Load(dir_->filePath("p.zv"));
  QCOMPARE(Table("FastVF")->model()->index(3, 0).data().toString(), QStringLiteral("0.000000"));
}

void TWindowUsabilityTest::commandsThatCannotActAreDisabledDuringARun() {
  Load(Write("endless.zv", kEndlessProgram));
  QStringList enabledDuring;
  // The lambda only collects names, and they are compared after the run. A failed check in here
  // would leave the lambda before it reaches the "runbtn" that stops the endless loop.
  QTimer::singleShot(60, window_.get(), [&] {
    for (const char* name :
         {"ToolButton1", "ToolButton2", "savememorybtn", "savebtn", "resetbtn", "restartbtn", "stepbackbtn",
          "stepbtn", "runbtn", "ToolButton11", "ToolButton12", "ToolButton14"}) {
      if (Action(name)->isEnabled()) enabledDuring << QString::fromLatin1(name);
    }
    Trigger("runbtn");
  });
  Trigger("runbtn");
  // The names come in the order of the list above. "runbtn" has to stay enabled, as it is what
  // stops the run.
  QCOMPARE(enabledDuring, QStringList({"runbtn", "ToolButton12", "ToolButton14"}));
  for (const char* name : {"ToolButton1", "ToolButton2", "savebtn", "resetbtn", "restartbtn", "stepbtn",
                           "stepbackbtn", "ToolButton11"}) {
    QVERIFY2(Action(name)->isEnabled(), name);
  }
}

void TWindowUsabilityTest::noValueIsCutAtAnyFontSize() {
  Load(Write("p.zv", "ADDV VF01, VF00, VF00  NOP\nNOP[E] NOP\n"));
  // Values with long texts, such as -1000000000 and -123456.75. The last word has only the sign
  // bit set, which is minus zero as a float. They are written before the step, which refreshes the
  // views and changes none of them.
  machine_->Regs[VFSlot(2)].X = Bits(120005.5f);
  machine_->Regs[VFSlot(3)].Y = Bits(-1.0e9f);
  machine_->DataMemory[3].Words[0] = Bits(-123456.75f);
  machine_->DataMemory[4].Words[1] = 0x80000000u;
  Trigger("stepbtn");
  window_->ShowTab(QStringLiteral("Memory"));
  Click("MemFloat");
  for (int points : {6, 9, 12, 18, 24}) {
    dialogs_->SettingsAnswer = [points](TSettingsValues& values) {
      values.FontSize = points;
      return true;
    };
    Trigger("ToolButton11");
    QApplication::processEvents();
    const struct {
      const char* Table;
      const char* Tab;
    } views[] = {{"FastVF", "Fast VF"},
                 {"FastVI", "Fast VI"},
                 {"FastSpecial", "ACC I Q P R"},
                 {"memory", "Memory"},
                 {"profile", "Profile"}};
    for (const auto& view : views) {
      const char* name = view.Table;
      QTableView* table = Table(name);
      // A page behind another tab is not laid out, so each view is brought to the front and the
      // events handled before its columns are measured.
      window_->ShowTab(QString::fromLatin1(view.Tab));
      QApplication::processEvents();
      // The first eight rows are enough: the memory values above are in rows 3 and 4.
      for (int row = 0; row < std::min(8, table->model()->rowCount()); ++row) {
        for (int column = 0; column < table->model()->columnCount(); ++column) {
          const QModelIndex index = table->model()->index(row, column);
          const QVariant font = index.data(Qt::FontRole);
          // A cell may carry a font of its own. Measuring it with the table's font would give a
          // wrong width.
          const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table->font());
          const int width = metrics.horizontalAdvance(index.data().toString());
          QVERIFY2(width < table->columnWidth(column), qPrintable(QStringLiteral("%1 at %2 points: \"%3\"")
                                                                      .arg(name)
                                                                      .arg(points)
                                                                      .arg(index.data().toString())));
        }
      }
      // Four rows mean the lanes X, Y, Z and W. The lower edge of the last must lie within the
      // viewport, or W could be seen only by scrolling.
      if (!QString::fromLatin1(name).startsWith(QStringLiteral("FastVI")) &&
          table->model()->rowCount() == 4) {
        // Every lane row shows, W included.
        QVERIFY2(table->rowViewportPosition(3) + table->rowHeight(3) <= table->viewport()->height(),
                 qPrintable(QStringLiteral("%1 at %2 points: the W row is hidden").arg(name).arg(points)));
      }
    }
  }
}

void TWindowUsabilityTest::theLayoutIsKeptBetweenSessions() {
  window_->resize(900, 640);
  auto* splitter = window_->findChild<QSplitter*>(QStringLiteral("Splitter1"));
  splitter->setSizes({500, 380});
  // Read back, because a splitter may adjust the sizes it is asked for.
  const QList<int> sizes = splitter->sizes();
  // One page from each of the three tab controls, so that each has its own choice to restore.
  window_->ShowTab(QStringLiteral("Memory"));
  window_->ShowTab(QStringLiteral("Flags"));
  window_->ShowTab(QStringLiteral("Fast VI"));
  window_->close();
  CreateWindow();
  QCOMPARE(window_->size(), QSize(900, 640));
  // Looked up again: `splitter` belonged to the first window and must not be used after
  // CreateWindow().
  QCOMPARE(window_->findChild<QSplitter*>(QStringLiteral("Splitter1"))->sizes(), sizes);
  QStringList fronts;
  for (const char* name : {"PageControl1", "PageControl2", "PageControl3"}) {
    auto* tabs = window_->findChild<QTabWidget*>(QString::fromLatin1(name));
    fronts << tabs->tabText(tabs->currentIndex());
  }
  QCOMPARE(fronts, QStringList({"Memory", "Flags", "Fast VI"}));
}

void TWindowUsabilityTest::everyLineAndLabelHasARow() {
  QByteArray source;
  for (int i = 0; i < 999; ++i) {
    if (i % 83 == 0 && i / 83 < 12) source += "label" + QByteArray::number(i / 83) + ":\n";
    source += i == 995 ? "NOP INTADD VI01, VI01, VI02\n" : "NOP NOP\n";
  }
  source += "NOP[E] NOP\n";
  Load(Write("thousand.zv", source.constData()));
  QCOMPARE(machine_->LineCount, 1000);
  QTableView* code = Table("code");
  // 1000 lines and 12 labels. The last line, 999, is therefore in row 1012.
  QCOMPARE(code->model()->rowCount(), 1012);
  QCOMPARE(CodeCell(2, 1012), QStringLiteral("999"));
  QCOMPARE(CodeCell(4, 1012), QStringLiteral("NOP[E]"));
  machine_->CurrentLine = 995;
  Trigger("stepbtn");
  QVERIFY(Log().contains(QStringLiteral("Executing instruction line 995 LOWER [INTADD VI01, VI01, VI02]")) ||
          Log().join('\n').contains(QStringLiteral("INTADD VI01, VI01, VI02")));
  QVERIFY(!Log().join('\n').contains(QStringLiteral("[]")));
  // A smaller program gives the rows back.
  Load(Write("p.zv", kNopProgram));
  // The program has only four lines, yet the view keeps 1000 rows. It grows beyond that only when
  // lines and labels need more.
  QCOMPARE(code->model()->rowCount(), 1000);
}

void TWindowUsabilityTest::goToAddressSelectsTheQuadword() {
  dialogs_->NumberAnswer = 640;
  Trigger("gotoaddress");
  auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Memory"));
  QTableView* memory = Table("memory");
  // The number typed is the row itself: one row for each quadword, counted from 0.
  QCOMPARE(memory->currentIndex().row(), 640);
  QVERIFY(memory->viewport()->rect().intersects(memory->visualRect(memory->currentIndex())));
  QCOMPARE(Action("gotoaddress")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
}

void TWindowUsabilityTest::shortcutsAreListed() {
  Trigger("shortcuts");
  QCOMPARE(dialogs_->Messages.size(), 1);
  // In a table, whose columns line up in any font.
  QVERIFY(dialogs_->Messages[0].contains(QStringLiteral("<table")));
  // Shortcuts can sit on the window's own actions or on those of the toolbar, so both lists are
  // gone through.
  QList<QAction*> commands = window_->actions();
  commands += window_->findChild<QToolBar*>(QStringLiteral("ToolBar1"))->actions();
  for (QAction* action : commands) {
    if (action->shortcut().isEmpty()) continue;
    const QString key = action->shortcut().toString(QKeySequence::NativeText);
    // The message is HTML, so a key text with a special character appears in it escaped.
    QVERIFY2(dialogs_->Messages[0].contains(key.toHtmlEscaped()), qPrintable(key));
  }
}

void TWindowUsabilityTest::findGoesThroughTheLogAndTheCode() {
  Load(Write("p.zv",
             "start:\nNOP INTADDW VI01, VI00, 2\nNOP NOP\nNOP INTADDW VI02, VI00, 7\nNOP NOP\nNOP[E] NOP\n"));
  for (int i = 0; i < 3; ++i) Trigger("stepbtn");
  QVERIFY(window_->ShowTab(QStringLiteral("debug")));
  Trigger("find");
  auto* text = window_->findChild<QLineEdit*>(QStringLiteral("findText"));
  auto* count = window_->findChild<QLabel*>(QStringLiteral("findCount"));
  QVERIFY(text->isVisible());
  // Typed in mixed case on purpose: the search ignores case, while the expected lines below are
  // picked by their exact text.
  QTest::keyClicks(text, "executing INSTRUCTION line");
  QList<int> expected;
  const QStringList lines = Log();
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(QStringLiteral("Executing instruction line"))) expected << i;
  }
  QCOMPARE(expected.size(), 6);  // two halves of three lines
  QTRY_COMPARE(count->text(), QStringLiteral("6 matches"));
  auto* log = window_->findChild<TLogView*>(QStringLiteral("debugm"));
  QTest::keyClick(text, Qt::Key_Return);
  QCOMPARE(log->CursorLine(), expected[0]);
  QCOMPARE(count->text(), QStringLiteral("1 of 6"));
  Trigger("findnext");
  QCOMPARE(log->CursorLine(), expected[1]);
  Trigger("findprevious");
  // The first "findprevious" goes from the second match to the first, and the next one wraps round
  // to match 6.
  Trigger("findprevious");  // before the first: the last
  QCOMPARE(log->CursorLine(), expected[5]);
  QCOMPARE(count->text(), QStringLiteral("6 of 6"));
  // Lines logged later are counted too.
  Trigger("stepbtn");
  window_->Present();
  // The fourth step logs two more halves, so 6 becomes 8, and the place in the list stays where it
  // was.
  QTRY_COMPARE(count->text(), QStringLiteral("6 of 8"));

  // The code view: its instructions, from the selected row on.
  QVERIFY(window_->ShowTab(QStringLiteral("Code")));
  text->selectAll();
  QTest::keyClicks(text, "intaddw");
  QCOMPARE(count->text(), QStringLiteral("2 matches"));
  Trigger("findnext");
  Trigger("findnext");
  QCOMPARE(window_->Session().Code().SelectedRow(), 4);  // line 2, below the label row
  QCOMPARE(window_->Session().Code().SelectedColumn(), int(TCodeView::kColumnLower));
  QCOMPARE(count->text(), QStringLiteral("2 of 2"));
  text->selectAll();
  QTest::keyClicks(text, "no such text");
  QCOMPARE(count->text(), QStringLiteral("No match"));
  QTest::keyClick(text, Qt::Key_Escape);
  QVERIFY(!text->isVisible());
}

namespace {

// The columns of `image` where Find's mark shows, as a span (empty: none).
QPair<int, int> MarkedColumns(const QImage& image) {
  const QColor mark = ThemeColor(TThemeColor::FindMatch);
  int first = -1;
  int last = -1;
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      // One pixel of the exact colour is enough to count a column. Unmarked columns between two
      // marks are not noticed: the result runs from the first marked column to the last, both
      // included, and is {-1, -1} without a mark.
      if (image.pixelColor(x, y) != mark) continue;
      if (first < 0) first = x;
      last = x;
      break;
    }
  }
  return {first, last};
}

}  // namespace

// Only the matched text is marked, in the code view's cells and the log's
// lines, and the marks go with the bar.
void TWindowUsabilityTest::findMarksTheMatchedText() {
  using TSpans = std::vector<std::pair<int, int>>;
  // Spans are start and length. "VI01" begins at 8 and "VI00" at 14, and "vi0" matches three
  // characters of each, whatever the case.
  QCOMPARE(MatchSpans(QStringLiteral("INTADDW VI01, VI00, 2"), QStringLiteral("vi0")),
           TSpans({{8, 3}, {14, 3}}));
  // Matches do not overlap: after the one at 0 the search goes on at 2, not at 1.
  QCOMPARE(MatchSpans(QStringLiteral("aaaa"), QStringLiteral("aa")), TSpans({{0, 2}, {2, 2}}));
  QCOMPARE(MatchSpans(QStringLiteral("NOP"), QString()), TSpans());

  Load(Write("p.zv", "NOP INTADDW VI01, VI00, 2\nNOP NOP\nNOP[E] NOP\n"));
  Trigger("stepbtn");
  QVERIFY(window_->ShowTab(QStringLiteral("Code")));
  Trigger("find");
  auto* text = window_->findChild<QLineEdit*>(QStringLiteral("findText"));
  QTest::keyClicks(text, "VI00");
  QTableView* code = Table("code");
  // Grabs the cell anew on each call, so the same lambda shows the state before and after the bar
  // is closed.
  auto cellImage = [code](int row) {
    const QRect rect = code->visualRect(code->model()->index(row, TCodeView::kColumnLower));
    return std::make_pair(rect, code->viewport()->grab(rect).toImage());
  };
  const QString lower = code->model()->index(0, TCodeView::kColumnLower).data().toString();
  const QFontMetrics metrics(code->font());
  const auto [rect, image] = cellImage(0);
  const QPair<int, int> marked = MarkedColumns(image);
  QVERIFY2(marked.first >= 0, "no mark in the matching cell");
  // The mark should begin where the text before "VI00" ends. The 6 pixels of tolerance leave room
  // for the cell's margin.
  const int start = metrics.horizontalAdvance(lower.left(lower.indexOf(QStringLiteral("VI00"))));
  QVERIFY2(std::abs(marked.first - start) <= 6, qPrintable(QString::number(marked.first)));
  // The 1 is added because both end columns belong to the mark: columns 40 to 69 are 30 pixels
  // wide.
  QVERIFY(std::abs(marked.second - marked.first + 1 - metrics.horizontalAdvance(QStringLiteral("VI00"))) <=
          2);
  QCOMPARE(MarkedColumns(cellImage(1).second).first, -1);

  // The log: in a matching line, only the match.
  QVERIFY(window_->ShowTab(QStringLiteral("debug")));
  text->selectAll();
  QTest::keyClicks(text, "line 0");
  // The log's lines are counted between events.
  auto* count = window_->findChild<QLabel*>(QStringLiteral("findCount"));
  QTRY_VERIFY(count->text().endsWith(QStringLiteral("matches")) ||
              count->text().endsWith(QStringLiteral("match")));
  auto* log = window_->findChild<TLogView*>(QStringLiteral("debugm"));
  // Goes to a match, which also brings its line into view before the log is grabbed.
  QTest::keyClick(text, Qt::Key_Return);
  QVERIFY(log->CursorLine() >= 0);
  const QPair<int, int> logMarked = MarkedColumns(log->viewport()->grab().toImage());
  QVERIFY2(logMarked.first > 0, "no mark in the log");
  QVERIFY(logMarked.second - logMarked.first < log->viewport()->width() / 2);

  QTest::keyClick(text, Qt::Key_Escape);
  QCOMPARE(MarkedColumns(log->viewport()->grab().toImage()).first, -1);
  QVERIFY(window_->ShowTab(QStringLiteral("Code")));
  QCOMPARE(MarkedColumns(cellImage(0).second).first, -1);
}

void TWindowUsabilityTest::theRegisterListShowsTwentyEntries() {
  auto* list = window_->findChild<QComboBox*>(QStringLiteral("RegSeL"));
  // The list has its real height only while it is open, so it is shown before it is measured.
  list->showPopup();
  QTRY_VERIFY(list->view()->isVisible());
  const int rows = list->view()->height() / list->view()->sizeHintForRow(0);
  // A row more or less is allowed, for the list's frame and the integer division.
  QVERIFY2(rows >= 19 && rows <= 21, qPrintable(QString::number(rows)));
  list->hidePopup();
}

void TWindowUsabilityTest::errorsAreWarningsWithVisibleTextsAndLogged() {
  // The space after \x01 also ends the escape, which would otherwise take in any hex digits that
  // follow.
  Load(Write("bad.zv", "NOP NOP\nBOGUS\x01 NOP\nNOP[E] NOP\n"));
  QCOMPARE(dialogs_->Warnings.size(), 1);
  QVERIFY2(!dialogs_->Warnings[0].contains(QChar(1)), qPrintable(dialogs_->Warnings[0]));
  // The control character is shown as "?". "Sintax" is the program's own wording and has to match
  // letter for letter. Lines are counted from 1 here, unlike the machine's lines.
  QVERIFY(dialogs_->Warnings[0].startsWith(QStringLiteral("Sintax error in line 2\n\"BOGUS? NOP")));
  // The log line names the cause too.
  const QStringList log = Log();
  QVERIFY2(std::any_of(log.begin(), log.end(),
                       [](const QString& line) {
                         return line.startsWith(
                                    QStringLiteral("Error: Sintax error in line 2 - Line 2, column 1: ")) &&
                                line.contains(QStringLiteral("unknown upper mnemonic"));
                       }),
           qPrintable(log.join(QLatin1Char('\n'))));
  // The cause follows the specified text on a line of its own.
  Load(Write("cause.zv", "INTADDD VF01, VF02, VF03 NOP\n"));
  QCOMPARE(dialogs_->Warnings.last(),
           QStringLiteral("Sintax error in line 1\n\"INTADDD VF01, VF02, VF03 NOP\"\nLine 1, column 1: "
                          "unknown upper mnemonic \"INTADDD\""));
}

void TWindowUsabilityTest::helpOpensInsideWithoutABrowser() {
  // The real dialogs instead of the fixture's recording ones, as the help window itself is under
  // test.
  TWidgetDialogs dialogs;
  dialogs.SetParent(window_.get());
  QStringList asked;
  // Records the address and returns false, as if nothing outside could open it. The document then
  // has to appear in the program's own window.
  dialogs.OpenExternally = [&asked](const QUrl& url) {
    asked << url.toString();
    return false;
  };
  const QString help = QStringLiteral(ZARVIK_SOURCE_DIR "/doc/index.htm");
  dialogs.OpenDocument(help + QStringLiteral("#ADDV"));
  QCOMPARE(asked.size(), 1);
  THelpWindow* window = dialogs.HelpWindow();
  QVERIFY(window != nullptr);
  QTRY_VERIFY(window->isVisible());
  // The browser's source is the plain file: the "#ADDV" part is not in it.
  QCOMPARE(window->Browser()->source(), QUrl::fromLocalFile(help));
  QVERIFY(window->Browser()->toPlainText().contains(QStringLiteral("ADDV")));
  window->close();
}

void TWindowUsabilityTest::iconsAreTheSvgFilesOfTheResource() {
  // Counts the pixels that are not fully transparent, so an icon that failed to render gives 0.
  auto painted = [](const QImage& image) {
    int pixels = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) pixels += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return pixels;
  };
  // Goes through the kinds by number, so App must stay the last one and the values must run on
  // from 0 without gaps. A kind added after App would not be tested.
  for (int kind = 0; kind <= static_cast<int>(TIconKind::App); ++kind) {
    const QString path = IconPath(static_cast<TIconKind>(kind));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY2(file.readAll().contains("<svg"), qPrintable(path));
    const QIcon icon = MakeIcon(static_cast<TIconKind>(kind));
    const QImage normal = icon.pixmap(24, 24).toImage();
    QVERIFY2(painted(normal) > 40, qPrintable(path));
    // The disabled picture must differ from the normal one, so that a command that cannot act is
    // seen to be disabled.
    QVERIFY2(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage() != normal, qPrintable(path));
  }
}

}  // namespace zarvik

// The include below brings in the code moc generates for the Q_OBJECT class in this source file.
// It has to come after the class, and without it the test would not link.
int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TWindowUsabilityTest>(argc, argv); }

#include "window_usability_test.moc"
