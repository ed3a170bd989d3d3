// The arithmetic's forms: one body a formula, run in its general form
// (operand records) and in its specialised form (decoded operands). In a
// header so that the engine can fuse a specialised form with the other
// half's into one line handler.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/behaviour_support.h"
#include "core/float_ops.h"
#include "core/operand_check.h"
#include "core/status.h"
#include "upper/upper_support.h"

namespace zarvik::arithmetic {

enum class TFormula { Add, Subtract, Multiply, MultiplyAdd, MultiplySubtract };

inline constexpr bool ReadsAccumulator(TFormula formula) {
  return formula == TFormula::MultiplyAdd || formula == TFormula::MultiplySubtract;
}

// The exact product of two singles fits a double, so the sum with ACC is the
// only rounding before the store.
inline double Evaluate(TFormula formula, double s, double t, double acc) {
  switch (formula) {
    case TFormula::Add: return CheckedAdd(s, t);
    case TFormula::Subtract: return CheckedSub(s, t);
    case TFormula::Multiply: return CheckedMul(s, t);
    case TFormula::MultiplyAdd: return CheckedAdd(CheckedMul(s, t), acc);
    case TFormula::MultiplySubtract: return CheckedSub(acc, CheckedMul(s, t));
  }
  return 0.0;
}

// The four lanes of a register at once, as bit patterns and as singles.
using TLanes = uint32_t __attribute__((vector_size(16)));
using TSingles = float __attribute__((vector_size(16)));
using TSinglePair = float __attribute__((vector_size(8)));
using TDoublePair = double __attribute__((vector_size(16)));

inline TLanes LoadLanes(const TRegister& reg) {
  TLanes lanes;
  std::memcpy(&lanes, &reg.X, sizeof lanes);
  return lanes;
}

// All ones in every lane selected by a lane mask (bit l for lane l).
constexpr TLanes LaneBits(uint32_t mask) {
  return TLanes{(mask & 1u) != 0 ? ~0u : 0u, (mask & 2u) != 0 ? ~0u : 0u, (mask & 4u) != 0 ? ~0u : 0u,
                (mask & 8u) != 0 ? ~0u : 0u};
}
inline constexpr TLanes kLaneBits[16] = {LaneBits(0),  LaneBits(1),  LaneBits(2),  LaneBits(3),
                                         LaneBits(4),  LaneBits(5),  LaneBits(6),  LaneBits(7),
                                         LaneBits(8),  LaneBits(9),  LaneBits(10), LaneBits(11),
                                         LaneBits(12), LaneBits(13), LaneBits(14), LaneBits(15)};

// Every lane unchecked. Add, subtract and multiply of two singles rounded
// once to single are the same whether computed in single or in double and
// then rounded (a double holds more than twice a single's precision), so
// they run in single. The multiply-add keeps the exact product in double
// and rounds the sum with ACC there first, as the checked path does.
template <TFormula F>
inline TLanes FastLanes(TLanes s, TLanes t, TLanes acc) {
  const TSingles a = reinterpret_cast<TSingles>(s);
  const TSingles b = reinterpret_cast<TSingles>(t);
  if constexpr (F == TFormula::Add) return reinterpret_cast<TLanes>(a + b);
  if constexpr (F == TFormula::Subtract) return reinterpret_cast<TLanes>(a - b);
  if constexpr (F == TFormula::Multiply) return reinterpret_cast<TLanes>(a * b);
  if constexpr (F == TFormula::MultiplyAdd || F == TFormula::MultiplySubtract) {
    const TSingles c = reinterpret_cast<TSingles>(acc);
#if defined(__SSE2__)
    // Two lanes at a time in double: the low pair, then the high pair.
    auto round = [](__m128 x, __m128 y, __m128 z) {
      const __m128d product = _mm_mul_pd(_mm_cvtps_pd(x), _mm_cvtps_pd(y));
      const __m128d sum = _mm_cvtps_pd(z);
      return _mm_cvtpd_ps(F == TFormula::MultiplyAdd ? _mm_add_pd(product, sum) : _mm_sub_pd(sum, product));
    };
    const __m128 x = a;
    const __m128 y = b;
    const __m128 z = c;
    const __m128 low = round(x, y, z);
    const __m128 high = round(_mm_movehl_ps(x, x), _mm_movehl_ps(y, y), _mm_movehl_ps(z, z));
    const TSingles result = _mm_movelh_ps(low, high);
#else
    auto round = [](TSinglePair x, TSinglePair y, TSinglePair z) {
      const TDoublePair product =
          __builtin_convertvector(x, TDoublePair) * __builtin_convertvector(y, TDoublePair);
      const TDoublePair sum = __builtin_convertvector(z, TDoublePair);
      return __builtin_convertvector(F == TFormula::MultiplyAdd ? product + sum : sum - product, TSinglePair);
    };
    const TSinglePair low = round(__builtin_shufflevector(a, a, 0, 1), __builtin_shufflevector(b, b, 0, 1),
                                  __builtin_shufflevector(c, c, 0, 1));
    const TSinglePair high = round(__builtin_shufflevector(a, a, 2, 3), __builtin_shufflevector(b, b, 2, 3),
                                   __builtin_shufflevector(c, c, 2, 3));
    const TSingles result = __builtin_shufflevector(low, high, 0, 1, 2, 3);
#endif
    return reinterpret_cast<TLanes>(result);
  }
}

// Bit l set when lane l of `result` is an infinity or NaN (exponent all ones).
inline uint32_t SpecialLanes(TLanes result) {
  const TLanes special = reinterpret_cast<TLanes>((result & 0x7F800000u) == 0x7F800000u);
#if defined(__SSE2__)
  return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(special)));
#else
  uint32_t bits = 0;
  for (int l = 0; l < 4; ++l) bits |= (special[l] & 1u) << l;
  return bits;
#endif
}

// The computation and the stamps, after the checks: every selected lane of
// `dest` from s, t (broadcast lane, or lane by lane when negative) and ACC.
// Plain: all four lanes, lane by lane. Checked: a selected lane's result is
// an infinity or NaN, and every selected lane is redone with every check,
// which raises the error or confirms an IEEE infinity or quiet NaN.
// The status of a form that defers (a fused line's): a selected lane is not
// finite, nothing is written, and the line's tries run again in full.
inline constexpr int32_t kStatusRedoInFull = INT32_MIN;

template <TFormula F, bool Plain, bool Checked = false, bool Defers = false>
int32_t Compute(TMachine& machine, TRegister& dest, TRegister& sReg, TRegister& tReg, int broadcast,
                uint32_t lanes);

// The rare checked computation, out of line (and called last), so that the
// usual one keeps its values in registers and saves none.
template <TFormula F, bool Plain>
[[gnu::noinline]] int32_t ComputeChecked(TMachine& machine, TRegister& dest, TRegister& sReg, TRegister& tReg,
                                         int broadcast, uint32_t lanes) {
  return Compute<F, Plain, true>(machine, dest, sReg, tReg, broadcast, lanes);
}

template <TFormula F, bool Plain, bool Checked, bool Defers>
int32_t Compute(TMachine& machine, TRegister& dest, TRegister& sReg, TRegister& tReg, int broadcast,
                uint32_t lanes) {
  constexpr bool readsAcc = ReadsAccumulator(F);
  const int64_t tick = machine.RegisterTick();
  TRegister& accReg = machine.Regs[kSlotAcc];
  const TLanes t = Plain || broadcast < 0 ? LoadLanes(tReg) : TLanes{} + tReg.Lane(broadcast);
  // Writing lane l changes no other lane, so reading every s(l) and ACC(l)
  // first is the same as reading each just before its lane is written, also
  // when the destination is s or ACC.
  const TLanes s = LoadLanes(sReg);
  const TLanes acc = readsAcc ? LoadLanes(accReg) : TLanes{};
  // An infinity or NaN (exponent all ones) among a lane's inputs always
  // gives an infinity or NaN, so when every selected result is finite no
  // input was special and nothing overflowed: no check is needed.
  TLanes result = FastLanes<F>(s, t, acc);
  const uint32_t selectedLanes = Plain ? kAllLanes : lanes & kAllLanes;
  if constexpr (Checked) {
    for (int l = 0; l < 4; ++l) {
      if ((lanes & (1u << l)) == 0) continue;
      const double c = readsAcc ? Operand(acc[l]) : 0.0;
      result[l] = StoreSingle(Evaluate(F, Operand(s[l]), Operand(t[l]), c));
    }
  } else if ((Plain ? SpecialLanes(result) : SpecialLanes(result) & selectedLanes) != 0) [[unlikely]] {
    if constexpr (Defers) return kStatusRedoInFull;
    return ComputeChecked<F, Plain>(machine, dest, sReg, tReg, broadcast, lanes);
  }
  if constexpr (Plain) {
    std::memcpy(&dest.X, &result, sizeof result);
  } else {
    const TLanes selected = kLaneBits[selectedLanes];
    const TLanes merged = (result & selected) | (LoadLanes(dest) & ~selected);
    std::memcpy(&dest.X, &merged, sizeof merged);
  }

  // The tick as the checks read it: the stores above leave it as it is.
  StampRead(machine, sReg);
  StampRead(machine, tReg);
  if (readsAcc) StampRead(machine, accReg);
  dest.LastWrite = machine.CurrentLine;
  dest.ReadyTick = tick + kUpperLatency;
  return kStatusCompleted;
}

using TArithmeticLineAccess = TTwoSourceLineAccess<true>;
using TArithmeticDecodedAccess = TDecodedRoleAccess<kUnitUpper, 1>;

// The one body of every arithmetic behaviour, in both forms: a line that
// names no form reads and writes nothing; s and t are checked in order.
// Plain (specialised forms only): all four lanes, lane by lane.
template <TFormula F, typename TAccess, bool Plain = false, bool Defers = false>
int32_t RunArithmetic(TMachine& machine, const TProgramLine& line, TEngineContext&) {
  const TAccess operands(machine, line);
  if (!operands.NamesForm()) return kStatusCompleted;
  if (!operands.Ready(0)) [[unlikely]]
    return operands.NotReadyStatus(0);
  if (!operands.Ready(1)) [[unlikely]]
    return operands.NotReadyStatus(1);
  return Compute<F, Plain, false, Defers>(machine, operands.Register(0), operands.Register(1),
                                          operands.Register(2), operands.Broadcast(), operands.Lanes());
}

// The specialised forms: Plain for all four lanes without a broadcast.
template <TFormula F, bool Plain>
inline constexpr TBehaviourFunction kDecodedForm = RunArithmetic<F, TArithmeticDecodedAccess, Plain>;
// The same body for a fused line: kStatusRedoInFull instead of the checked
// path.
template <TFormula F, bool Plain>
inline constexpr TBehaviourFunction kDeferringForm = RunArithmetic<F, TArithmeticDecodedAccess, Plain, true>;

}  // namespace zarvik::arithmetic
