#include "engine/behaviour_table.h"

#include <cstdio>
#include <iterator>

#include "lower/lower.h"
#include "upper/upper.h"

namespace zarvik {

// Indexed by handler id, one entry per row of the behaviour list.
const TBehaviourEntry kBehaviours[kHandlerCount] = {
#define ZARVIK_BEHAVIOUR(id, unit, function, name) {function, name},
#define ZARVIK_SPECIALISED(id, unit, function, name, decoder) {function, name, decoder},
#include "core/behaviour_list.def"
};

namespace {

// The table is positional: the build refuses a list whose rows are not the
// ids 0 to kHandlerCount - 1 in order, or a row in the other unit's range.
struct TListedRow {
  int Id;
  bool Upper;
};
constexpr TListedRow kListedRows[] = {
#define ZARVIK_BEHAVIOUR(id, unit, function, name) {id, ZARVIK_IS_##unit},
#define ZARVIK_IS_Upper true
#define ZARVIK_IS_Lower false
#include "core/behaviour_list.def"
#undef ZARVIK_IS_Upper
#undef ZARVIK_IS_Lower
};

constexpr bool RowsInIdOrder() {
  for (int i = 0; i < kHandlerCount; ++i) {
    if (kListedRows[i].Id != i || kListedRows[i].Upper != (i < kUpperHandlerCount)) return false;
  }
  return true;
}
static_assert(std::size(kListedRows) == kHandlerCount, "the behaviour list needs one row per handler id");
static_assert(RowsInIdOrder(),
              "the behaviour list's rows must be the handler ids in order, each in its unit");

}  // namespace

bool CheckBehavioursBuilt(const TMachine& machine, std::string& message) {
  return CheckBehavioursBuilt(machine, kBehaviours, message);
}

bool CheckBehavioursBuilt(const TMachine& machine, const TBehaviourEntry* table, std::string& message) {
  const int count = machine.LineCount < kMaxLines ? machine.LineCount : kMaxLines;
  for (int i = 0; i < count; ++i) {
    const TProgramLine& line = machine.Lines[i];
    for (int unit = kUnitUpper; unit <= kUnitLower; ++unit) {
      const int32_t id = line.DefIndex[unit];
      // Indexes outside the unit's range complete at once with no effect.
      const bool dispatched = unit == kUnitUpper ? IsUpperHandler(id) : IsLowerHandler(id);
      if (!dispatched || table[id].Run != nullptr) continue;
      const char* mnemonic = id < machine.InstrDefs.Count ? machine.InstrDefs.Defs[id].Mnemonic : "?";
      char text[160];
      std::snprintf(text, sizeof text, "Instruction line %d uses %s (%s), whose behaviour is not built yet",
                    i, mnemonic, table[id].Name != nullptr ? table[id].Name : "no name");
      message = text;
      return false;
    }
  }
  return true;
}

}  // namespace zarvik
