#include "cli/summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/register_names.h"
#include "core/utf8.h"

namespace zarvik {
namespace {

// A row of the summary: a name with a text, or with the lanes of a register
// or a quadword in the order and under the letters of the view that shows
// them.
struct TRow {
  std::string Name;
  std::string Value;
  std::vector<std::string> Lanes = {};
  std::string_view Letters = {};
};

// The Fast VF grid's rows are the lanes X to W; the memory view's columns
// run from word 3 (W) down to word 0 (X).
constexpr std::string_view kRegisterLetters = "XYZW";
constexpr std::string_view kMemoryLetters = "WZYX";

TRow RegisterRow(std::string name, const uint32_t (&lanes)[4]) {
  TRow row{std::move(name), {}, {}, kRegisterLetters};
  for (const uint32_t lane : lanes) row.Lanes.push_back(FastVFLaneText(lane, kStartRegisterFormat));
  return row;
}

TRow MemoryRow(int address, const uint32_t (&words)[4]) {
  TRow row{fmt::format("mem[{}]", address), {}, {}, kMemoryLetters};
  for (int word = 3; word >= 0; --word) row.Lanes.push_back(MemoryWordText(words[word], kStartMemoryFormat));
  return row;
}

// The registers in the JSON state's order, with how each is shown.
struct TRegisterName {
  int Slot;
  std::string Name;
  enum { Vector, Integer, Single } Shape;
};

std::vector<TRegisterName> RegisterNames() {
  std::vector<TRegisterName> names;
  names.reserve(kRegisterCount);
  for (int n = 0; n < 32; ++n) names.push_back({VFSlot(n), RegisterName(VFSlot(n)), TRegisterName::Vector});
  names.push_back({kSlotAcc, RegisterName(kSlotAcc), TRegisterName::Vector});
  for (const int slot : {kSlotI, kSlotQ, kSlotP, kSlotR})
    names.push_back({slot, RegisterName(slot), TRegisterName::Single});
  for (int n = 0; n < 16; ++n) names.push_back({VISlot(n), RegisterName(VISlot(n)), TRegisterName::Integer});
  return names;
}

void AddRegisters(std::vector<TRow>& rows, const TVisibleState& before, const TVisibleState& after) {
  for (const TRegisterName& reg : RegisterNames()) {
    const uint32_t(&lanes)[4] = after.Lanes[reg.Slot];
    const uint32_t(&old)[4] = before.Lanes[reg.Slot];
    switch (reg.Shape) {
      case TRegisterName::Vector:
        if (std::memcmp(lanes, old, sizeof lanes) != 0) rows.push_back(RegisterRow(reg.Name, lanes));
        break;
      case TRegisterName::Single:
        // Only the register detail shows these, in its general form.
        if (lanes[0] != old[0]) rows.push_back({reg.Name, DetailLaneText(lanes[0], kStartRegisterFormat)});
        break;
      case TRegisterName::Integer:
        if ((lanes[0] & 0xFFFFu) != (old[0] & 0xFFFFu)) {
          rows.push_back({reg.Name, VIValueText(static_cast<uint16_t>(lanes[0]), kStartRegisterFormat)});
        }
        break;
    }
  }
}

// The flag stores as the Flags tab shows them, each with its legend.
void AddFlags(std::vector<TRow>& rows, const TVisibleState& before, const TVisibleState& after) {
  const TFlagTexts was = FlagTexts(before.Flags);
  const TFlagTexts now = FlagTexts(after.Flags);
  const auto same = [](const std::string(&a)[4], const std::string(&b)[4]) {
    return std::equal(a, a + 4, b);
  };
  if (!same(was.Clip, now.Clip)) {
    rows.push_back({"clip", fmt::format("{} {} {} {}  (current, previous, 2nd, 3rd; -z+z-y+y-x+x)",
                                        now.Clip[0], now.Clip[1], now.Clip[2], now.Clip[3])});
  }
  if (!std::equal(was.Status, was.Status + 12, now.Status)) {
    std::string bits;
    for (int n = 11; n >= 0; --n) bits += now.Status[n];
    rows.push_back({"status", bits + "  (DS IS OS US SS ZS D I O U S Z)"});
  }
  if (!same(was.Mac, now.Mac)) {
    rows.push_back({"MAC", fmt::format("O {}  U {}  S {}  Z {}  (xyzw)", now.Mac[3], now.Mac[2], now.Mac[1],
                                       now.Mac[0])});
  }
}

// The first changed quadwords, and how many more there are: the summary
// stays short; the JSON state has them all.
void AddMemory(std::vector<TRow>& rows, const TVisibleState& before, const TVisibleState& after) {
  constexpr int kShown = 8;
  int changed = 0;
  for (int address = 0; address < kMemoryQuadwords; ++address) {
    const uint32_t(&words)[4] = after.Memory[address];
    if (std::memcmp(words, before.Memory[address], sizeof words) == 0) continue;
    if (++changed <= kShown) rows.push_back(MemoryRow(address, words));
  }
  if (changed > kShown) {
    const int more = changed - kShown;
    rows.push_back(
        {"...", fmt::format("and {} more quadword{} (--json - lists them all)", more, more == 1 ? "" : "s")});
  }
}

// Rows [first, end) of lanes under the same letters: each lane's column is
// as wide as its widest text (and its letter), the letters above them.
std::string LaneBlock(const std::vector<TRow>& rows, std::size_t first, std::size_t end, std::size_t width) {
  const std::string_view letters = rows[first].Letters;
  std::vector<std::size_t> columns(letters.size(), 1);
  for (std::size_t i = first; i < end; ++i) {
    for (std::size_t lane = 0; lane < columns.size(); ++lane) {
      columns[lane] = std::max(columns[lane], rows[i].Lanes[lane].size());
    }
  }
  std::string out = fmt::format("  {:<{}}", "", width);
  for (std::size_t lane = 0; lane < columns.size(); ++lane)
    out += fmt::format("  {:>{}}", letters[lane], columns[lane]);
  out += "\n";
  for (std::size_t i = first; i < end; ++i) {
    out += fmt::format("  {:<{}}", rows[i].Name, width);
    for (std::size_t lane = 0; lane < columns.size(); ++lane) {
      out += fmt::format("  {:>{}}", rows[i].Lanes[lane], columns[lane]);
    }
    out += "\n";
  }
  return out;
}

std::string StopText(const TRunSummary& run) {
  std::string stop = fmt::format("{} at line {}", run.Status, run.Line);
  if (!run.Error.empty()) stop += ": " + ValidUtf8(run.Error);
  return stop;
}

}  // namespace

TVisibleState TVisibleState::Of(const TMachine& machine) {
  TVisibleState state;
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    const TRegister& reg = machine.Regs[slot];
    state.Lanes[slot][0] = reg.X;
    state.Lanes[slot][1] = reg.Y;
    state.Lanes[slot][2] = reg.Z;
    state.Lanes[slot][3] = reg.W;
  }
  state.Flags = FlagWords(machine);
  for (int address = 0; address < kMemoryQuadwords; ++address) {
    std::memcpy(state.Memory[address], machine.DataMemory[address].Words, sizeof state.Memory[address]);
  }
  return state;
}

std::string SummaryText(const TRunSummary& run, const TVisibleState& before, const TVisibleState& after) {
  std::vector<TRow> rows = {
      {"program", ValidUtf8(run.Program)},
      {"stop", StopText(run)},
      {"cycles", fmt::format("{} in {} step{}", run.Cycles, run.Steps, run.Steps == 1 ? "" : "s")},
  };
  const std::size_t headRows = rows.size();
  AddRegisters(rows, before, after);
  AddFlags(rows, before, after);
  AddMemory(rows, before, after);
  std::size_t width = 0;
  for (const TRow& row : rows) width = std::max(width, row.Name.size());
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == headRows) out += "changed:\n";
    if (!rows[i].Lanes.empty()) {
      std::size_t end = i + 1;
      while (end < rows.size() && !rows[end].Lanes.empty() && rows[end].Letters == rows[i].Letters) ++end;
      out += LaneBlock(rows, i, end, width + 1);
      i = end - 1;
      continue;
    }
    const std::string indent = i < headRows ? "" : "  ";
    out += fmt::format("{}{:<{}}  {}\n", indent, rows[i].Name + (i < headRows ? ":" : ""), width + 1,
                       rows[i].Value);
  }
  if (rows.size() == headRows) out += "changed: nothing\n";
  return out;
}

}  // namespace zarvik
