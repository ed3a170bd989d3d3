// Which line each held cycle waits for: the stall sources of a run, counted
// from the report stream by the same row rules as the profile, so that the
// cycles of a waiting line add up to the profile's held cycles of that line.
// A held try names its source on its event (the line whose write set the
// register's countdown, the line that started Q or P, or the line whose
// issue of the same instruction started the issue counter).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "debugger/event_listener.h"
#include "debugger/execution_history.h"

namespace zarvik {

// What a held cycle waited on.
enum class TWaitKind : uint8_t {
  Operand,  // a register's countdown (an operand not ready)
  Issue,    // the issue counter of the instruction
  P,        // P read before it is fixed
  Q,        // Q read before it is fixed
  Wait,     // a wait behaviour let the cycle pass
};
const char* WaitKindName(TWaitKind kind);  // "operand", "issue", "P", "Q", "wait"

struct TStallSource {
  int WaitingLine = 0;
  int ProducerLine = -1;  // -1: the run names none (a countdown from before the run)
  int Slot = -1;          // the register waited on; -1 for an issue counter
  TWaitKind Kind = TWaitKind::Operand;
  uint64_t Cycles = 0;
};

// The table of (waiting line, producer line, register, cause) -> cycles.
class TStallSources {
 public:
  void Add(int waitingLine, int producerLine, int slot, TWaitKind kind, uint64_t cycles = 1);
  void Clear() {
    cells_.clear();
    ++revision_;
  }
  // The rows by waiting line, then most cycles first.
  std::vector<TStallSource> Rows() const;
  // The rows of one waiting line, most cycles first.
  std::vector<TStallSource> RowsOf(int waitingLine) const;
  // Held cycles of a waiting line, summed over its sources.
  uint64_t HeldCycles(int waitingLine) const;
  bool Empty() const { return cells_.empty(); }
  uint64_t Revision() const { return revision_; }
  // waiting_line,producer_line,register,cause,cycles (an issue counter's
  // register is empty; an unknown producer is empty too).
  std::string Csv() const;

 private:
  using TKey = std::tuple<int, int, int, TWaitKind>;
  std::map<TKey, uint64_t> cells_;
  uint64_t revision_ = 0;
};

// A taken branch that went back: from line Branch to line Target <= Branch.
struct TBackEdge {
  int Branch = 0;
  int Target = 0;
  uint64_t Taken = 0;
};

// The stall sources and the backward branches straight from the report
// stream: the rows TProfileTracker counts, with the source of the cycle's
// held half (the upper half's when both are held, as the profile counts it).
class TStallSourceTracker : public TRowStream<TStallSourceTracker> {
 public:
  explicit TStallSourceTracker(TStallSources& sources) : sources_(sources) {}
  void TakeEvent(const TEvent& event);
  void Clear();
  std::vector<TBackEdge> BackEdges() const;

 private:
  friend class TRowStream<TStallSourceTracker>;
  struct THalfMark {
    TCellKind Kind = TCellKind::None;
    uint16_t Source = kNoSource;
  };
  struct TOpenRow {
    int32_t Line = 0;
    int64_t FirstCycle = 0;
    int64_t LastLower = -1;
    int64_t Cycle = -1;
    THalfMark Upper;
    THalfMark Lower;
    uint16_t WaitSource = kNoSource;  // the source of the row's last waited cycle
  };
  void Flush(const TOpenRow& row);
  void Mark(TOpenRow& row, int64_t cycle, THalfMark mark, bool lower);
  void OpenRow(const TEvent& report, std::size_t depth, uint64_t serial);
  void CloseRow(std::size_t depth);
  void MarkUpper(std::size_t depth, int64_t cycle, TCell cell);
  void MarkLower(std::size_t depth, int64_t cycle, TCell cell);

  TStallSources& sources_;
  std::vector<TOpenRow> open_;
  uint16_t source_ = kNoSource;  // of the event being taken
  int pendingBranch_ = -1;       // a taken branch whose target is the next row at depth 0
  std::map<std::pair<int, int>, uint64_t> backEdges_;
};

// The tracker as a listener of a session (the runner's --stall-sources and
// --bottlenecks, the Python module).
class TStallSourceListener : public TEventListener {
 public:
  TStallSourceListener() : tracker_(sources_) {}
  void OnEvent(const TEvent& event) override { tracker_.TakeEvent(event); }
  void OnStepEnd() override { tracker_.EndStep(); }
  void OnProgramReset() override {
    tracker_.EndStep();
    tracker_.Clear();
  }
  const TStallSources& Sources() const { return sources_; }
  std::vector<TBackEdge> BackEdges() const { return tracker_.BackEdges(); }

 private:
  TStallSources sources_;
  TStallSourceTracker tracker_;
};

}  // namespace zarvik
