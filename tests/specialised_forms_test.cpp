// The specialised forms of the behaviours (operands decoded once per line)
// against the general forms: the same programs run both ways must leave the
// same machine, send the same reports and raise the same errors. A run
// without a report callback and the run loop take the engine's shortest
// path; they must end in the same state too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/run_error.h"
#include "engine/engine.h"
#include "test_support.h"

namespace zarvik {
namespace {

using Reports = std::vector<std::pair<int, int>>;

struct TProgramCase {
  const char* Name;
  std::string Source;
  const char* Error = "";  // the run's error, the same both ways
};

void PrintTo(const TProgramCase& program, std::ostream* out) { *out << program.Name; }

std::string ReadExample(const char* name) {
  std::ifstream file(test::SourcePath(std::string("examples/") + name));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Values with every kind of lane: ordinary, negative, tiny, huge (products
// overflow), an infinity in lane w only, so that masks decide.
void SetInputs(TMachine& machine) {
  test::SetVF(machine, VFSlot(1), 1.5f, -2.25f, 3.0e-38f, 0.5f);
  test::SetVF(machine, VFSlot(2), 3.0e38f, 7.0f, -1.0e-3f, 2.0f);
  test::SetVF(machine, VFSlot(3), -0.75f, 1.0e20f, 4.0f, 1.0f / 0.0f);
  test::SetVF(machine, VFSlot(4), 2.0f, 2.0f, 2.0f, 2.0f);
  test::SetVF(machine, kSlotAcc, 0.125f, -8.0f, 1.0e30f, 3.0f);
  test::SetVF(machine, kSlotI, 0.5f, 0.0f, 0.0f, 0.0f);
  machine.Regs[VISlot(5)].SetVI(3);
  machine.Regs[VISlot(6)].SetVI(0xFFFE);
}

enum class TMode { General, Specialised, SpecialisedSilent, RunLoop };

struct TOutcome {
  Reports Sent;
  std::string Error;
  std::unique_ptr<TMachine> Machine;
  uint32_t EndReports = 0;
};

TOutcome RunProgram(const std::string& source, TMode mode) {
  TOutcome outcome;
  outcome.Machine = test::MakeMachine();
  TMachine& machine = *outcome.Machine;
  TEngineContext& engine = test::Engine();
  engine.Specialised = mode != TMode::General;
  engine.EndReports = 0;
  std::string message;
  EXPECT_TRUE(test::Assemble(machine, source, &message)) << message;
  SetInputs(machine);
  test::TReportRecorder recorder(machine);
  if (mode == TMode::SpecialisedSilent || mode == TMode::RunLoop) engine.Report = nullptr;
  constexpr int kMaxSteps = 400;
  try {
    if (mode == TMode::RunLoop) {
      uint64_t steps = 0;
      RunSteps(machine, engine, kMaxSteps, steps);
    } else {
      for (int step = 0; step < kMaxSteps; ++step) {
        const uint16_t line = machine.CurrentLine;
        if (line >= machine.LineCount || machine.Lines[line].Marker == 'E') break;
        test::StepLine(machine);
      }
    }
  } catch (const TRunError& error) {
    outcome.Error = error.what();
  }
  outcome.Sent = recorder.Reports;
  outcome.EndReports = engine.EndReports;
  engine.Specialised = true;
  return outcome;
}

void ExpectSameMachine(const TMachine& a, const TMachine& b) {
  for (int slot = 0; slot < kRegisterCount; ++slot) {
    const TRegister& x = a.Regs[slot];
    const TRegister& y = b.Regs[slot];
    EXPECT_EQ(x.X, y.X) << "slot " << slot;
    EXPECT_EQ(x.Y, y.Y) << "slot " << slot;
    EXPECT_EQ(x.Z, y.Z) << "slot " << slot;
    EXPECT_EQ(x.W, y.W) << "slot " << slot;
    EXPECT_EQ(x.ReadyTick, y.ReadyTick) << "slot " << slot;
    EXPECT_EQ(x.LastRead, y.LastRead) << "slot " << slot;
    EXPECT_EQ(x.LastWrite, y.LastWrite) << "slot " << slot;
  }
  EXPECT_EQ(a.RegisterTick(), b.RegisterTick());
  EXPECT_EQ(a.InstrDefs.Tick(), b.InstrDefs.Tick());
  EXPECT_EQ(a.CurrentLine, b.CurrentLine);
  EXPECT_EQ(a.CycleCount, b.CycleCount);
  EXPECT_EQ(a.StatusFlags, b.StatusFlags);
  EXPECT_EQ(a.RandomState, b.RandomState);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(a.ClipFlags[k], b.ClipFlags[k]);
    EXPECT_EQ(a.MacFlags[k], b.MacFlags[k]);
  }
  for (int q = 0; q < kMemoryQuadwords; ++q) {
    for (int w = 0; w < 4; ++w)
      EXPECT_EQ(a.DataMemory[q].Words[w], b.DataMemory[q].Words[w]) << "quadword " << q;
  }
  for (int line = 0; line < a.LineCount; ++line) {
    EXPECT_EQ(a.Lines[line].LineCycles, b.Lines[line].LineCycles) << "line " << line;
  }
  for (int def = 0; def < a.InstrDefs.Count; ++def) {
    for (int variant = 0; variant < kIssueCounterCount; ++variant) {
      EXPECT_EQ(a.InstrDefs.IssueCounter(def, variant), b.InstrDefs.IssueCounter(def, variant));
    }
  }
}

class SpecialisedForms : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(SpecialisedForms, MatchTheGeneralForms) {
  const std::string& source = GetParam().Source;
  const TOutcome general = RunProgram(source, TMode::General);
  EXPECT_EQ(general.Error, GetParam().Error);
  for (TMode mode : {TMode::Specialised, TMode::SpecialisedSilent, TMode::RunLoop}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const TOutcome fast = RunProgram(source, mode);
    if (mode == TMode::Specialised) {
      EXPECT_EQ(general.Sent, fast.Sent);
    }
    EXPECT_EQ(general.Error, fast.Error);
    ExpectSameMachine(*general.Machine, *fast.Machine);
    EXPECT_EQ(general.EndReports, fast.EndReports);
  }
}

const TProgramCase kPrograms[] = {
    {"vector_loop", ReadExample("bench_vector_loop.zv")},
    {"stall_chain", ReadExample("stall_chain.zv")},
    {"mixed", ReadExample("mixed.zv")},
    // Every form of the five arithmetic behaviours, with lane masks, and
    // results read before they are ready (stalls on param 2 and 3).
    {"arithmetic_forms",
     "ADDV VF05, VF01, VF04            INTADD VI01, VI05, VI06\n"
     "SUBV.xz VF06, VF05, VF01         INTSUB VI02, VI01, VI05\n"
     "MULVw.y VF07, VF04, VF06w        INTAND VI03, VI02, VI06\n"
     "MADDV.xyw VF08, VF07, VF04       INTOR VI04, VI03, VI01\n"
     "MSUBVx VF09, VF04, VF08x         INTSUBW VI07, VI04, 5\n"
     "ADDVi.xw VF10, VF09, I           INTADDS VI08, VI07, -3\n"
     "MULVA ACC, VF04, VF10            INTADDW VI09, VI08, 0x8000\n"
     "MADDVA ACC, VF04, VF04           NOP\n"
     "MSUBVAz.x ACC, VF10, VF04z       NOP\n"
     "ADDVAw ACC, VF04, VF04w          NOP\n"
     "SUBVAi.yz ACC, VF04, I           NOP\n"
     "MADDVy VF11, VF04, VF04y         NOP\n"
     "MULV VF04, VF04, VF04            NOP\n"
     "MULVz.xyz VF12, VF04, VF11z      NOP\n"
     "NOP[E]                           NOP\n"},
    // Q read before it is fixed (a warning), then waited for.
    {"q_waits",
     "NOP                              DIVQ Q, VF04x, VF01x\n"
     "MULVq VF05, VF04, Q              NOP\n"
     "ADDVAq ACC, VF05, Q              WAITQ\n"
     "MSUBVq.yz VF06, VF05, Q          NOP\n"
     "NOP[E]                           NOP\n"},
    // The special lanes of the inputs: an infinity in a masked-out lane
    // gives nothing, in a selected lane an infinity result.
    {"masked_infinity",
     "ADDV.xyz VF05, VF03, VF04        NOP\n"
     "ADDV VF06, VF03, VF04            NOP\n"
     "NOP[E]                           NOP\n"},
    {"overflow", "MULV.xy VF05, VF02, VF02   NOP\nNOP[E] NOP\n", "Floating point overflow"},
    {"overflow_in_madd", "MADDVA.x ACC, VF02, VF02   NOP\nNOP[E] NOP\n", "Floating point overflow"},
    {"invalid", "SUBV.w VF05, VF03, VF03   NOP\nNOP[E] NOP\n", "Invalid floating point operation"},
    {"masked_overflow", "MULV.zw VF05, VF02, VF02   NOP\nNOP[E] NOP\n"},
    // An error in the upper half leaves the lower half untried.
    {"overflow_beside_integer", "MULV.xy VF05, VF02, VF02   INTADDS VI01, VI01, 1\nNOP[E] NOP\n",
     "Floating point overflow"},
    // Delay slots that stall, that branch themselves and that are held by
    // the divider, each met again once its line is resolved.
    {"delay_slots",
     "NOP                              INTADDW VI01, VI00, 3\n"
     "top:\n"
     "ADDV VF05, VF04, VF04            INTSUBW VI01, VI01, 1\n"
     "NOP                              BRGTZ VI01, top\n"
     "MULV VF06, VF05, VF05            INTADDS VI02, VI02, 1\n"
     "NOP                              INTADDW VI03, VI00, 3\n"
     "again:\n"
     "NOP                              INTSUBW VI03, VI03, 1\n"
     "NOP                              BRGTZ VI03, again\n"
     "NOP                              BRGTZ VI03, again\n"
     "NOP                              INTADDS VI04, VI04, 1\n"
     "NOP                              INTADDW VI05, VI00, 2\n"
     "divide:\n"
     "NOP                              INTSUBW VI05, VI05, 1\n"
     "NOP                              BRGTZ VI05, divide\n"
     "NOP                              DIVQ Q, VF04x, VF04y\n"
     "NOP[E]                           NOP\n"},
    // Branches on every sign test, taken and not, on registers still
    // counting down, with their delay slots.
    {"sign_branches",
     "NOP                              INTADDW VI01, VI00, 3\n"
     "top:\n"
     "NOP                              INTSUBW VI01, VI01, 1\n"
     "NOP                              BRGTZ VI01, top\n"
     "NOP                              INTADDS VI02, VI02, 1\n"
     "NOP                              BRLEZ VI06, skip\n"
     "NOP                              NOP\n"
     "NOP                              BRLTZ VI06, skip\n"
     "ADDV VF05, VF04, VF04            INTADDS VI03, VI02, 1\n"
     "skip:\n"
     "NOP                              BRGEZ VI03, over\n"
     "MULV VF06, VF05, VF05            NOP\n"
     "NOP                              NOP\n"
     "over:\n"
     "NOP                              BRGEZ VI06, top\n"
     "NOP                              BRLEZ VI00, end\n"
     "NOP                              NOP\n"
     "NOP                              INTADD VI09, VI09, VI05\n"
     "end:\n"
     "NOP[E]                           NOP\n"},
    // Maximum and minimum in every form that names a t, with masks, +0
    // against -0 (VF04 - VF04 lanes) and sources still counting down, and
    // an infinity against itself.
    {"max_min_forms",
     "SUBV VF07, VF04, VF04            NOP\n"
     "MAXV VF05, VF01, VF02            NOP\n"
     "MINV.xz VF06, VF05, VF01         NOP\n"
     "MAXVw.yw VF08, VF06, VF04w       NOP\n"
     "MINVx VF09, VF08, VF07x          NOP\n"
     "MAXVi.xy VF10, VF09, I           NOP\n"
     "MINVi VF11, VF10, I              NOP\n"
     "MAXV.w VF12, VF07, VF07          NOP\n"
     "NOP[E]                           NOP\n"},
    {"max_of_an_infinity", "MAXV VF05, VF03, VF03   NOP\nMINV VF06, VF03, VF04   NOP\nNOP[E] NOP\n"},
    // The comparison branches, taken and not, on registers still counting
    // down (stalls on param 2 and 3), with a label and a relative target.
    {"comparison_branches",
     "NOP                              INTADDW VI01, VI00, 3\n"
     "top:\n"
     "NOP                              INTSUBW VI01, VI01, 1\n"
     "NOP                              BRNE VI01, VI00, top\n"
     "NOP                              INTADDS VI02, VI02, 1\n"
     "NOP                              INTADDS VI03, VI00, 3\n"
     "NOP                              BREQ VI03, VI02, done\n"
     "NOP                              NOP\n"
     "NOP                              BREQ VI05, VI06, top\n"
     "NOP                              INTADD VI04, VI02, VI03\n"
     "done:\n"
     "NOP                              BRNE VI05, VI06, 2\n"
     "NOP                              INTADDS VI07, VI07, 1\n"
     "NOP                              INTADDS VI08, VI08, 1\n"
     "NOP[E]                           NOP\n"},
    // The divider and the elementary functions, each result read before it
    // is fixed, each held by the unit's throughput, division by zero (the
    // sticky flags) and guards that do not hold, with the waits between.
    {"functions",
     "NOP                              DIVQ Q, VF01x, VF04y\n"
     "NOP                              DIVQ Q, VF04w, VF00x\n"
     "NOP                              DIVQ Q, VF00x, VF00x\n"
     "NOP                              DIVSQRTQ Q, VF04x, VF04z\n"
     "MULVq VF05, VF04, Q              SQRTQ Q, VF04w\n"
     "NOP                              WAITQ\n"
     "NOP                              ATANP P, VF04x\n"
     "NOP                              ATANYXP P, VF04\n"
     "NOP                              ATANZXP P, VF01\n"
     "NOP                              EXPNP P, VF04y\n"
     "NOP                              LENP P, VF01\n"
     "NOP                              RCPP P, VF04x\n"
     "NOP                              RLENP P, VF04\n"
     "NOP                              RSQLENP P, VF04\n"
     "NOP                              RSQRTP P, VF04z\n"
     "NOP                              SQLENP P, VF04\n"
     "NOP                              SINP P, VF01y\n"
     "NOP                              SQRTP P, VF04w\n"
     "ADDV VF06, VF04, VF04            SUMP P, VF04\n"
     "NOP                              SQRTP P, VF06x\n"
     "NOP                              WAITP\n"
     "NOP[E]                           NOP\n"},
};

INSTANTIATE_TEST_SUITE_P(Programs, SpecialisedForms, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<TProgramCase>& param) {
                           return param.param.Name;
                         });

}  // namespace
}  // namespace zarvik
