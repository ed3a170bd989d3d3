#include "tuning/scheduler.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string_view>
#include <tuple>

#include "asm/assembler.h"
#include "core/event.h"
#include "core/memory_image.h"
#include "core/run_error.h"
#include "engine/engine.h"
#include "present/source_lines.h"
#include "tuning/line_effects.h"

namespace zarvik {
namespace {

constexpr uint64_t kStepsPerPiece = 1 << 16;
// The proving runs reseed R from a fixed clock, so that both see the same
// random numbers.
uint32_t FixedSeed() { return 0x2545F491u; }

// The text split into lines, each with its own line end.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

// Estimated cycles of a block's lines in `order`, every register ready at
// the block's start: a line ends in the first cycle in which all it reads
// is ready and its instructions' issue counters allow it.
class TTimingEstimate {
 public:
  explicit TTimingEstimate(const std::vector<TLineEffects>& effects) : effects_(effects) {}
  void Reset() {
    cycle_ = 0;
    std::fill(std::begin(readyAt_), std::end(readyAt_), 0);
    std::fill(std::begin(issueAt_), std::end(issueAt_), 0);
  }
  // The cycle in which `line` would end if it began now.
  int64_t EndIfNext(int line) const {
    const TLineEffects& e = effects_[static_cast<std::size_t>(line)];
    int64_t end = cycle_;
    for (int slot = 0; slot < kRegisterCount; ++slot) {
      if (e.Reads.test(static_cast<std::size_t>(slot))) end = std::max(end, readyAt_[slot]);
    }
    for (int unit = 0; unit < 2; ++unit) {
      if (e.GateDef[unit] < 0) continue;
      end = std::max(end, issueAt_[e.GateDef[unit]]);
    }
    return end;
  }
  void Place(int line) {
    const TLineEffects& e = effects_[static_cast<std::size_t>(line)];
    const int64_t end = EndIfNext(line);
    for (int slot = 0; slot < kRegisterCount; ++slot) {
      if (e.Writes.test(static_cast<std::size_t>(slot))) readyAt_[slot] = end + e.Latency[slot];
    }
    for (int unit = 0; unit < 2; ++unit) {
      if (e.GateDef[unit] >= 0) issueAt_[e.GateDef[unit]] = end + e.Throughput[unit];
    }
    cycle_ = end + 1;
  }
  int64_t Cycles() const { return cycle_; }

 private:
  const std::vector<TLineEffects>& effects_;
  int64_t cycle_ = 0;
  int64_t readyAt_[kRegisterCount] = {};
  int64_t issueAt_[kMaxInstrDefs] = {};
};

// One straight-line block: its lines (program line numbers, in order), the
// lines each must follow, and the length of the longest chain of waits from
// each to the block's end.
struct TBlock {
  std::vector<int> Lines;
  std::vector<std::vector<int>> Before;  // by index into Lines
  std::vector<int64_t> Height;
};

TBlock MakeBlock(const std::vector<TLineEffects>& effects, int first, int last) {
  TBlock block;
  for (int line = first; line <= last; ++line) block.Lines.push_back(line);
  const std::size_t n = block.Lines.size();
  block.Before.resize(n);
  block.Height.assign(n, 1);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (DependsOn(effects[static_cast<std::size_t>(block.Lines[j])],
                    effects[static_cast<std::size_t>(block.Lines[i])])) {
        block.Before[j].push_back(static_cast<int>(i));
      }
    }
  }
  for (std::size_t j = n; j-- > 0;) {
    const TLineEffects& later = effects[static_cast<std::size_t>(block.Lines[j])];
    for (int i : block.Before[j]) {
      const TLineEffects& earlier =
          effects[static_cast<std::size_t>(block.Lines[static_cast<std::size_t>(i)])];
      int64_t wait = 1;
      for (int slot = 0; slot < kRegisterCount; ++slot) {
        if (earlier.Writes.test(static_cast<std::size_t>(slot)) &&
            later.Reads.test(static_cast<std::size_t>(slot)))
          wait = std::max<int64_t>(wait, earlier.Latency[slot]);
      }
      block.Height[static_cast<std::size_t>(i)] =
          std::max(block.Height[static_cast<std::size_t>(i)], wait + block.Height[j]);
    }
  }
  return block;
}

// List scheduling: at each place, among the lines whose predecessors are
// placed, the one that ends soonest (or, with `heightFirst`, the one that
// heads the longest chain among those that wait least), then the one that
// heads the longest chain, then the earliest.
std::vector<int> ListSchedule(const TBlock& block, TTimingEstimate& estimate, bool heightFirst) {
  const std::size_t n = block.Lines.size();
  std::vector<int> waiting(n, 0);
  std::vector<std::vector<int>> after(n);
  for (std::size_t j = 0; j < n; ++j) {
    waiting[j] = static_cast<int>(block.Before[j].size());
    for (int i : block.Before[j]) after[static_cast<std::size_t>(i)].push_back(static_cast<int>(j));
  }
  std::vector<int> ready;
  for (std::size_t j = 0; j < n; ++j)
    if (waiting[j] == 0) ready.push_back(static_cast<int>(j));
  estimate.Reset();
  std::vector<int> order;
  order.reserve(n);
  // The smaller key is placed first.
  auto key = [&](int j) {
    const int64_t end = estimate.EndIfNext(block.Lines[static_cast<std::size_t>(j)]);
    const int64_t height = block.Height[static_cast<std::size_t>(j)];
    const int64_t waits = heightFirst && end > estimate.Cycles() ? 1 : 0;
    return heightFirst ? std::tuple(waits, -height, end, j) : std::tuple(int64_t{0}, end, -height, j);
  };
  while (!ready.empty()) {
    std::size_t best = 0;
    auto bestKey = key(ready[0]);
    for (std::size_t k = 1; k < ready.size(); ++k) {
      const auto candidate = key(ready[k]);
      if (candidate < bestKey) {
        best = k;
        bestKey = candidate;
      }
    }
    const int chosen = ready[best];
    ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(best));
    order.push_back(block.Lines[static_cast<std::size_t>(chosen)]);
    estimate.Place(block.Lines[static_cast<std::size_t>(chosen)]);
    for (int j : after[static_cast<std::size_t>(chosen)]) {
      if (--waiting[static_cast<std::size_t>(j)] == 0) ready.push_back(j);
    }
  }
  return order;
}

// The blocks of the program: runs of lines that no label starts, with no
// branch, delay slot or marked line (the end) among them.
std::vector<std::pair<int, int>> FindBlocks(const TMachine& machine,
                                            const std::vector<TLineEffects>& effects) {
  std::vector<bool> labelled(static_cast<std::size_t>(machine.LineCount), false);
  for (int k = 0; k < machine.LabelCount; ++k) {
    const int line = machine.Labels[k].Line;
    if (line >= 0 && line < machine.LineCount) labelled[static_cast<std::size_t>(line)] = true;
  }
  std::vector<std::pair<int, int>> blocks;
  int first = -1;
  bool ended = false;  // past the end marker nothing moves
  for (int line = 0; line < machine.LineCount; ++line) {
    const auto i = static_cast<std::size_t>(line);
    const bool pinned =
        ended || machine.Lines[i].Marker != 0 || effects[i].Branch || (line > 0 && effects[i - 1].Branch);
    if (machine.Lines[i].Marker == 'E') ended = true;
    if (pinned || labelled[i]) {
      if (first >= 0 && line - 1 > first) blocks.emplace_back(first, line - 1);
      first = pinned ? -1 : line;
      continue;
    }
    if (first < 0) first = line;
  }
  if (first >= 0 && machine.LineCount - 1 > first) blocks.emplace_back(first, machine.LineCount - 1);
  return blocks;
}

// The source as text lines, and the text with its program lines in a new
// order: each program line's text goes to the text line of its new place,
// every other text line (labels, comments, blank lines) stays.
struct TSourceText {
  std::vector<std::string_view> Lines;
  TSourceLineMap Map;

  std::string Reordered(const std::vector<int>& order) const {
    std::vector<std::string> lines(Lines.begin(), Lines.end());
    for (std::size_t place = 0; place < order.size(); ++place) {
      const auto from = static_cast<std::size_t>(order[place]);
      if (from == place) continue;
      const auto to = static_cast<std::size_t>(Map.TextLineOfProgramLine[place]);
      std::string line(Lines[static_cast<std::size_t>(Map.TextLineOfProgramLine[from])]);
      // Each line keeps the line end of the place it goes to.
      const bool placeEnds = !Lines[to].empty() && Lines[to].back() == '\n';
      const bool lineEnds = !line.empty() && line.back() == '\n';
      if (lineEnds && !placeEnds) line.pop_back();
      if (!lineEnds && placeEnds) line += '\n';
      lines[to] = std::move(line);
    }
    std::string out;
    for (const std::string& line : lines) out += line;
    return out;
  }
};

// The lines around a block that its estimate begins and ends with: what
// is still in flight when it begins, and what waits for it after.
constexpr int kContextLines = 4;

int64_t EstimateInContext(TTimingEstimate& estimate, const std::vector<int>& order, int first, int last,
                          int lineCount) {
  estimate.Reset();
  for (int line = std::max(0, first - kContextLines); line < first; ++line) estimate.Place(line);
  for (int line : order) estimate.Place(line);
  for (int line = last + 1; line < std::min(lineCount, last + 1 + kContextLines); ++line)
    estimate.Place(line);
  return estimate.Cycles();
}

// The order of the block's lines that the estimate finds fastest: the
// block as it is, or one of the list schedules.
std::vector<int> BestBlockOrder(const TMachine& machine, const std::vector<TLineEffects>& effects,
                                TTimingEstimate& estimate, int first, int last) {
  const TBlock block = MakeBlock(effects, first, last);
  std::vector<int> best = block.Lines;
  int64_t bestCycles = EstimateInContext(estimate, best, first, last, machine.LineCount);
  for (bool heightFirst : {false, true}) {
    std::vector<int> candidate = ListSchedule(block, estimate, heightFirst);
    const int64_t cycles = EstimateInContext(estimate, candidate, first, last, machine.LineCount);
    if (cycles < bestCycles) {
      bestCycles = cycles;
      best = std::move(candidate);
    }
  }
  return best;
}

std::string LaneText(const TRegister& reg, int lane) { return fmt::format("0x{:08X}", reg.Lane(lane)); }

// The machines of a schedule, kept for the next one on the same thread: a
// machine is large, and a fresh one costs more than the runs it is for.
TMachine& PooledMachine(std::size_t which) {
  thread_local std::unique_ptr<TMachine> machines[5];
  if (!machines[which]) machines[which] = std::make_unique<TMachine>();
  return *machines[which];
}

}  // namespace

TMachine& ScratchMachine() { return PooledMachine(4); }

bool RunSource(const std::string& source, const TInstrDefs& defs, const TScheduleOptions& options,
               TMachine& machine, TRunState& state, std::string& loadMessage) {
  // A reset keeps countdowns, stamps and R: each run starts from a new machine.
  thread_local const std::unique_ptr<const TMachine> fresh = std::make_unique<const TMachine>();
  machine = *fresh;
  ResetMachine(machine);
  machine.InstrDefs = defs;
  machine.InstrDefs.ClearIssueCounters();
  char message[kMessageSize] = {};
  if (LoadSourceFromText(machine, source.data(), source.size(), message) != 1) {
    loadMessage = message[0] != '\0' ? message : "the program does not load";
    return false;
  }
  if (!options.MemoryImage.empty()) {
    std::vector<TMemoryImageEntry> entries;
    if (!ParseMemoryImage(options.MemoryImage, entries, loadMessage)) return false;
    for (const TMemoryImageEntry& entry : entries) machine.DataMemory[entry.Address] = entry.Value;
  }
  TEngineContext engine;
  engine.SeedClock = &FixedSeed;
  state = TRunState{};
  uint64_t steps = 0;
  try {
    while (steps < options.MaxSteps) {
      const uint64_t before = steps;
      const auto startCycle = static_cast<uint32_t>(machine.CycleCount);
      RunSteps(machine, engine, std::min(options.MaxSteps, steps + kStepsPerPiece), steps);
      state.Cycles += static_cast<uint32_t>(machine.CycleCount) - startCycle;
      if (steps - before < kStepsPerPiece && steps < options.MaxSteps) break;
    }
  } catch (const TRunError& error) {
    state.Error = error.what();
    return true;
  }
  const uint16_t here = machine.CurrentLine;
  state.Ended = here >= machine.LineCount || machine.Lines[here].Marker == 'E';
  return true;
}

std::string CompareFinalStates(const TMachine& before, const TMachine& after) {
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    for (int lane = 0; lane < 4; ++lane) {
      if (before.Regs[slot].Lane(lane) == after.Regs[slot].Lane(lane)) continue;
      return fmt::format("{}.{}: {} against {}", SlotName(slot), "xyzw"[lane],
                         LaneText(after.Regs[slot], lane), LaneText(before.Regs[slot], lane));
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (before.ClipFlags[k] != after.ClipFlags[k]) return fmt::format("the clip flags differ (word {})", k);
    if (before.MacFlags[k] != after.MacFlags[k]) return "the MAC flags differ";
  }
  if (before.StatusFlags != after.StatusFlags) return "the status flags differ";
  for (int address = 0; address < kMemoryQuadwords; ++address) {
    for (int word = 0; word < 4; ++word) {
      if (before.DataMemory[address].Words[word] == after.DataMemory[address].Words[word]) continue;
      return fmt::format("memory {}.{}: 0x{:08X} against 0x{:08X}", address, "xyzw"[word],
                         after.DataMemory[address].Words[word], before.DataMemory[address].Words[word]);
    }
  }
  return {};
}

TScheduleResult ScheduleSource(const std::string& source, const TInstrDefs& defs,
                               const TScheduleOptions& options) {
  TScheduleResult result;
  result.Source = source;
  TMachine* original = &PooledMachine(0);
  TRunState before;
  std::string message;
  if (!RunSource(source, defs, options, *original, before, message)) {
    result.Problem = message;
    return result;
  }
  if (!before.Error.empty()) {
    result.Problem = "the program stops with an error: " + before.Error;
    return result;
  }
  if (!before.Ended) {
    result.Problem = fmt::format("the program does not reach its end within {} steps", options.MaxSteps);
    return result;
  }
  result.CyclesBefore = result.CyclesAfter = before.Cycles;

  // The program store as loaded, for its lines' effects and its blocks.
  TMachine* loaded = &PooledMachine(1);
  TRunState unused;
  RunSource(source, defs, TScheduleOptions{0, {}}, *loaded, unused, message);
  const TSourceLineMap map = MapSourceLines(source);
  if (static_cast<int>(map.TextLineOfProgramLine.size()) != loaded->LineCount) {
    result.Problem = "the source's lines do not map one to one onto the program's";
    return result;
  }
  for (int line = 1; line < loaded->LineCount; ++line) {
    if (map.TextLineOfProgramLine[static_cast<std::size_t>(line)] ==
        map.TextLineOfProgramLine[static_cast<std::size_t>(line - 1)]) {
      result.Problem = "a text line holds more than one program line (a line over 249 characters)";
      return result;
    }
  }

  const std::vector<TLineEffects> effects = ProbeLineEffects(*loaded);
  const TSourceText text{SplitLines(source), map};
  TTimingEstimate estimate(effects);
  std::vector<int> order(static_cast<std::size_t>(loaded->LineCount));
  std::iota(order.begin(), order.end(), 0);
  const std::vector<std::pair<int, int>> blocks = FindBlocks(*loaded, effects);
  bool proposed = false;
  // Each block's best order by the estimate, kept when a run of the whole
  // program with it is faster and ends in the same state.
  uint64_t cycles = before.Cycles;
  TMachine* trial = &PooledMachine(2);
  for (const auto& [first, last] : blocks) {
    std::vector<int> best = BestBlockOrder(*loaded, effects, estimate, first, last);
    if (std::equal(best.begin(), best.end(), order.begin() + first)) continue;
    proposed = true;
    std::vector<int> candidate = order;
    std::copy(best.begin(), best.end(), candidate.begin() + first);
    TRunState state;
    if (!RunSource(text.Reordered(candidate), defs, options, *trial, state, message) ||
        !state.Error.empty() || !state.Ended) {
      continue;
    }
    if (state.Cycles < cycles && CompareFinalStates(*original, *trial).empty()) {
      cycles = state.Cycles;
      order = std::move(candidate);
    }
  }
  std::vector<TMovedLine> moved;
  for (int place = 0; place < loaded->LineCount; ++place) {
    if (order[static_cast<std::size_t>(place)] != place)
      moved.push_back({order[static_cast<std::size_t>(place)], place});
  }
  if (moved.empty()) {
    result.Note = proposed ? "no order of the lines in a block that was tried saves a cycle"
                           : "no order of the lines in a block is expected to save a cycle";
    return result;
  }
  // The proof of the result as written.
  const std::string scheduled = text.Reordered(order);
  TMachine* after = &PooledMachine(3);
  TRunState state;
  if (!RunSource(scheduled, defs, options, *after, state, message)) {
    result.Problem = "the reordered program does not load: " + message;
    return result;
  }
  if (!state.Error.empty() || !state.Ended) {
    result.Problem = "the reordered program does not run to its end" +
                     (state.Error.empty() ? std::string() : ": " + state.Error);
    return result;
  }
  if (const std::string difference = CompareFinalStates(*original, *after); !difference.empty()) {
    result.Problem = "the proof failed, the final states differ: " + difference;
    return result;
  }
  result.Changed = true;
  result.Source = scheduled;
  result.CyclesAfter = state.Cycles;
  result.Moved = std::move(moved);
  return result;
}

std::string ScheduleReport(const TScheduleResult& result) {
  std::string out;
  if (!result.Problem.empty()) return "the program is left as it was: " + result.Problem + "\n";
  if (!result.Changed) {
    return fmt::format("the program is left as it was: {}; {} cycles\n", result.Note, result.CyclesBefore);
  }
  const uint64_t saved = result.CyclesBefore - result.CyclesAfter;
  out +=
      fmt::format("cycles: {} before, {} after ({} saved, {:.1f}%), proven: the final states are the same\n",
                  result.CyclesBefore, result.CyclesAfter, saved,
                  100.0 * static_cast<double>(saved) / static_cast<double>(result.CyclesBefore));
  out += fmt::format("lines moved ({}):", result.Moved.size());
  for (const TMovedLine& line : result.Moved) out += fmt::format(" {}\u2192{}", line.From, line.To);
  out += "\n";
  return out;
}

}  // namespace zarvik
