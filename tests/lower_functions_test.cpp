// The divider (Q), the elementary-function unit (P) and the waits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "core/run_error.h"
#include "core/status.h"
#include "engine/behaviour_table.h"
#include "engine/engine.h"
#include "test_support.h"

namespace zarvik {
namespace {

using test::Bits;
using test::Float;

using TReports = std::vector<std::pair<int, int>>;

constexpr float kKept = 99.0f;  // what P and Q hold before a function that must leave them
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// A machine with `source` assembled (the load resets it: set registers after).
std::unique_ptr<TMachine> Load(const std::string& source) {
  auto machine = test::MakeMachine();
  std::string message;
  EXPECT_TRUE(test::Assemble(*machine, source, &message)) << message;
  return machine;
}

// Runs the lower behaviour of line `index` once, as a try on that line.
int32_t Try(TMachine& machine, int index) {
  // CurrentLine is moved along with the index so that the machine's position and the line handed
  // to the behaviour agree.
  machine.CurrentLine = static_cast<uint16_t>(index);
  const TProgramLine& line = machine.Lines[index];
  return kBehaviours[line.DefIndex[kUnitLower]].Run(machine, line, test::Engine());
}

// Passes only if the action throws a TRunError with exactly this text. An action that returns
// normally is recorded as a failure, and an exception of another type is not caught here, so it
// fails the test through gtest.
void ExpectRunError(const std::function<void()>& action, const char* text) {
  try {
    action();
    ADD_FAILURE() << "no error, expected \"" << text << "\"";
  } catch (const TRunError& error) {
    EXPECT_STREQ(error.what(), text);
  }
}

TEST(LowerFunctions, DivideWritesQWithItsCountdownAndWaitQPassesTheRest) {
  auto machine = Load(
      "NOP DIVQ Q, VF01x, VF02y\n"
      "NOP WAITQ\n"
      "NOP DIVQ Q, VF01x, VF02y\n");
  TMachine& m = *machine;
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  test::SetVF(m, 2, 0, 4.0f, 0, 0);
  m.Regs[VFSlot(1)].LastRead = m.Regs[VFSlot(2)].LastRead = 99;

  test::StepLines(m, 1);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);
  // The countdown is still whole when the divide's own line ends. The first tick comes with the
  // next line.
  EXPECT_EQ(m.Stall(kSlotQ), 7);
  EXPECT_EQ(m.Regs[kSlotQ].LastWrite, 0);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 0);
  EXPECT_EQ(m.Regs[VFSlot(2)].LastRead, 0);

  // The engine ticks once before the wait runs; the wait passes the other 6,
  // silently, within the same engine cycle.
  test::TReportRecorder recorder(m);
  test::StepLines(m, 1);
  // One cycle from the engine's tick plus the six the wait passes. Together with the divide's
  // single cycle this makes the CycleCount of 8.
  EXPECT_EQ(m.Lines[1].LineCycles, 7);
  EXPECT_EQ(m.CycleCount, 8);
  EXPECT_EQ(m.Stall(kSlotQ), 0);
  // The middle pair is the wait's one and only try, with status 0. A wait that stalled instead of
  // passing the time would add a pair for each stalled cycle.
  EXPECT_EQ(recorder.Reports, (TReports{{0, 0}, {1, 0}, {2, 0}}));

  // The waited cycles also ran down the divide's issue counter (throughput 7).
  test::StepLines(m, 1);
  // If the wait had run down Q's countdown alone, the divider would still count as busy and this
  // line would take more than one cycle.
  EXPECT_EQ(m.Lines[2].LineCycles, 1);
}

TEST(LowerFunctions, AWaitForAReadyRegisterCompletesAtOnce) {
  for (const char* wait : {"WAITP", "WAITQ"}) {
    SCOPED_TRACE(wait);
    auto machine = Load(std::string("NOP ") + wait + "\n");
    // The character at index 4 of the mnemonic is the P or Q it waits for. The long countdown goes
    // on the other register, so a wait that looked at the wrong one would take far more than one
    // cycle.
    machine->SetStall(wait[4] == 'P' ? kSlotQ : kSlotP, 30);  // the other register does not count
    test::StepLines(*machine, 1);
    EXPECT_EQ(machine->Lines[0].LineCycles, 1);
  }
}

TEST(LowerFunctions, WaitPCoversTheFullLatencyOfAnArctangent) {
  auto machine = Load("NOP ATANP P, VF01x\nNOP WAITP\n");
  test::SetVF(*machine, 1, 0.5f, 0, 0, 0);
  test::StepLines(*machine, 2);
  // The arctangent leaves a countdown of 54. One cycle goes with the engine's tick and the wait
  // passes the remaining 53.
  EXPECT_EQ(machine->Lines[1].LineCycles, 54);
  EXPECT_EQ(machine->Stall(kSlotP), 0);
}

TEST(LowerFunctions, DivisionsByZeroSetStickyFlagsAndLeaveQ) {
  auto machine = Load(
      "NOP DIVQ Q, VF01x, VF02x\n"        // 0 / 0
      "NOP DIVQ Q, VF01y, VF02x\n"        // 5 / 0
      "NOP DIVQ Q, VF01z, VF02y\n"        // 1 / 4
      "NOP DIVSQRTQ Q, VF01y, VF02x\n");  // 5 / square root of 0
  TMachine& m = *machine;
  test::SetVF(m, 1, 0.0f, 5.0f, 1.0f, 0.0f);
  test::SetVF(m, 2, 0.0f, 4.0f, 0, 0);
  m.Regs[kSlotQ].X = Bits(kKept);
  // Bit 0 is set beforehand to show that a divide adds its flag to the word instead of replacing
  // it.
  m.StatusFlags = 0x1;  // unrelated bits stay

  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, 0x1u | kStatusI);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), kKept);
  EXPECT_EQ(m.Stall(kSlotQ), 7);  // still completes with its countdown
  EXPECT_EQ(m.Regs[kSlotQ].LastWrite, 0);

  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, 0x1u | kStatusI | kStatusD);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), kKept);

  // A divide that succeeds writes Q but clears neither flag.
  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, 0x1u | kStatusI | kStatusD);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);

  // The flags are cleared by hand so that the last check can show DIVSQRTQ raising D by itself. Q
  // then keeps the 0.25 of the third divide, not the 99 from the start.
  m.StatusFlags = 0;
  test::StepLines(m, 1);
  EXPECT_EQ(m.StatusFlags, kStatusD);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);
  EXPECT_EQ(m.Stall(kSlotQ), 13);
}

// One lower instruction on VF01 = `lanes` and VF02 = (0, 0, `divisor`, 0);
// P and Q start at 99. `expected` is what the result register (Q when the
// instruction names Q, else P) ends with.
struct TFunctionCase {
  const char* Name;
  const char* Instruction;
  float Lanes[4];
  float Expected;
  // What the result register's countdown must be once the line is done. It is the same whether the
  // function computes or its guard keeps the old value.
  int32_t Countdown;
  // Goes into lane z of VF02. Only the division rows at the end of the table give it, and the rest
  // rely on the default.
  float Divisor = 0;
};

// The rows pin each guard from both sides. ATANP computes for 0.5 but keeps P for 0, 1 and -0.5,
// and SQRTQ keeps Q for 0 where SQRTP writes 0. The two-lane arctangents take the plain quotient:
// for x = -2 and y = 2 that is atan(-1) = -pi/4, not the 3pi/4 that atan2 would give. The length
// and sum forms use x, y and z only, so large values in w must not show: 1 / (9 + 0 + 16) = 0.04.
const TFunctionCase kFunctionCases[] = {
    {"sqrtq of 4", "SQRTQ Q, VF01x", {4, 0, 0, 0}, 2.0f, 18},
    {"sqrtq of 0 keeps Q", "SQRTQ Q, VF01x", {0, 0, 0, 0}, kKept, 18},
    {"sqrtq of -0 keeps Q", "SQRTQ Q, VF01x", {-0.0f, 0, 0, 0}, kKept, 18},
    {"atan of 0.5", "ATANP P, VF01x", {0.5f, 0, 0, 0}, static_cast<float>(std::atan(0.5)), 54},
    {"atan of 1 keeps P", "ATANP P, VF01x", {1.0f, 0, 0, 0}, kKept, 54},
    {"atan of -0.5 keeps P", "ATANP P, VF01x", {-0.5f, 0, 0, 0}, kKept, 54},
    {"atan of 0 keeps P", "ATANP P, VF01x", {0.0f, 0, 0, 0}, kKept, 54},
    {"atan y by x of (1, 1)", "ATANYXP P, VF01", {1, 1, 7, 7}, static_cast<float>(std::numbers::pi / 4), 54},
    {"atan y by x of (-2, 2)",
     "ATANYXP P, VF01",
     {-2, 2, 0, 0},
     static_cast<float>(-std::numbers::pi / 4),
     54},
    {"atan y by x with x = 0 keeps P", "ATANYXP P, VF01", {0, 1, 1, 1}, kKept, 54},
    {"atan y by x with y = 0 keeps P", "ATANYXP P, VF01", {1, 0, 1, 1}, kKept, 54},
    {"atan z by x reads z", "ATANZXP P, VF01", {2, 0, -2, 0}, static_cast<float>(-std::numbers::pi / 4), 54},
    {"atan z by x with z = 0 keeps P", "ATANZXP P, VF01", {1, 1, 0, 1}, kKept, 54},
    {"exp of negation of 1", "EXPNP P, VF01x", {1, 0, 0, 0}, static_cast<float>(std::exp(-1.0)), 44},
    {"exp of negation of 0 keeps P", "EXPNP P, VF01x", {0, 0, 0, 0}, kKept, 44},
    {"exp of negation of -1 keeps P", "EXPNP P, VF01x", {-1, 0, 0, 0}, kKept, 44},
    {"length of (3, 4, 0) ignores w", "LENP P, VF01", {3, 4, 0, 1e30f}, 5.0f, 18},
    {"reciprocal of 4", "RCPP P, VF01x", {4, 0, 0, 0}, 0.25f, 12},
    {"reciprocal of 0 keeps P", "RCPP P, VF01x", {0, 0, 0, 0}, kKept, 12},
    {"reciprocal length of (3, 4, 0)", "RLENP P, VF01", {3, 4, 0, 0}, 0.2f, 24},
    {"reciprocal squared length of (3, 0, 4)", "RSQLENP P, VF01", {3, 0, 4, 0}, 0.04f, 18},
    {"reciprocal square root of 4", "RSQRTP P, VF01x", {4, 0, 0, 0}, 0.5f, 18},
    {"reciprocal square root of 0 keeps P", "RSQRTP P, VF01x", {0, 0, 0, 0}, kKept, 18},
    {"squared length of (1, 2, 3)", "SQLENP P, VF01", {1, 2, 3, 4}, 14.0f, 11},
    {"sine of 1", "SINP P, VF01x", {1, 0, 0, 0}, static_cast<float>(std::sin(1.0)), 29},
    {"sine of -0.5", "SINP P, VF01x", {-0.5f, 0, 0, 0}, static_cast<float>(std::sin(-0.5)), 29},
    {"sqrtp of 9", "SQRTP P, VF01x", {9, 0, 0, 0}, 3.0f, 12},
    {"sqrtp of 0 writes 0", "SQRTP P, VF01x", {0, 0, 0, 0}, 0.0f, 12},
    {"sqrtp of -1 keeps P", "SQRTP P, VF01x", {-1, 0, 0, 0}, kKept, 12},
    {"lane sum of (1, 2, 3, 100)", "SUMP P, VF01", {1, 2, 3, 100}, 6.0f, 12},
    // Lane operands: the first field letter picks the lane; none reads x.
    {"lane z", "RCPP P, VF01z", {1, 2, 4, 8}, 0.25f, 12},
    {"letters y then x read y", "RCPP P, VF01yx", {1, 2, 4, 8}, 0.5f, 12},
    {"lane w", "RCPP P, VF01w", {1, 2, 4, 8}, 0.125f, 12},
    {"no letter reads x", "RCPP P, VF01", {1, 2, 4, 8}, 1.0f, 12},
    // Divisions: IEEE quotients for infinite inputs.
    {"divide by square root", "DIVSQRTQ Q, VF01x, VF02z", {6, 0, 0, 0}, 2.0f, 13, 9.0f},
    {"divide by infinity", "DIVQ Q, VF01x, VF02z", {1, 0, 0, 0}, 0.0f, 7, kInf},
    {"divide infinity", "DIVQ Q, VF01x, VF02z", {-kInf, 0, 0, 0}, -kInf, 7, 2.0f},
    {"divide by minus infinity", "DIVQ Q, VF01x, VF02z", {3, 0, 0, 0}, -0.0f, 7, -kInf},
    {"divide by square root of infinity", "DIVSQRTQ Q, VF01x, VF02z", {1, 0, 0, 0}, 0.0f, 13, kInf},
};

TEST(LowerFunctions, ComputeGuardAndCountDown) {
  for (const TFunctionCase& c : kFunctionCases) {
    SCOPED_TRACE(c.Name);
    auto machine = Load(std::string("NOP ") + c.Instruction + "\n");
    TMachine& m = *machine;
    // Looks for Q as an operand, with the space before and the comma after. A bare Q would also
    // match mnemonics such as SQRTP or SQLENP, whose result goes to P.
    const int slot = std::string(c.Instruction).find(" Q,") != std::string::npos ? kSlotQ : kSlotP;
    test::SetVF(m, 1, c.Lanes[0], c.Lanes[1], c.Lanes[2], c.Lanes[3]);
    test::SetVF(m, 2, 0, 0, c.Divisor, 0);
    // All lanes get the marker, so the check on lane y below can catch a function that writes more
    // than lane x.
    m.Regs[slot].SetAllLanes(Bits(kKept));
    m.Regs[VFSlot(1)].LastRead = 7;
    m.Regs[slot].LastWrite = 7;
    test::StepLines(m, 1);
    // Compares bit patterns, because a float comparison takes -0.0 and 0.0 as equal: 3 divided by
    // minus infinity has to give -0.0.
    EXPECT_EQ(m.Regs[slot].X, Bits(c.Expected)) << Float(m.Regs[slot].X);
    EXPECT_EQ(m.Regs[slot].Y, Bits(kKept));  // only lane x is a result
    EXPECT_EQ(m.Stall(slot), c.Countdown);
    EXPECT_EQ(m.Regs[slot].LastWrite, 0);
    EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 0);
    // Guards outside the divides raise no flag: a square root or reciprocal of 0 leaves the status
    // word at zero.
    EXPECT_EQ(m.StatusFlags, 0u);
  }
}

TEST(LowerFunctions, ANotReadyOperandStallsWithoutChangingAnything) {
  auto machine = Load(
      "NOP DIVQ Q, VF01x, VF02x\n"
      "NOP SQRTP P, VF01x\n"
      "NOP LENP P, VF01\n");
  TMachine& m = *machine;
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  test::SetVF(m, 2, 4.0f, 0, 0, 0);
  m.Regs[kSlotQ].X = Bits(kKept);
  // The 9 fits none of the three lines, so a stamp made by a stalled try would show up.
  m.Regs[kSlotQ].LastWrite = m.Regs[VFSlot(1)].LastRead = m.Regs[VFSlot(2)].LastRead = 9;

  // Only the divisor is held back here, so the divide reports its third parameter. Once VF01 is
  // held back as well, the second parameter is reported in its place.
  m.SetStall(VFSlot(2), 3);
  EXPECT_EQ(Try(m, 0), kStatusStallParam3);
  m.SetStall(VFSlot(1), 3);
  EXPECT_EQ(Try(m, 0), kStatusStallParam2);  // operand 1 is tested first
  // The forms with one source report that source in the same way, whether they read a single lane
  // or the whole vector.
  EXPECT_EQ(Try(m, 1), kStatusStallParam2);
  EXPECT_EQ(Try(m, 2), kStatusStallParam2);
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), kKept);
  EXPECT_EQ(m.Stall(kSlotQ), 0);
  EXPECT_EQ(m.Stall(kSlotP), 0);
  EXPECT_EQ(m.Regs[kSlotQ].LastWrite, 9);
  EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 9);
  EXPECT_EQ(m.Regs[VFSlot(2)].LastRead, 9);
}

TEST(LowerFunctions, AStalledDivideIsRetriedUntilItsDivisorIsReady) {
  auto machine = Load("NOP DIVQ Q, VF01x, VF02x\n");
  TMachine& m = *machine;
  test::SetVF(m, 1, 1.0f, 0, 0, 0);
  test::SetVF(m, 2, 4.0f, 0, 0, 0);
  m.SetStall(VFSlot(2), 3);
  test::TReportRecorder recorder(m);
  test::StepLines(m, 1);
  // The engine ticks before each try, so the divisor's countdown of 3 is seen as 2, 1 and 0. That
  // gives two tries that stall on the third parameter, status 3, and one that completes with 0.
  EXPECT_EQ(recorder.Reports, (TReports{{0, 0}, {1, 3}, {1, 3}, {1, 0}, {2, 0}}));
  EXPECT_EQ(Float(m.Regs[kSlotQ].X), 0.25f);
}

// Errors are raised before anything is written: P, Q, their countdowns, the
// stamps and the flags are as before, and the line has not moved on.
struct TErrorCase {
  const char* Name;
  const char* Instruction;
  float A[4];  // VF01
  // Rows whose instruction has no second source give empty braces, which set all four lanes to
  // zero.
  float B[4];  // VF02
  const char* Text;
};

// The first two rows have a length of zero, since w is not part of it; RCPP and RSQRTP of zero
// keep P and raise nothing. A NaN in a guard is an error even where the other operand alone would
// have kept the result, as with x = 0 or a zero divisor. Overflow means finite inputs with a
// result beyond the float range: 1 / 1e-39 is about 1e39, above the largest float of about 3.4e38.
const TErrorCase kErrorCases[] = {
    {"reciprocal length of zero", "RLENP P, VF01", {0, 0, 0, 5}, {}, kDivisionByZeroText},
    {"reciprocal squared length of zero", "RSQLENP P, VF01", {0, -0.0f, 0, 5}, {}, kDivisionByZeroText},
    {"NaN in the arctangent guard", "ATANP P, VF01x", {kNan, 0, 0, 0}, {}, kInvalidText},
    {"NaN in the exp guard", "EXPNP P, VF01y", {0, kNan, 0, 0}, {}, kInvalidText},
    {"NaN in the sqrtp guard", "SQRTP P, VF01x", {kNan, 0, 0, 0}, {}, kInvalidText},
    {"NaN y with x = 0", "ATANYXP P, VF01", {0, kNan, 0, 0}, {}, kInvalidText},
    {"NaN divisor", "DIVQ Q, VF01x, VF02x", {1, 0, 0, 0}, {kNan, 0, 0, 0}, kInvalidText},
    {"NaN dividend by zero", "DIVQ Q, VF01x, VF02x", {kNan, 0, 0, 0}, {0, 0, 0, 0}, kInvalidText},
    {"infinity by infinity", "DIVQ Q, VF01x, VF02x", {kInf, 0, 0, 0}, {-kInf, 0, 0, 0}, kInvalidText},
    {"reciprocal square root of -4", "RSQRTP P, VF01x", {-4, 0, 0, 0}, {}, kInvalidText},
    {"sqrtq of -4", "SQRTQ Q, VF01x", {-4, 0, 0, 0}, {}, kInvalidText},
    {"divide by square root of -4", "DIVSQRTQ Q, VF01x, VF02x", {1, 0, 0, 0}, {-4, 0, 0, 0}, kInvalidText},
    {"sine of infinity", "SINP P, VF01x", {kInf, 0, 0, 0}, {}, kInvalidText},
    {"lane sum of opposite infinities", "SUMP P, VF01", {kInf, 1, -kInf, 0}, {}, kInvalidText},
    {"reciprocal too large", "RCPP P, VF01x", {1e-39f, 0, 0, 0}, {}, kOverflowText},
    {"lane sum too large", "SUMP P, VF01", {3e38f, 3e38f, 3e38f, 0}, {}, kOverflowText},
    {"quotient too large", "DIVQ Q, VF01x, VF02x", {1e38f, 0, 0, 0}, {1e-38f, 0, 0, 0}, kOverflowText},
};

TEST(LowerFunctions, ErrorsLeaveEverythingAsItWas) {
  for (const TErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.Name);
    auto machine = Load(std::string("NOP ") + c.Instruction + "\n");
    TMachine& m = *machine;
    test::SetVF(m, 1, c.A[0], c.A[1], c.A[2], c.A[3]);
    test::SetVF(m, 2, c.B[0], c.B[1], c.B[2], c.B[3]);
    // Both registers are primed and checked, so the test need not work out which one an
    // instruction writes, and a write to the wrong one is noticed too.
    for (int slot : {kSlotP, kSlotQ}) {
      m.Regs[slot].X = Bits(kKept);
      m.Regs[slot].LastWrite = 9;
    }
    m.Regs[VFSlot(1)].LastRead = m.Regs[VFSlot(2)].LastRead = 9;
    // The error has to come out of StepLines itself, so this also shows that the engine does not
    // swallow it.
    ExpectRunError([&] { test::StepLines(m, 1); }, c.Text);
    for (int slot : {kSlotP, kSlotQ}) {
      EXPECT_EQ(m.Regs[slot].X, Bits(kKept));
      EXPECT_EQ(m.Stall(slot), 0);
      EXPECT_EQ(m.Regs[slot].LastWrite, 9);
    }
    EXPECT_EQ(m.Regs[VFSlot(1)].LastRead, 9);
    EXPECT_EQ(m.Regs[VFSlot(2)].LastRead, 9);
    // Matters most for the NaN dividend over zero, which must fail before a divide flag is set.
    EXPECT_EQ(m.StatusFlags, 0u);
    // The machine stays on the line that failed.
    EXPECT_EQ(m.CurrentLine, 0);
  }
}

TEST(LowerFunctions, AQuietNaNOutsideTheGuardsPassesThrough) {
  // Only the guards compare; an unguarded NaN input just gives a NaN result.
  auto machine = Load("NOP SINP P, VF01x\nNOP LENP P, VF01\nNOP RLENP P, VF01\n");
  TMachine& m = *machine;
  test::SetVF(m, 1, kNan, 1, 1, 0);
  for (int line = 0; line < 3; ++line) {
    // Cleared before each line, or the NaN of the previous function could pass for the result of
    // this one.
    m.Regs[kSlotP].X = 0;
    test::StepLines(m, 1);
    // NaN compares unequal to itself, so the check uses isnan. An infinite input to SINP is an
    // error in the table above, while a NaN goes through.
    EXPECT_TRUE(std::isnan(Float(m.Regs[kSlotP].X))) << line;
  }
}

}  // namespace
}  // namespace zarvik
