// What makes a run stop besides a plain breakpoint: a breakpoint's
// condition, hit condition and log message, and watchpoints on a register, a
// lane or a memory quadword. The session applies them for every front end.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/problem.h"
#include "debugger/expression.h"

namespace zarvik {

struct TLineRuleSpec {
  std::string Condition;     // expression; empty: always
  std::string HitCondition;  // "N" or ">= N" (from the Nth arrival on), "== N", "> N", "< N", "<= N", "% N"
  std::string LogMessage;    // non-empty: a logpoint; "{expression}" parts are replaced by their values
};

struct TWatchSpec {
  std::string Target;     // "VF02.x", "VI01", "mem[12]", "mem[12].y"
  std::string Condition;  // expression checked after the writing step; empty: always
};

// Why a run stopped at a line, as the rules saw it. Problem: the condition
// cannot be evaluated (Problem() says why); the run stops there.
enum class TLineDecision { Stop, GoOn, Problem };

class TStopRules {
 public:
  // False with `error` (naming the part and position) when a part does not
  // parse; the line's earlier rule then stays.
  bool SetLineRule(int line, const TLineRuleSpec& spec, std::string& error);
  void ClearLineRule(int line) { lines_.erase(line); }
  void ClearLineRules() { lines_.clear(); }
  bool HasLineRule(int line) const { return lines_.count(line) != 0; }
  // How often a forward run arrived at breakpoint `line` since the hits were reset.
  int64_t Hits(int line) const {
    const auto found = lines_.find(line);
    return found == lines_.end() ? 0 : found->second.Hits;
  }
  // Puts back a count taken by Hits (a copy of a session's state); a line
  // without a rule has none.
  void SetHits(int line, int64_t hits) {
    const auto found = lines_.find(line);
    if (found != lines_.end()) found->second.Hits = hits;
  }
  // The same for watchpoint `index` (in the order they were added).
  int64_t WatchHits(std::size_t index) const { return index < watches_.size() ? watches_[index].Hits : 0; }
  void SetWatchHits(std::size_t index, int64_t hits) {
    if (index < watches_.size()) watches_[index].Hits = hits;
  }
  // The rule as it was set (empty parts when the line has none).
  TLineRuleSpec LineRuleSpec(int line) const;

  // A watchpoint; returns its index, or -1 with `error`. `hitCondition` is
  // read as a breakpoint's and counts the writes whose condition holds.
  int AddWatch(const TWatchSpec& spec, std::string& error, const std::string& hitCondition = {});
  void ClearWatches() { watches_.clear(); }
  bool HasWatches() const { return !watches_.empty(); }
  const std::vector<TWatchTarget> WatchTargets() const;

  // A forward run arrived at breakpoint `line`: counts the arrival, and for
  // a logpoint whose condition holds fills `logText`. Stop or go on.
  TLineDecision OnArrive(const TMachine& machine, int line, std::string& logText);
  // The same without counting or logging, for a search back through the
  // run: whether the line's condition holds (a logpoint never stops).
  bool StopsAt(const TMachine& machine, int line) const;
  // Hit counts start again (a new run of the program).
  void ResetHits();

  // Around a step: which watchpoint the step set off, or -1.
  void BeforeStep(const TMachine& machine);
  int AfterStep(const TMachine& machine) const;
  // The same for a step forward: counts the write for every watchpoint the
  // step set off, and returns the first whose hit condition holds. A search
  // back through the run uses AfterStep, which counts nothing.
  int CountAfterStep(const TMachine& machine);
  // Why the last OnArrive, StopsAt, AfterStep or CountAfterStep met a
  // condition that cannot be evaluated (a division by zero, an address out
  // of range): Kind Expression, Expression the condition's text, Column the
  // position in it, Cause the reason. Empty when every condition evaluated;
  // each of those calls starts it again. A failing condition counts as true
  // (the user sees the place), and the caller says why it stopped.
  const TProblem& Problem() const { return problem_; }

 private:
  struct THitCondition {
    enum class TOp { Always, AtLeast, Equal, Greater, Less, AtMost, Every };
    TOp Op = TOp::Always;
    int64_t Count = 0;
    bool Holds(int64_t hits) const;
  };
  struct TLogPart {
    std::string Text;
    TExpression Value;  // used when Text is empty
  };
  struct TLineRule {
    TLineRuleSpec Spec;
    TExpression Condition;
    THitCondition Hit;
    std::vector<TLogPart> Log;
    bool IsLogpoint = false;
    int64_t Hits = 0;
  };
  struct TWatch {
    TWatchTarget Target;
    TExpression Condition;
    THitCondition Hit;
    int64_t Hits = 0;
    // Taken before each step.
    uint32_t Lanes[4] = {};
    int64_t ReadyTick = 0;
    int32_t LastWrite = 0;
  };

  bool ConditionHolds(const TExpression& condition, const TMachine& machine) const;
  static bool ParseHitCondition(const std::string& text, THitCondition& hit, std::string& error);
  static bool ParseLogMessage(const std::string& text, std::vector<TLogPart>& parts, std::string& error);
  std::string LogText(const TLineRule& rule, const TMachine& machine) const;
  static void Take(TWatch& watch, const TMachine& machine);
  static bool Written(const TWatch& watch, const TMachine& machine);

  std::map<int, TLineRule> lines_;
  std::vector<TWatch> watches_;
  mutable TProblem problem_;
};

}  // namespace zarvik
