// Figures of the window under the offscreen platform, printed as "key value"
// lines for scripts/bench.sh. One mode a process, so that start-up and peak
// memory belong to the mode that measures them:
//
//   zarvik_window_bench startup [PROGRAM]  main() and QApplication to the first
//                                          painted frame of the window (and to
//                                          the first frame after loading PROGRAM)
//   zarvik_window_bench speed [REPEATS]    the window's run command on the long
//                                          vector loop, stopped by the run button
//                                          after about a million cycles, with every
//                                          view following the run, beside
//                                          headless session runs of as many steps
//                                          with a TNullLog, a TLogStore and the
//                                          runner's --log writer (TStreamLog to
//                                          /dev/null); the same by the CPU time
//                                          of the running thread for the window
//                                          and the TLogStore run; the longest
//                                          gap between event-loop passes during
//                                          the window's runs
//   zarvik_window_bench window [REPEATS]   the window's runs of "speed" alone, for a
//                                          profiler
//   zarvik_window_bench load [REPEATS]     the window's load command of a
//                                          generated 1000-line source, to the
//                                          command's return and to the code
//                                          view's repaint
//   zarvik_window_bench memory [CYCLES]    a window run of the long vector loop
//                                          stopped by the run button after CYCLES
//                                          cycles: log store size, peak RSS, and
//                                          RSS after the restart that follows
//
// The window is driven as a user drives it: the tool-bar actions by object
// name, with the file dialog answered by a script.
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/machine.h"
#include "window/application.h"
#include "window/dialogs.h"
#include "window/main_window.h"

namespace zarvik::bench {
namespace {

using TClock = std::chrono::steady_clock;

// Taken first thing in main(), before the application object.
TClock::time_point gMainEntered;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "zarvik_window_bench: %s\n", what.c_str());
  std::exit(2);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from the start of this process to main(), from the kernel's
// start time (clock ticks since boot, so 10 ms steps on most machines).
double ProcessToMainMs() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Field 22 (starttime) is the 20th after the command name.
  std::size_t pos = close + 2;
  for (int field = 3; field < 22 && pos != std::string::npos; ++field) pos = text.find(' ', pos) + 1;
  const double ticks = std::strtod(text.c_str() + pos, nullptr);
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  const double bootMs = static_cast<double>(boot.tv_sec) * 1e3 + static_cast<double>(boot.tv_nsec) / 1e6;
  const double startMs = ticks * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
  const double mainAgo = Ms(TClock::now() - gMainEntered);
  return bootMs - mainAgo - startMs;
}

// CPU time of the calling thread: on a busy machine it leaves out the time
// the thread waited for a processor.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long CurrentRssKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Answers the window's boxes and dialogs from a script.
class TScriptedDialogs : public TDialogs {
 public:
  std::vector<QString> OpenAnswers;  // taken in turn
  int Messages = 0;
  int Errors = 0;
  QString LastError;

  void ShowMessage(const QString&) override { ++Messages; }
  void ShowError(const QString& text) override {
    ++Errors;
    LastError = text;
  }
  void ShowWarning(const QString& text) override { ShowMessage(text); }
  bool AskOkCancel(const QString&, const QString&) override { return true; }
  TUnsavedAnswer AskSaveDiscardCancel(const QString&, const QString&) override {
    return TUnsavedAnswer::Discard;
  }
  bool AskNumber(const QString&, const QString&, int, int, int&) override { return false; }
  QString OpenFile(const QString&) override {
    if (OpenAnswers.empty()) return {};
    const QString path = OpenAnswers.front();
    OpenAnswers.erase(OpenAnswers.begin());
    return path;
  }
  QString SaveFile(const QString&) override { return {}; }
  bool EditSettings(TSettingsValues&) override { return false; }
  void OpenDocument(const QString&) override {}
};

// Notes the time of the first paint event of a widget (or of any descendant
// of the widget, with `descendants`) after Arm().
class TPaintProbe : public QObject {
 public:
  TPaintProbe(QWidget* target, bool descendants) : target_(target), descendants_(descendants) {}

  void Arm() {
    painted_ = false;
    armed_ = true;
  }
  bool Painted() const { return painted_; }
  TClock::time_point PaintedAt() const { return paintedAt_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (armed_ && event->type() == QEvent::Paint && Covers(watched)) {
      paintedAt_ = TClock::now();
      painted_ = true;
      armed_ = false;
    }
    return false;
  }

 private:
  bool Covers(QObject* watched) const {
    if (watched == target_) return true;
    if (!descendants_) return false;
    for (QObject* up = watched; up != nullptr; up = up->parent()) {
      if (up == target_) return true;
    }
    return false;
  }

  QWidget* target_;
  bool descendants_;
  bool armed_ = false;
  bool painted_ = false;
  TClock::time_point paintedAt_{};
};

// Handles events until `done` or for at most `limitMs`.
bool ProcessUntil(const std::function<bool()>& done, double limitMs = 2000) {
  const TClock::time_point start = TClock::now();
  while (!done()) {
    if (Ms(TClock::now() - start) > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Handles events for `ms` milliseconds: after a load, the window paints the
// program and does the work it leaves to later passes (column fits) before
// the user, who looks at the program first, clicks Run.
void Settle(double ms = 100) {
  const TClock::time_point start = TClock::now();
  while (Ms(TClock::now() - start) < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The time of every pass of the event loop while armed: a zero-interval timer
// fires once a pass. The longest gap runs from Start() over every pass to
// Stop(), where the loop gets control back after the command.
class TGapProbe {
 public:
  TGapProbe() {
    timer_.setInterval(0);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Pass(); });
  }

  std::function<void()> OnPass;

  void Start() {
    last_ = TClock::now();
    longest_ = {};
    passes_ = 0;
    timer_.start();
  }
  void Stop() {
    Mark();
    timer_.stop();
  }
  double LongestMs() const { return Ms(longest_); }
  int Passes() const { return passes_; }

 private:
  void Mark() {
    const TClock::time_point now = TClock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
  }
  void Pass() {
    Mark();
    ++passes_;
    if (OnPass) OnPass();
  }

  QTimer timer_;
  TClock::time_point last_{};
  TClock::duration longest_{};
  int passes_ = 0;
};

// A shown window over a fresh machine, as main() builds it.
class TWindowRig {
 public:
  TWindowRig() : machine_(std::make_unique<TMachine>()) {
    ResetMachine(*machine_);
    window_ = std::make_unique<TMainWindow>(*machine_, dialogs_, SourcePath("data/instructions.txt"));
    window_->Session().Engine().SeedClock = [] { return 12345u; };
    window_->show();
    if (!ProcessUntil([this] { return window_->windowHandle() && window_->windowHandle()->isExposed(); })) {
      Fail("the window is not exposed");
    }
    QCoreApplication::processEvents();
  }

  TMainWindow& Window() { return *window_; }
  TSession& Session() { return window_->Session(); }
  TMachine& Machine() { return *machine_; }
  TScriptedDialogs& Dialogs() { return dialogs_; }

  QAction* Action(const char* name) {
    auto* action = window_->findChild<QAction*>(QString::fromLatin1(name));
    if (action == nullptr) Fail(std::string("no action ") + name);
    return action;
  }

  // The load button with the file dialog answering `path`.
  void Load(const QString& path) {
    dialogs_.OpenAnswers.push_back(path);
    Action("ToolButton1")->trigger();
    if (!Session().ProgramLoaded()) Fail("the window did not load " + path.toStdString());
  }

 private:
  std::unique_ptr<TMachine> machine_;
  TScriptedDialogs dialogs_;
  std::unique_ptr<TMainWindow> window_;
};

struct TRunFigure {
  double Seconds = 0;
  uint64_t Steps = 0;
  int64_t Cycles = 0;
  double CpuSeconds = 0;
  double StepsPerSecond() const { return Seconds > 0 ? static_cast<double>(Steps) / Seconds : 0; }
  double StepsPerCpuSecond() const { return CpuSeconds > 0 ? static_cast<double>(Steps) / CpuSeconds : 0; }
};

// The window's run command, from the run button to its return.
TRunFigure WindowRun(TWindowRig& rig, TGapProbe& gaps) {
  const uint64_t steps = rig.Session().StepsTaken();
  const int64_t cycles = rig.Machine().CycleCount;
  const int errors = rig.Dialogs().Errors;
  gaps.Start();
  const double cpuStart = ThreadCpuSeconds();
  const TClock::time_point start = TClock::now();
  rig.Action("runbtn")->trigger();
  const TClock::time_point end = TClock::now();
  const double cpu = ThreadCpuSeconds() - cpuStart;
  gaps.Stop();
  if (rig.Dialogs().Errors != errors)
    Fail("the window's run failed: " + rig.Dialogs().LastError.toStdString());
  if (rig.Session().Running()) Fail("the run command returned while running");
  return {Seconds(end - start), rig.Session().StepsTaken() - steps, rig.Machine().CycleCount - cycles, cpu};
}

// The window's run command stopped by the run button, as a user stops it,
// at the first event pass at which `enough` holds.
TRunFigure WindowRunUntil(TWindowRig& rig, TGapProbe& gaps, const std::function<bool()>& enough) {
  bool stopAsked = false;
  gaps.OnPass = [&] {
    if (!stopAsked && enough()) {
      stopAsked = true;
      rig.Action("runbtn")->trigger();
    }
  };
  const TRunFigure run = WindowRun(rig, gaps);
  gaps.OnPass = nullptr;
  if (!stopAsked) Fail("the window's run ended before it was stopped");
  return run;
}

TRunFigure WindowRunFor(TWindowRig& rig, TGapProbe& gaps, uint64_t steps) {
  const uint64_t before = rig.Session().StepsTaken();
  return WindowRunUntil(rig, gaps, [&] { return rig.Session().StepsTaken() - before >= steps; });
}

// The run command of a session without views, as the runner runs it, for at
// most `maxSteps` steps (0: to the end marker).
TRunFigure HeadlessRun(const char* program, TLogKind kind, uint64_t maxSteps = 0) {
  TSessionRig rig(program, kind);
  const uint64_t steps = rig.Session().StepsTaken();
  const double cpuStart = ThreadCpuSeconds();
  const TClock::time_point start = TClock::now();
  const TRunOutcome outcome = rig.Session().Run(maxSteps);
  const TClock::time_point end = TClock::now();
  const double cpu = ThreadCpuSeconds() - cpuStart;
  if (outcome != (maxSteps == 0 ? TRunOutcome::End : TRunOutcome::MaxSteps))
    Fail("the headless run did not end as asked");
  return {Seconds(end - start), rig.Session().StepsTaken() - steps, rig.Machine().CycleCount, cpu};
}

int Startup(const char* program) {
  int argc = 1;
  char name[] = "zarvik_window_bench";
  char* argv[] = {name, nullptr};
  const double processToMain = ProcessToMainMs();
  const TClock::time_point appStart = TClock::now();
  TZarvikApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zarvik"));
  ApplyZarvikTheme(app);
  const TClock::time_point appMade = TClock::now();

  auto machine = std::make_unique<TMachine>();
  ResetMachine(*machine);
  TScriptedDialogs dialogs;
  TMainWindow window(*machine, dialogs, SourcePath("data/instructions.txt"));
  const TClock::time_point windowMade = TClock::now();
  TPaintProbe firstFrame(&window, true);
  app.installEventFilter(&firstFrame);
  firstFrame.Arm();
  window.show();
  // main() loads its --load program from the first pass of the event loop.
  TClock::time_point loaded{};
  if (program != nullptr) {
    QTimer::singleShot(0, &window, [&] {
      window.LoadProgram(QString::fromStdString(SourcePath(program)));
      window.Present();
      loaded = TClock::now();
    });
  }
  if (!ProcessUntil([&] { return firstFrame.Painted(); }, 5000)) Fail("no frame painted");
  const TClock::time_point firstPaint = firstFrame.PaintedAt();
  std::printf("process_to_main_ms %.1f\n", processToMain);
  std::printf("main_to_application_ms %.2f\n", Ms(appStart - gMainEntered));
  std::printf("application_ms %.2f\n", Ms(appMade - appStart));
  std::printf("window_construction_ms %.2f\n", Ms(windowMade - appMade));
  std::printf("application_to_first_paint_ms %.2f\n", Ms(firstPaint - appStart));
  std::printf("main_to_first_paint_ms %.2f\n", Ms(firstPaint - gMainEntered));
  std::printf("process_to_first_paint_ms %.1f\n", processToMain + Ms(firstPaint - gMainEntered));
  if (program != nullptr) {
    if (!ProcessUntil([&] { return loaded != TClock::time_point{}; }, 5000)) Fail("the program did not load");
    if (!window.Session().ProgramLoaded()) Fail(std::string("the window did not load ") + program);
    // The first frame that shows the program.
    firstFrame.Arm();
    window.update();
    if (!ProcessUntil([&] { return firstFrame.Painted(); }, 5000)) Fail("no frame painted after the load");
    std::printf("main_to_loaded_paint_ms %.2f\n", Ms(firstFrame.PaintedAt() - gMainEntered));
  }
  return 0;
}

// The vector loop inside an outer loop, run for about a million cycles: long
// enough for the window to paint at its usual pace during the run.
constexpr const char* kSpeedProgram = "examples/bench_vector_loop_long.zv";
constexpr uint64_t kSpeedSteps = 750000;

int Speed(int repeats) {
  const QString path = QString::fromStdString(SourcePath(kSpeedProgram));
  std::vector<double> window;
  std::vector<double> windowLog;
  std::vector<double> null;
  std::vector<double> store;
  std::vector<double> stream;
  std::vector<double> windowCpu;
  std::vector<double> storeCpu;
  double longestGap = 0;
  int passes = 0;
  double runSeconds = 0;
  TRunFigure last;
  TGapProbe gaps;
  // Each run of each kind on a fresh machine, the kinds taking turns, so that
  // the load of the machine falls on all of them alike. The headless runs
  // take as many steps as the window's run took.
  for (int i = 0; i < repeats; ++i) {
    {
      TWindowRig rig;
      rig.Load(path);
      Settle();
      last = WindowRunFor(rig, gaps, kSpeedSteps);
      window.push_back(last.StepsPerSecond());
      windowCpu.push_back(last.StepsPerCpuSecond());
      longestGap = std::max(longestGap, gaps.LongestMs());
      passes += gaps.Passes();
      runSeconds += last.Seconds;
    }
    {
      // The same run with the debug log in front: its view paints new lines.
      TWindowRig rig;
      rig.Load(path);
      rig.Window().ShowTab(QStringLiteral("debug"));
      Settle();
      const TRunFigure figure = WindowRunFor(rig, gaps, kSpeedSteps);
      windowLog.push_back(figure.StepsPerSecond());
      longestGap = std::max(longestGap, gaps.LongestMs());
      passes += gaps.Passes();
      runSeconds += figure.Seconds;
    }
    null.push_back(HeadlessRun(kSpeedProgram, TLogKind::Null, last.Steps).StepsPerSecond());
    const TRunFigure headlessStore = HeadlessRun(kSpeedProgram, TLogKind::Store, last.Steps);
    store.push_back(headlessStore.StepsPerSecond());
    storeCpu.push_back(headlessStore.StepsPerCpuSecond());
    stream.push_back(HeadlessRun(kSpeedProgram, TLogKind::Stream, last.Steps).StepsPerSecond());
  }
  const double w = Median(window);
  std::printf("program %s\n", kSpeedProgram);
  std::printf("repeats %d\n", repeats);
  std::printf("steps %llu\n", static_cast<unsigned long long>(last.Steps));
  std::printf("cycles %lld\n", static_cast<long long>(last.Cycles));
  std::printf("window_steps_per_second %.0f\n", w);
  std::printf("window_debug_tab_steps_per_second %.0f\n", Median(windowLog));
  std::printf("headless_null_steps_per_second %.0f\n", Median(null));
  std::printf("headless_store_steps_per_second %.0f\n", Median(store));
  std::printf("headless_stream_steps_per_second %.0f\n", Median(stream));
  std::printf("ratio_window_to_null %.3f\n", w / Median(null));
  std::printf("ratio_window_to_store %.3f\n", w / Median(store));
  std::printf("ratio_window_to_stream %.3f\n", w / Median(stream));
  std::printf("window_steps_per_cpu_second %.0f\n", Median(windowCpu));
  std::printf("headless_store_steps_per_cpu_second %.0f\n", Median(storeCpu));
  std::printf("ratio_window_to_store_cpu %.3f\n", Median(windowCpu) / Median(storeCpu));
  std::printf("longest_event_gap_ms %.2f\n", longestGap);
  std::printf("event_passes_per_second %.1f\n", runSeconds > 0 ? passes / runSeconds : 0);
  return 0;
}

// Window runs alone, for a profiler.
int WindowOnly(int repeats) {
  const QString path = QString::fromStdString(SourcePath(kSpeedProgram));
  std::vector<double> window;
  TGapProbe gaps;
  for (int i = 0; i < repeats; ++i) {
    TWindowRig rig;
    rig.Load(path);
    Settle();
    window.push_back(WindowRunFor(rig, gaps, kSpeedSteps).StepsPerSecond());
  }
  std::printf("window_steps_per_second %.0f\n", Median(window));
  return 0;
}

int Load(int repeats) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("thousand.zv"));
  {
    QFile file(path);
    const std::string source = ThousandLineSource();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(source.data(), static_cast<qint64>(source.size())) != static_cast<qint64>(source.size())) {
      Fail("cannot write " + path.toStdString());
    }
  }
  TWindowRig rig;
  auto* code = rig.Window().findChild<QTableView*>(QStringLiteral("code"));
  if (code == nullptr) Fail("no code view");
  TPaintProbe painted(code->viewport(), false);
  code->viewport()->installEventFilter(&painted);
  std::vector<double> command;
  std::vector<double> shown;
  int unpainted = 0;
  for (int i = 0; i < repeats; ++i) {
    const TClock::time_point start = TClock::now();
    rig.Load(path);
    const TClock::time_point returned = TClock::now();
    // The command lets events through while it fills the view and brings the
    // views up to date at its end; the repaint of that last state follows
    // when the loop gets control back. When the view painted the last state
    // already inside the command, nothing follows and the return counts.
    painted.Arm();
    const bool repainted = ProcessUntil([&] { return painted.Painted(); }, 100);
    if (!repainted) ++unpainted;
    command.push_back(Ms(returned - start));
    shown.push_back(Ms((repainted ? painted.PaintedAt() : returned) - start));
    QCoreApplication::processEvents();
  }
  std::printf("lines %d\n", rig.Machine().LineCount);
  std::printf("repeats %d\n", repeats);
  std::printf("first_load_command_ms %.2f\n", command.front());
  std::printf("first_load_to_paint_ms %.2f\n", shown.front());
  std::printf("load_command_ms %.2f\n", Median(command));
  std::printf("load_to_paint_ms %.2f\n", Median(shown));
  std::printf("loads_without_repaint %d\n", unpainted);
  std::printf("worst_load_to_paint_ms %.2f\n", *std::max_element(shown.begin(), shown.end()));
  return 0;
}

int Memory(int64_t cycles) {
  TWindowRig rig;
  rig.Load(QString::fromStdString(SourcePath("examples/bench_vector_loop_long.zv")));
  Settle();
  const long before = CurrentRssKiB();
  const std::size_t linesBefore = rig.Window().LogStore().Count();
  TGapProbe gaps;
  const TRunFigure run = WindowRunUntil(rig, gaps, [&] { return rig.Machine().CycleCount >= cycles; });
  const TLogStore& log = rig.Window().LogStore();
  std::printf("cycles %lld\n", static_cast<long long>(rig.Machine().CycleCount));
  std::printf("steps %llu\n", static_cast<unsigned long long>(run.Steps));
  std::printf("window_steps_per_second %.0f\n", run.StepsPerSecond());
  std::printf("longest_event_gap_ms %.2f\n", gaps.LongestMs());
  std::printf("log_lines %zu\n", log.Count());
  std::printf("run_log_lines %zu\n", log.Count() - linesBefore);
  std::printf("log_memory_bytes %zu\n", log.MemoryBytes());
  std::printf("bytes_per_line %.2f\n",
              static_cast<double>(log.MemoryBytes()) / static_cast<double>(log.Count()));
  std::printf("log_dropped_lines %llu\n", static_cast<unsigned long long>(log.DroppedLines()));
  std::printf("log_budget_bytes %zu\n", log.Budget());
  std::printf("rss_before_run_kib %ld\n", before);
  std::printf("rss_after_run_kib %ld\n", CurrentRssKiB());
  std::printf("peak_rss_kib %ld\n", PeakRssKiB());
  // Restart gives the run's log back to the system.
  rig.Action("restartbtn")->trigger();
  QCoreApplication::processEvents();
  if (!rig.Session().ProgramLoaded()) Fail("the window did not restart");
  std::printf("log_memory_bytes_after_restart %zu\n", log.MemoryBytes());
  std::printf("rss_after_restart_kib %ld\n", CurrentRssKiB());
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: zarvik_window_bench startup [PROGRAM] | speed [REPEATS] | load [REPEATS] | "
               "memory [CYCLES]\n");
  return 2;
}

}  // namespace
}  // namespace zarvik::bench

int main(int argc, char** argv) {
  using namespace zarvik::bench;
  gMainEntered = TClock::now();
  // The figures are those of the offscreen platform unless asked otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  const char* argument = argc > 2 ? argv[2] : nullptr;
  if (mode == "startup") return Startup(argument);

  int qtArgc = 1;
  zarvik::TZarvikApplication app(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("Zarvik"));
  zarvik::ApplyZarvikTheme(app);
  if (mode == "speed") return Speed(argument ? std::max(1, std::atoi(argument)) : 5);
  if (mode == "window") return WindowOnly(argument ? std::max(1, std::atoi(argument)) : 5);
  if (mode == "load") return Load(argument ? std::max(1, std::atoi(argument)) : 11);
  if (mode == "memory") return Memory(argument ? std::atoll(argument) : 1000000);
  return Usage();
}
