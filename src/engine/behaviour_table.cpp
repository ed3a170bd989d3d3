#include "engine/behaviour_table.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

#include "core/status.h"
#include "lower/branch_forms.h"
#include "lower/integer_forms.h"
#include "lower/lower.h"
#include "upper/arithmetic_forms.h"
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

// The specialised forms that fused handlers are made of, for each unit: the
// loops' arithmetic, integer ALU and conditional branches, and a half that
// does nothing. Each with the body that a fused handler runs for it.
struct TFusableForm {
  TBehaviourFunction Form;
  TBehaviourFunction Body;
};
using arithmetic::TFormula;
using branch_forms::TCondition;
using integer_alu::TIntegerOperation;

template <TFormula F, bool Plain>
constexpr TFusableForm kArithmetic{arithmetic::kDecodedForm<F, Plain>, arithmetic::kDeferringForm<F, Plain>};
constexpr TFusableForm Itself(TBehaviourFunction form) { return {form, form}; }

constexpr TFusableForm kFusedUpperForms[] = {
    Itself(&CompleteAtOnce),
    kArithmetic<TFormula::Add, true>,
    kArithmetic<TFormula::Add, false>,
    kArithmetic<TFormula::Subtract, true>,
    kArithmetic<TFormula::Subtract, false>,
    kArithmetic<TFormula::Multiply, true>,
    kArithmetic<TFormula::Multiply, false>,
    kArithmetic<TFormula::MultiplyAdd, true>,
    kArithmetic<TFormula::MultiplyAdd, false>,
    kArithmetic<TFormula::MultiplySubtract, true>,
    kArithmetic<TFormula::MultiplySubtract, false>,
};
constexpr TFusableForm kFusedLowerForms[] = {
    Itself(&CompleteAtOnce),
    Itself(integer_alu::kRegisterForm<TIntegerOperation::Add>),
    Itself(integer_alu::kRegisterForm<TIntegerOperation::Subtract>),
    Itself(integer_alu::kRegisterForm<TIntegerOperation::And>),
    Itself(integer_alu::kRegisterForm<TIntegerOperation::Or>),
    Itself(integer_alu::kImmediateForm<TIntegerOperation::Add>),
    Itself(integer_alu::kImmediateForm<TIntegerOperation::Subtract>),
    Itself(branch_forms::kSignTestForm<TCondition::NotNegative>),
    Itself(branch_forms::kSignTestForm<TCondition::Positive>),
    Itself(branch_forms::kSignTestForm<TCondition::NotPositive>),
    Itself(branch_forms::kSignTestForm<TCondition::Negative>),
    Itself(branch_forms::kComparisonForm<true>),
    Itself(branch_forms::kComparisonForm<false>),
};
constexpr std::size_t kFusedLowerCount = std::size(kFusedLowerForms);
constexpr std::size_t kFusedPairCount = std::size(kFusedUpperForms) * kFusedLowerCount;

[[gnu::noinline]] TLineStatus SeparateTries(TMachine& machine, TProgramLine& line, TEngineContext& engine) {
  const int32_t upper = line.Halves[kUnitUpper].Run(machine, line, engine);
  return {upper, line.Halves[kUnitLower].Run(machine, line, engine)};
}

// The two calls of the halves with both bodies in one function. An upper
// body defers its rare checked path, before it has written anything, to
// the two calls.
template <TBehaviourFunction Upper, TBehaviourFunction Lower>
[[gnu::flatten]] TLineStatus FusedTries(TMachine& machine, TProgramLine& line, TEngineContext& engine) {
  const int32_t upper = Upper(machine, line, engine);
  if (upper != kStatusCompleted) [[unlikely]] {
    if (upper == arithmetic::kStatusRedoInFull) return SeparateTries(machine, line, engine);
    return {upper, Lower(machine, line, engine)};
  }
  // Apart, so that each return of the lower body is one constant.
  return {kStatusCompleted, Lower(machine, line, engine)};
}

// Pair i: upper form i / kFusedLowerCount with lower form i % kFusedLowerCount.
template <std::size_t... Pair>
constexpr std::array<TLineTries, kFusedPairCount> FuseEveryPair(std::index_sequence<Pair...>) {
  return {&FusedTries<kFusedUpperForms[Pair / kFusedLowerCount].Body,
                      kFusedLowerForms[Pair % kFusedLowerCount].Body>...};
}
constexpr std::array<TLineTries, kFusedPairCount> kFusedTries =
    FuseEveryPair(std::make_index_sequence<kFusedPairCount>());

// The position of `form` in `forms`, or -1.
template <std::size_t N>
int FormIndex(const TFusableForm (&forms)[N], TBehaviourFunction form) {
  for (std::size_t i = 0; i < N; ++i) {
    if (forms[i].Form == form) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

int32_t CompleteAtOnce(TMachine&, const TProgramLine&, TEngineContext&) { return kStatusCompleted; }

TLineTries LineTriesOf(const TResolvedHalf& upper, const TResolvedHalf& lower) {
  const int upperForm = FormIndex(kFusedUpperForms, upper.Run);
  const int lowerForm = FormIndex(kFusedLowerForms, lower.Run);
  if (upperForm < 0 || lowerForm < 0) return &SeparateTries;
  return kFusedTries[static_cast<std::size_t>(upperForm) * kFusedLowerCount +
                     static_cast<std::size_t>(lowerForm)];
}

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
