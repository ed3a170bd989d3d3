// One command at a time: the gate's rules, and a session that one thread runs
// while others read its log, events, state and watches through the gate. Run
// under ThreadSanitizer too (scripts/tsan.sh): a read that touched what the
// run writes would be reported there.
#include "debugger/command_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debugger/session.h"
#include "present/debug_log.h"
#include "present/text_pool.h"
#include "test_support.h"

namespace zarvik {
namespace {

using TReadMode = TCommandGate::TReadMode;

// Runs `work` on a thread of its own while the test goes on; joined at the
// end of the scope.
class TBackground {
 public:
  template <typename TWork>
  explicit TBackground(TWork work) : thread_(std::move(work)) {}
  ~TBackground() { thread_.join(); }
  TBackground(const TBackground&) = delete;
  TBackground& operator=(const TBackground&) = delete;

 private:
  std::thread thread_;
};

// Holds a command on a thread of its own until released; between the
// safe points it offers it writes `value` twice, so that a read that sees
// two different halves read while the command wrote.
class THeldCommand {
 public:
  explicit THeldCommand(TCommandGate& gate)
      : thread_([this, &gate] {
          TCommandGate::TCommand command(gate, "run");
          admitted_ = command.Admitted();
          started_ = true;
          while (!release_) {
            ++first;
            ++second;
            gate.SafePoint();
          }
        }) {
    while (!started_) std::this_thread::yield();
  }
  ~THeldCommand() { Release(); }
  // Ends the command.
  void Release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }
  THeldCommand(const THeldCommand&) = delete;
  THeldCommand& operator=(const THeldCommand&) = delete;
  bool Admitted() const { return admitted_; }

  // Written only by the command; read through the gate.
  uint64_t first = 0;
  uint64_t second = 0;

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> release_{false};
  bool admitted_ = false;
  std::thread thread_;
};

TEST(CommandGate, ASecondCommandIsRefusedAndNamesTheRunningOne) {
  TCommandGate gate;
  {
    THeldCommand held(gate);
    ASSERT_TRUE(held.Admitted());
    TCommandGate::TCommand second(gate, "load");
    EXPECT_FALSE(second.Admitted());
    EXPECT_EQ(second.Problem().Kind, TProblemKind::Refused);
    EXPECT_EQ(second.Problem().Cause, "load refused while another command runs (run)");
    EXPECT_TRUE(gate.CommandRunning());
  }
  EXPECT_FALSE(gate.CommandRunning());
  {
    TCommandGate::TCommand later(gate, "load");
    EXPECT_TRUE(later.Admitted());
    // The command's own thread cannot start a second one inside it either.
    TCommandGate::TCommand nested(gate, "step");
    EXPECT_FALSE(nested.Admitted());
  }
  // Nor can a thread inside a read (it would wait for itself).
  TCommandGate::TRead read(gate, TReadMode::Wait);
  TCommandGate::TCommand inside(gate, "step");
  EXPECT_EQ(inside.Problem().Cause, "step refused inside a read of the same thread");
}

TEST(CommandGate, AReadDuringACommandIsRefusedWaitsOrReadsAtASafePoint) {
  TCommandGate gate;
  const auto held = std::make_unique<THeldCommand>(gate);
  {
    TCommandGate::TRead refused(gate, TReadMode::Refuse);
    EXPECT_FALSE(refused.Admitted());
    EXPECT_EQ(refused.Problem().Kind, TProblemKind::Refused);
    EXPECT_EQ(refused.Problem().Cause, "a read refused while another command runs (run)");
  }
  // At a safe point the command waits: both halves are the same.
  for (int i = 0; i < 100; ++i) {
    TCommandGate::TRead read(gate, TReadMode::AtSafePoint);
    ASSERT_TRUE(read.Admitted());
    ASSERT_EQ(held->first, held->second);
    ASSERT_TRUE(gate.CommandRunning());
  }
  // A read that waits reads once the command is over.
  uint64_t afterEnd = 0;
  std::thread waiter([&gate, &held, &afterEnd] {
    TCommandGate::TRead read(gate, TReadMode::Wait);
    EXPECT_FALSE(gate.CommandRunning());
    afterEnd = held->first;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  held->Release();
  waiter.join();
  EXPECT_GT(afterEnd, 0u);
}

TEST(CommandGate, ACommandWaitsForAReadInProgressAndItsOwnThreadMayRead) {
  TCommandGate gate;
  std::atomic<bool> reading{false};
  std::atomic<bool> commandRan{false};
  int value = 0;
  std::thread commander;
  {
    TCommandGate::TRead read(gate, TReadMode::Refuse);
    ASSERT_TRUE(read.Admitted());
    commander = std::thread([&] {
      while (!reading) std::this_thread::yield();
      TCommandGate::TCommand command(gate, "step");
      EXPECT_TRUE(command.Admitted());
      EXPECT_EQ(value, 1);
      value = 2;
      TCommandGate::TRead own(gate, TReadMode::Refuse);  // a poll or callback of the command
      EXPECT_TRUE(own.Admitted());
      commandRan = true;
    });
    reading = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(commandRan);
    value = 1;  // the read still holds the gate: the command has not begun
  }
  commander.join();
  EXPECT_TRUE(commandRan);
  EXPECT_EQ(value, 2);
}

// A listener that keeps every event, as a script's does.
class TEventList : public TEventListener {
 public:
  void OnEvent(const TEvent& event) override { events.push_back(event); }
  void OnProgramReset() override { events.clear(); }
  std::vector<TEvent> events;
};

// A counting loop long enough for many safe points: VI01 counts down from
// 3000, each pass stores it and counts VI02 up.
constexpr const char* kLoop =
    "NOP INTADDW VI01, VI00, 3000\n"
    "loop:\n"
    "NOP INTSUBW VI01, VI01, 1\n"
    "NOP STOREI.x VI01, (VI00)\n"
    "NOP BRGTZ VI01, loop\n"
    "NOP INTADDW VI02, VI02, 1\n"
    "NOP[E] NOP\n";

TEST(CommandGate, ThreadsReadTheLogEventsStateAndWatchesOfARunningSession) {
  auto machine = std::make_unique<TMachine>();
  TTextPool pool;
  TLogStore log{pool};
  test::TQuietFrontEnd frontEnd;
  TSession session{*machine, log, frontEnd, pool};
  TEventList events;
  TCommandGate gate;
  session.Startup(test::SourcePath("data/instructions.txt"));
  session.AddListener(&events);
  ASSERT_TRUE(session.LoadText("loop", kLoop));

  std::atomic<bool> started{false}, done{false};
  std::atomic<int> safeReads{0}, refusals{0}, refusedCommands{0};
  TRunOutcome outcome = TRunOutcome::Refused;
  {
    // The run: one command, a safe point between pieces of steps.
    TBackground runner([&] {
      TCommandGate::TCommand command(gate, "run");
      EXPECT_TRUE(command.Admitted());
      started = true;
      // Runs the program again until every kind of reader has had its turn.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      for (;;) {
        do {
          outcome = session.Run(200);
          gate.SafePoint();
        } while (outcome == TRunOutcome::MaxSteps);
        const bool everyone = safeReads >= 20 && refusals > 0 && refusedCommands > 0;
        if (everyone || std::chrono::steady_clock::now() > deadline) break;
        session.Restart();
      }
      done = true;
    });
    // Readers at safe points see a state that holds together.
    const auto reader = [&] {
      while (!started) std::this_thread::yield();
      while (!done) {
        TCommandGate::TRead read(gate, TReadMode::AtSafePoint);
        ASSERT_TRUE(read.Admitted());
        if (const std::size_t lines = log.Count(); lines > 0) {
          EXPECT_FALSE(log.Line(lines - 1).empty());
        }
        if (!events.events.empty()) {
          EXPECT_LT(events.events.back().Line, machine->LineCount);
        }
        const int16_t counter = machine->Regs[VISlot(1)].VISigned();
        EXPECT_GE(counter, 0);
        EXPECT_LE(counter, 3000);
        EXPECT_EQ(session.StopRules().WatchTargets().size(), 0u);
        ++safeReads;
      }
    };
    TBackground firstReader(reader);
    TBackground secondReader(reader);
    // A reader that will not wait, and a command that cannot run now.
    TBackground impatient([&] {
      while (!started) std::this_thread::yield();
      while (!done) {
        if (!TCommandGate::TRead(gate, TReadMode::Refuse).Admitted()) ++refusals;
        TCommandGate::TCommand watch(gate, "watch");
        if (watch.Admitted()) {
          std::string error;
          EXPECT_GE(session.StopRules().AddWatch({"VI02", ""}, error), 0) << error;
          session.StopRules().ClearWatches();
        } else {
          ++refusedCommands;
        }
        std::this_thread::yield();
      }
    });
  }
  EXPECT_EQ(outcome, TRunOutcome::End);
  EXPECT_GT(safeReads, 0);
  EXPECT_GT(refusals, 0);
  EXPECT_GT(refusedCommands, 0);
  // Once the run is over, a command goes through.
  TCommandGate::TCommand watch(gate, "watch");
  ASSERT_TRUE(watch.Admitted());
  std::string error;
  EXPECT_EQ(session.StopRules().AddWatch({"VI02", ""}, error), 0);
  EXPECT_EQ(machine->Regs[VISlot(2)].VISigned(), 3000);
}

}  // namespace
}  // namespace zarvik
