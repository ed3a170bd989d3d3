/*
 * Decides whether a run stops, both when it arrives at a line and after a step has written
 * something. Texts are parsed once into rules, kept by line number, and into watches, known by
 * their index. An arrival passes the condition, then the hit count, then the log message. A watch
 * compares the machine with a copy taken before the step, so BeforeStep has to run ahead of
 * AfterStep or CountAfterStep. The deciding calls share problem_: each clears it first, and
 * ConditionHolds fills it when an expression fails.
 */
#include "debugger/stop_rules.h"

#include <charconv>

namespace zarvik {

namespace {

// The result points into the caller's text, which must outlive it. Only spaces and tabs are cut.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// `hits` already includes the current arrival or write, so the first one is tested as 1.
bool TStopRules::THitCondition::Holds(int64_t hits) const {
  switch (Op) {
    case TOp::Always: return true;
    case TOp::AtLeast: return hits >= Count;
    case TOp::Equal: return hits == Count;
    case TOp::Greater: return hits > Count;
    case TOp::Less: return hits < Count;
    case TOp::AtMost: return hits <= Count;
    // The test of Count comes first because "% 0" parses, and a remainder by zero is undefined;
    // such a rule never holds. "% 3" holds at 3, 6, 9.
    case TOp::Every: return Count > 0 && hits % Count == 0;
  }
  return true;
}

bool TStopRules::ParseHitCondition(const std::string& text, THitCondition& hit, std::string& error) {
  std::string_view rest = Trim(text);
  // Blank text leaves this default, Always. On failure `hit` may be half filled, so callers pass
  // one inside a local rule they then drop.
  hit = THitCondition{};
  if (rest.empty()) return true;
  using TOp = THitCondition::TOp;
  // Two-character spellings stand before their one-character beginnings: were ">" tried first, ">=
  // 5" would leave "= 5", which is no number.
  static const std::pair<std::string_view, TOp> kOps[] = {{">=", TOp::AtLeast}, {"<=", TOp::AtMost},
                                                          {"==", TOp::Equal},   {">", TOp::Greater},
                                                          {"<", TOp::Less},     {"%", TOp::Every}};
  // Stays when no operator matches, so a bare "5" holds from the fifth hit on.
  hit.Op = TOp::AtLeast;
  for (const auto& [spelling, op] : kOps) {
    if (rest.substr(0, spelling.size()) == spelling) {
      hit.Op = op;
      rest = Trim(rest.substr(spelling.size()));
      break;
    }
  }
  const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), hit.Count);
  // from_chars stops at the first character it cannot use and reports overflow in ec. Comparing
  // ptr with the end rejects "5x", and the sign test rejects "-1".
  if (rest.empty() || result.ec != std::errc() || result.ptr != rest.data() + rest.size() || hit.Count < 0) {
    error = "hit condition \"" + text + "\": a count expected, as in \"5\", \">= 5\" or \"% 2\"";
    return false;
  }
  return true;
}

// "x is {VF02.x}" becomes the text "x is " and the expression VF02.x; "{{"
// and "}}" stand for braces.
bool TStopRules::ParseLogMessage(const std::string& text, std::vector<TLogPart>& parts, std::string& error) {
  parts.clear();
  std::string literal;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Doubled braces are tested before single ones, so "{{x}}" yields the text "{x}" and no
    // expression.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      literal += c;
      ++i;
      continue;
    }
    if (c == '}') {
      error = "log message: unmatched '}' at column " + std::to_string(i + 1);
      return false;
    }
    if (c != '{') {
      literal += c;
      continue;
    }
    // The first '}' ends the expression, even if another follows: in "{a}}" the last brace is
    // reported as unmatched at column 4.
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string::npos) {
      error = "log message: '{' at column " + std::to_string(i + 1) + " is not closed";
      return false;
    }
    // Text collected so far goes in ahead of the expression to keep the message's order. The clear
    // afterwards is needed because a moved-from string has unspecified content.
    if (!literal.empty()) parts.push_back({std::move(literal), {}});
    literal.clear();
    TLogPart part;
    TExpressionError parseError;
    if (!part.Value.Parse(text.substr(i + 1, close - i - 1), parseError)) {
      // The brace at index i is column i + 1, so the expression starts at column i + 2. With the
      // brace at index 2 and Position 0 the error names column 4.
      error =
          "log message: column " + std::to_string(i + 2 + parseError.Position) + ": " + parseError.Message;
      return false;
    }
    parts.push_back(std::move(part));
    i = close;
  }
  if (!literal.empty()) parts.push_back({std::move(literal), {}});
  return true;
}

// Everything is parsed into a local rule and stored only at the end. The new rule replaces the old
// one whole, so its hits start at 0.
bool TStopRules::SetLineRule(int line, const TLineRuleSpec& spec, std::string& error) {
  TLineRule rule;
  if (!Trim(spec.Condition).empty()) {
    TExpressionError parseError;
    if (!rule.Condition.Parse(spec.Condition, parseError)) {
      error = "condition \"" + spec.Condition + "\": " + parseError.Text();
      return false;
    }
  }
  if (!ParseHitCondition(spec.HitCondition, rule.Hit, error)) return false;
  // The message is not trimmed: a single space already makes a logpoint.
  rule.IsLogpoint = !spec.LogMessage.empty();
  if (rule.IsLogpoint && !ParseLogMessage(spec.LogMessage, rule.Log, error)) return false;
  rule.Spec = spec;
  lines_[line] = std::move(rule);
  return true;
}

TLineRuleSpec TStopRules::LineRuleSpec(int line) const {
  const auto found = lines_.find(line);
  return found == lines_.end() ? TLineRuleSpec{} : found->second.Spec;
}

// The index stays valid until ClearWatches, since watches are only appended.
int TStopRules::AddWatch(const TWatchSpec& spec, std::string& error, const std::string& hitCondition) {
  TWatch watch;
  TExpressionError parseError;
  if (!ParseWatchTarget(spec.Target, watch.Target, parseError)) {
    error = "watch \"" + spec.Target + "\": " + parseError.Text();
    return -1;
  }
  if (!Trim(spec.Condition).empty() && !watch.Condition.Parse(spec.Condition, parseError)) {
    error = "condition \"" + spec.Condition + "\": " + parseError.Text();
    return -1;
  }
  if (!ParseHitCondition(hitCondition, watch.Hit, error)) return -1;
  watches_.push_back(std::move(watch));
  return static_cast<int>(watches_.size()) - 1;
}

const std::vector<TWatchTarget> TStopRules::WatchTargets() const {
  std::vector<TWatchTarget> targets;
  for (const TWatch& watch : watches_) targets.push_back(watch.Target);
  return targets;
}

// A condition that cannot be evaluated (a division by zero, an address out
// of range) stops: the user sees the place and the problem.
bool TStopRules::ConditionHolds(const TExpression& condition, const TMachine& machine) const {
  if (condition.Empty()) return true;
  TValue value;
  TExpressionError error;
  if (condition.Evaluate(machine, value, error)) return value.IsTrue();
  // Keeps the first problem since the caller's reset. Position counts from 0, Column from 1.
  if (problem_.Empty()) {
    problem_.Kind = TProblemKind::Expression;
    problem_.Expression = condition.Source();
    problem_.Column = static_cast<int>(error.Position) + 1;
    problem_.Cause = error.Message;
  }
  return true;
}

std::string TStopRules::LogText(const TLineRule& rule, const TMachine& machine) const {
  std::string text;
  for (const TLogPart& part : rule.Log) {
    if (part.Value.Empty()) {
      text += part.Text;
      continue;
    }
    TValue value;
    TExpressionError error;
    // A failing part shows its error in angle brackets and leaves problem_ alone, so it does not
    // stop the run.
    text += part.Value.Evaluate(machine, value, error) ? value.Text() : "<" + error.Message + ">";
  }
  return text;
}

TLineDecision TStopRules::OnArrive(const TMachine& machine, int line, std::string& logText) {
  logText.clear();
  problem_ = {};
  const auto found = lines_.find(line);
  if (found == lines_.end()) return TLineDecision::Stop;
  TLineRule& rule = found->second;
  if (!ConditionHolds(rule.Condition, machine)) return TLineDecision::GoOn;
  // ConditionHolds returns true on failure too, so this check must follow it and precede the
  // count. Even a logpoint stops here.
  if (!problem_.Empty()) return TLineDecision::Problem;
  // Counted before the test: with "== 2" the first arrival goes on and the second stops.
  ++rule.Hits;
  if (!rule.Hit.Holds(rule.Hits)) return TLineDecision::GoOn;
  if (!rule.IsLogpoint) return TLineDecision::Stop;
  logText = LogText(rule, machine);
  return TLineDecision::GoOn;
}

// The hit condition plays no part here. A logpoint returns false before its condition is
// evaluated.
bool TStopRules::StopsAt(const TMachine& machine, int line) const {
  problem_ = {};
  const auto found = lines_.find(line);
  if (found == lines_.end()) return true;
  return !found->second.IsLogpoint && ConditionHolds(found->second.Condition, machine);
}

void TStopRules::ResetHits() {
  for (auto& [line, rule] : lines_) rule.Hits = 0;
  for (TWatch& watch : watches_) watch.Hits = 0;
}

// All four lanes are copied even for a one-lane target; Written picks the one it needs.
void TStopRules::Take(TWatch& watch, const TMachine& machine) {
  const TWatchTarget& target = watch.Target;
  if (target.Kind == TWatchTarget::TKind::Memory) {
    for (int lane = 0; lane < 4; ++lane) watch.Lanes[lane] = machine.DataMemory[target.Address].Words[lane];
    return;
  }
  const TRegister& reg = machine.Regs[target.Slot];
  for (int lane = 0; lane < 4; ++lane) watch.Lanes[lane] = reg.Lane(lane);
  watch.ReadyTick = reg.ReadyTick;
  watch.LastWrite = reg.LastWrite;
}

// A whole register counts as written when its value, countdown or writer
// changed; a lane or a memory word when its value changed.
bool TStopRules::Written(const TWatch& watch, const TMachine& machine) {
  const TWatchTarget& target = watch.Target;
  const auto laneChanged = [&watch](int lane, uint32_t now) { return watch.Lanes[lane] != now; };
  if (target.Kind == TWatchTarget::TKind::Memory) {
    const TQuadword& word = machine.DataMemory[target.Address];
    // A negative Lane means the whole quadword or register.
    if (target.Lane >= 0) return laneChanged(target.Lane, word.Words[target.Lane]);
    for (int lane = 0; lane < 4; ++lane) {
      if (laneChanged(lane, word.Words[lane])) return true;
    }
    return false;
  }
  const TRegister& reg = machine.Regs[target.Slot];
  if (target.Lane >= 0) return laneChanged(target.Lane, reg.Lane(target.Lane));
  for (int lane = 0; lane < 4; ++lane) {
    if (laneChanged(lane, reg.Lane(lane))) return true;
  }
  return reg.ReadyTick != watch.ReadyTick || reg.LastWrite != watch.LastWrite;
}

// Needed before each step, or the comparison would span several steps.
void TStopRules::BeforeStep(const TMachine& machine) {
  for (TWatch& watch : watches_) Take(watch, machine);
}

int TStopRules::AfterStep(const TMachine& machine) const {
  problem_ = {};
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    // Written comes first, so conditions of untouched watches are not evaluated and cannot raise a
    // problem.
    if (Written(watches_[i], machine) && ConditionHolds(watches_[i].Condition, machine))
      return static_cast<int>(i);
  }
  return -1;
}

int TStopRules::CountAfterStep(const TMachine& machine) {
  problem_ = {};
  int hit = -1;
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    TWatch& watch = watches_[i];
    if (!Written(watch, machine) || !ConditionHolds(watch.Condition, machine)) continue;
    // A watch whose condition cannot be evaluated stops the run as it is,
    // counting nothing.
    if (!problem_.Empty()) return static_cast<int>(i);
    ++watch.Hits;
    // The loop goes on after a hit so that later watches are counted too. If watches 0 ("== 2")
    // and 1 (no hit condition) are both written for the first time, both count 1 and the result is
    // 1.
    if (hit < 0 && watch.Hit.Holds(watch.Hits)) hit = static_cast<int>(i);
  }
  return hit;
}

}  // namespace zarvik
