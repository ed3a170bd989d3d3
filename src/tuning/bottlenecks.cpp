/*
 * Finds the program's hot loops from its taken backward branches and explains what each one waits
 * for. For each loop the profile gives cycles and held cycles per iteration, and the stall sources
 * become a graph of waits from producing line to waiting line. A bounded search takes the heaviest
 * chain through that graph, and the text functions print it link by link. Reports come out
 * shortest loop first.
 */
#include "tuning/bottlenecks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace zarvik {
namespace {

struct TEdge {
  int From = 0;  // producer
  int To = 0;    // waiting line
  double Cycles = 0;
  // Slot and kind come from the biggest single wait, but its cycles end up as the total of the
  // pair.
  TChainLink Link;  // the biggest wait between the two, for the text
};

// The heaviest simple path through the loop's waits. Loops are short, but
// their waits may form cycles (a chain that crosses the back edge): a
// depth-first search with a bound on its work, best path kept.
class TChainSearch {
 public:
  // Nodes are line numbers less the first line, and both ends of an edge must lie within the loop,
  // as nothing checks them here. The search keeps pointers into the edge vector, which must stay
  // alive and unchanged while it is used. The path marks take their size from the adjacency list,
  // so that member has to be declared before them.
  TChainSearch(int first, int last, const std::vector<TEdge>& edges)
      : first_(first), out_(static_cast<std::size_t>(last - first + 1)), onPath_(out_.size(), false) {
    for (const TEdge& edge : edges) out_[static_cast<std::size_t>(edge.From - first)].push_back(&edge);
  }

  void Run() {
    for (std::size_t node = 0; node < out_.size(); ++node) {
      if (out_[node].empty()) continue;
      Visit(static_cast<int>(node), 0);
    }
  }
  int Start() const { return bestStart_; }
  const std::vector<const TEdge*>& Best() const { return best_; }
  double BestCycles() const { return bestCycles_; }

 private:
  // Counts visits over all starting lines together. Once it is spent, further visits return at
  // once and the best path found so far stands, which need not be the heaviest.
  static constexpr uint64_t kWorkBound = 200000;

  void Visit(int node, double cycles) {
    if (++work_ > kWorkBound) return;
    onPath_[static_cast<std::size_t>(node)] = true;
    if (path_.empty()) start_ = node;
    // The small margin keeps rounding noise from replacing a path, so of equally heavy chains the
    // first found stays. A bare start with 0 cycles never wins, which leaves the start at -1 when
    // no chain has weight.
    if (cycles > bestCycles_ + 1e-9) {
      bestCycles_ = cycles;
      best_ = path_;
      bestStart_ = start_ + first_;
    }
    for (const TEdge* edge : out_[static_cast<std::size_t>(node)]) {
      const int next = edge->To - first_;
      // A chain may come back to its first line (a wait carried round the
      // loop) and ends there.
      if (next == start_ && !path_.empty() && cycles + edge->Cycles > bestCycles_ + 1e-9) {
        path_.push_back(edge);
        bestCycles_ = cycles + edge->Cycles;
        best_ = path_;
        bestStart_ = start_ + first_;
        path_.pop_back();
      }
      // Keeps the path simple; without it a ring of waits would be walked again and again until
      // the work bound ran out.
      if (onPath_[static_cast<std::size_t>(next)]) continue;
      path_.push_back(edge);
      Visit(next, cycles + edge->Cycles);
      path_.pop_back();
    }
    onPath_[static_cast<std::size_t>(node)] = false;
  }

  int first_;
  std::vector<std::vector<const TEdge*>> out_;
  std::vector<bool> onPath_;
  std::vector<const TEdge*> path_;
  std::vector<const TEdge*> best_;
  int start_ = 0;
  int bestStart_ = -1;
  double bestCycles_ = 0;
  uint64_t work_ = 0;
};

// The waits between lines of the loop, per iteration, one edge a pair.
std::vector<TEdge> LoopEdges(const TLoopReport& loop, const TStallSources& sources) {
  // The map's key order makes the edge list, and so the choice among equal chains, the same on
  // each run.
  std::map<std::pair<int, int>, TEdge> edges;
  for (int line = loop.First; line <= loop.Last; ++line) {
    for (const TStallSource& row : sources.RowsOf(line)) {
      if (row.ProducerLine < loop.First || row.ProducerLine > loop.Last) continue;
      // The caller has already skipped loops with no iterations, so the divisor is not zero.
      const double cycles = static_cast<double>(row.Cycles) / static_cast<double>(loop.Iterations);
      TEdge& edge = edges[{row.ProducerLine, line}];
      edge.From = row.ProducerLine;
      edge.To = line;
      edge.Cycles += cycles;
      // During this pass the link's cycles hold the biggest wait so far. Waits of 3 and 1 cycles
      // on one pair keep the slot and kind of the first, and the loop below then sets the link to
      // 4.
      if (cycles > edge.Link.Cycles) edge.Link = {line, row.Slot, row.Kind, cycles};
    }
  }
  std::vector<TEdge> out;
  for (auto& [key, edge] : edges) {
    edge.Link.Cycles = edge.Cycles;
    out.push_back(edge);
  }
  return out;
}

void FindChain(TLoopReport& loop, const TStallSources& sources) {
  const std::vector<TEdge> edges = LoopEdges(loop, sources);
  if (edges.empty()) return;
  TChainSearch search(loop.First, loop.Last, edges);
  search.Run();
  loop.ChainStart = search.Start();
  loop.ChainCycles = search.BestCycles();
  // Links are copied into the report because the search points into the local edge vector, which
  // ends with this call.
  for (const TEdge* edge : search.Best()) loop.Chain.push_back(edge->Link);
}

std::string Figure(double value) { return fmt::format("{:.1f}", value); }

// Rounds before choosing the wording, so 0.96 reads "1 cycle", 2.04 reads "2 cycles" and 2.5 stays
// "2.5 cycles".
std::string CycleCount(double cycles) {
  const double rounded = std::round(cycles * 10.0) / 10.0;
  const bool whole = rounded == std::floor(rounded);
  const std::string number = whole ? fmt::format("{:.0f}", rounded) : Figure(rounded);
  return number + (rounded == 1.0 ? " cycle" : " cycles");
}

// Cuts the mnemonic at its first dot; a definition index out of range gives an empty name.
std::string MnemonicOf(const TMachine& machine, int def) {
  if (def < 0 || def >= machine.InstrDefs.Count) return "";
  std::string name = machine.InstrDefs.Defs[def].Mnemonic;
  const std::size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string LinkCauseText(const TChainLink& link, const TMachine& machine) {
  if (link.Kind != TWaitKind::Issue) return SlotName(link.Slot);
  // The half held by its issue counter is the one whose instruction has one.
  if (link.Line >= 0 && link.Line < machine.LineCount) {
    const TProgramLine& line = machine.Lines[static_cast<std::size_t>(link.Line)];
    // The upper half is asked first, so it is the one named when both have a throughput above 1.
    for (int unit : {kUnitUpper, kUnitLower}) {
      const int def = line.DefIndex[unit];
      if (def >= 0 && def < machine.InstrDefs.Count && machine.InstrDefs.Defs[def].Throughput > 1) {
        return MnemonicOf(machine, def) + " issue";
      }
    }
  }
  return "issue";
}

std::vector<TLoopReport> FindBottlenecks(const TMachine& machine, const TProfile& profile,
                                         const TStallSources& sources, const std::vector<TBackEdge>& edges) {
  std::vector<TLoopReport> loops;
  for (const TBackEdge& edge : edges) {
    if (edge.Taken < 2) continue;
    TLoopReport loop;
    loop.Branch = edge.Branch;
    loop.First = edge.Target;
    loop.Last = edge.Branch + 1 < std::min(machine.LineCount, kMaxLines) ? edge.Branch + 1 : edge.Branch;
    loop.Iterations = profile.Line(edge.Branch).Runs;
    // Must come before the per-iteration figures and the chain search, which both divide by this
    // count.
    if (loop.Iterations == 0) continue;
    for (int line = loop.First; line <= loop.Last; ++line) {
      loop.Cycles += profile.Line(line).Cycles;
      loop.Held += profile.Line(line).StallCycles();
    }
    const auto iterations = static_cast<double>(loop.Iterations);
    loop.CyclesPerIteration = static_cast<double>(loop.Cycles) / iterations;
    loop.HeldPerIteration = static_cast<double>(loop.Held) / iterations;
    FindChain(loop, sources);
    loops.push_back(std::move(loop));
  }
  // An inner loop spans fewer lines than the loop around it and so comes first; loops of equal
  // length keep the order of their edges.
  std::stable_sort(loops.begin(), loops.end(), [](const TLoopReport& a, const TLoopReport& b) {
    return a.Last - a.First < b.Last - b.First;
  });
  return loops;
}

std::string LoopText(const TLoopReport& loop, const TMachine& machine) {
  std::string text = fmt::format("loop, lines {} to {}: {} cycles per iteration, {} held", loop.First,
                                 loop.Last, Figure(loop.CyclesPerIteration), Figure(loop.HeldPerIteration));
  // A negative start means that no chain was found, so the text ends with the loop's totals.
  if (loop.ChainStart < 0) return text + "; no line of the loop waits for another";
  text += fmt::format("; chain line {}", loop.ChainStart);
  for (const TChainLink& link : loop.Chain) {
    // Each link names the waiting line and what it waited for; the producer is the line printed
    // just before it.
    text += fmt::format(" \u2192 line {} ({}, {})", link.Line, LinkCauseText(link, machine),
                        CycleCount(link.Cycles));
  }
  return text;
}

std::string BottlenecksText(const std::vector<TLoopReport>& loops, const TMachine& machine) {
  if (loops.empty()) return "no loop: no backward branch was taken twice\n";
  std::string text;
  for (const TLoopReport& loop : loops) text += LoopText(loop, machine) + "\n";
  return text;
}

}  // namespace zarvik
