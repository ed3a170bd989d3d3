// The window's commands whose work the session does: memory images, saving
// the program, step back and another definitions file. Each test checks what
// the window shows of the session's answer: the log line, the views, the
// button states.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include "core/machine.h"
#include "gui_support.h"
#include "window/application.h"
#include "window/main_window.h"
#include "window/window_settings.h"

namespace zarvik {
namespace {

const char* const kStallProgram =
    "ADDV VF01, VF02, VF03  INTADD VI01, VI02, VI03\n"
    "ADDV VF04, VF01, VF03  NOP\n"
    "loop:\n"
    "NOP INTADDW VI02, VI02, 7\n"
    "NOP[E] NOP\n";

}  // namespace

class TDebuggerCommandsTest : public QObject, protected TWindowFixture {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void memoryImageLoadsIntoTheViewOrNamesTheBadLine();
  void savedMemoryImageLoadsBack();
  void savedCodeAssemblesToTheSameProgram();
  void stepBackRestoresTheLineAndTheViews();
  void settingsApplyAnotherDefinitionsFileWithAReset();
};

void TDebuggerCommandsTest::init() { SetUp(); }

void TDebuggerCommandsTest::cleanup() { TearDown(); }

void TDebuggerCommandsTest::memoryImageLoadsIntoTheViewOrNamesTheBadLine() {
  // Columns of the view: Address, W, Z, Y, X.
  const QString good = Write("good.mem", "; a memory image\n3: 1 0x10 2.5 -4 ; x y z w\n\n999: 0 0 0 7\n");
  dialogs_->OpenAnswers << good;
  Action("ToolButton2")->trigger();
  QCOMPARE(LastLog(), QStringLiteral("Memory loaded from ") + good);
  QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("deb1"))->text(), good);
  QCOMPARE(MemoryCell(4, 4), QStringLiteral("1"));
  QCOMPARE(MemoryCell(3, 4), QStringLiteral("16"));
  QCOMPARE(MemoryCell(2, 4), QStringLiteral("1075838976"));  // the bits of 2.5
  QCOMPARE(MemoryCell(1, 4), QStringLiteral("-4"));
  QCOMPARE(MemoryCell(1, 1000), QStringLiteral("7"));
  QVERIFY(dialogs_->Messages.isEmpty());

  // A bad line anywhere: its number is shown and nothing is written.
  const QString bad = Write("bad.mem", "5: 9 9 9 9\n6: 1 2 3\n");
  dialogs_->OpenAnswers << bad;
  Action("ToolButton2")->trigger();
  QCOMPARE(LastLog(), QStringLiteral("Memory load fail from ") + bad);
  QCOMPARE(dialogs_->Messages.size(), 1);
  QCOMPARE(dialogs_->Warnings, dialogs_->Messages);  // a warning box, not news
  QVERIFY2(dialogs_->Messages[0].contains(QStringLiteral("line 2"), Qt::CaseInsensitive),
           qPrintable(dialogs_->Messages[0]));
  QCOMPARE(machine_->DataMemory[5].Words[0], 0u);
  QCOMPARE(MemoryCell(4, 6), QStringLiteral("0"));
  QCOMPARE(MemoryCell(4, 4), QStringLiteral("1"));
}

void TDebuggerCommandsTest::savedMemoryImageLoadsBack() {
  machine_->DataMemory[0].Words[3] = 0xDEADBEEFu;
  machine_->DataMemory[42].Words[1] = 0x3F800000u;
  const QString path = dir_->filePath("saved.mem");
  dialogs_->SaveAnswers << path;
  Action("savememorybtn")->trigger();
  QCOMPARE(LastLog(), QStringLiteral("Memory saved to ") + path);
  QVERIFY(QFile::exists(path));

  ResetMachine(*machine_);
  dialogs_->OpenAnswers << path;
  Action("ToolButton2")->trigger();
  QCOMPARE(LastLog(), QStringLiteral("Memory loaded from ") + path);
  QCOMPARE(machine_->DataMemory[0].Words[3], 0xDEADBEEFu);
  QCOMPARE(machine_->DataMemory[42].Words[1], 0x3F800000u);

  // A file that cannot be written: a message, and the error in the log.
  const int lines = Log().size();
  dialogs_->SaveAnswers << dir_->filePath("no/such/dir.mem");
  Action("savememorybtn")->trigger();
  QCOMPARE(Log().size(), lines + 1);
  QVERIFY(LastLog().startsWith(QStringLiteral("Error: Cannot write the memory image")));
  QCOMPARE(dialogs_->Messages.size() + dialogs_->Errors.size(), 1);
}

void TDebuggerCommandsTest::savedCodeAssemblesToTheSameProgram() {
  Load(Write("p.zv", kStallProgram));
  QStringList shown;
  for (int row = 1; row <= 5; ++row) shown << CodeCell(4, row) + QLatin1Char('|') + CodeCell(5, row);
  const QString path = dir_->filePath("saved.zv");
  dialogs_->SaveAnswers << path;
  Action("savebtn")->trigger();
  QCOMPARE(LastLog(), QStringLiteral("Program saved to ") + path);
  QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("deb1"))->text(), path);

  Load(path);
  QCOMPARE(LastLog(), QStringLiteral("Status=READY"));
  QStringList reloaded;
  for (int row = 1; row <= 5; ++row) reloaded << CodeCell(4, row) + QLatin1Char('|') + CodeCell(5, row);
  QCOMPARE(reloaded, shown);
}

void TDebuggerCommandsTest::stepBackRestoresTheLineAndTheViews() {
  Load(Write("p.zv", kStallProgram));
  QAction* back = Action("stepbackbtn");
  QVERIFY(!back->isEnabled());
  machine_->Regs[kSlotVI0 + 2].X = 5;
  Action("stepbtn")->trigger();
  Action("stepbtn")->trigger();
  Action("stepbtn")->trigger();  // line 2: VI02 := 12
  QCOMPARE(machine_->CurrentLine, uint16_t{3});
  QCOMPARE(machine_->Regs[kSlotVI0 + 2].X & 0xFFFFu, 12u);
  QVERIFY(back->isEnabled());

  QTest::keyClick(window_.get(), Qt::Key_F10, Qt::ShiftModifier);
  QCOMPARE(machine_->CurrentLine, uint16_t{2});
  QCOMPARE(machine_->Regs[kSlotVI0 + 2].X & 0xFFFFu, 5u);
  QVERIFY2(LastLog().startsWith(QStringLiteral("Stepped back to line ")), qPrintable(LastLog()));
  // The selection is on the restored line's row (the label row counts).
  QCOMPARE(window_->Session().Code().SelectedRow(), 4);
  QCOMPARE(CodeCell(0, 4), QStringLiteral(">"));

  back->trigger();
  back->trigger();
  QCOMPARE(machine_->CurrentLine, uint16_t{0});
  QVERIFY(!back->isEnabled());
  const int lines = Log().size();
  back->trigger();  // nothing kept: nothing happens
  QCOMPARE(Log().size(), lines);

  // The machine steps on from the restored state as the first time.
  Action("stepbtn")->trigger();
  QCOMPARE(CodeCell(3, 1), QStringLiteral("1"));
  QCOMPARE(machine_->CurrentLine, uint16_t{1});
}

void TDebuggerCommandsTest::settingsApplyAnotherDefinitionsFileWithAReset() {
  QFile::copy(kDefsPath, dir_->filePath("mine.txt"));
  const QString mine = dir_->filePath("mine.txt");
  Load(Write("p.zv", kStallProgram));
  dialogs_->SettingsAnswer = [mine](TSettingsValues& values) {
    values.DefinitionsPath = mine;
    return true;
  };
  const int before = Log().size();
  Action("ToolButton11")->trigger();
  // Read, then reset: the program is gone.
  QVERIFY(Log().mid(before).contains(QStringLiteral("Definitions loaded from ") + mine));
  QVERIFY(Log().mid(before).contains(QStringLiteral("Status=EMPTY")));
  QVERIFY(!Action("stepbtn")->isEnabled());
  QCOMPARE(ReadSettings().DefinitionsPath, mine);

  // Unchanged: not read again.
  const int lines = Log().size();
  Action("ToolButton11")->trigger();
  QCOMPARE(Log().size(), lines);

  // The next start reads the kept file after the start-up lines.
  CreateWindow();
  QCOMPARE(Log().mid(0, 3),
           QStringList({"Definitions loaded from instructions.txt", "memory initialised", "Status=EMPTY"}));
  QVERIFY(Log().contains(QStringLiteral("Definitions loaded from ") + mine));
}

}  // namespace zarvik

int main(int argc, char** argv) { return zarvik::RunWindowTests<zarvik::TDebuggerCommandsTest>(argc, argv); }

#include "debugger_commands_test.moc"
