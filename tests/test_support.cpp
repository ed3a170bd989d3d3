#include "test_support.h"

#include "asm/assembler.h"
#include "core/engine.h"

namespace zarvik::test {

std::string SourcePath(const std::string& relative) {
  return std::string(ZARVIK_SOURCE_DIR) + "/" + relative;
}

std::unique_ptr<TMachine> MakeMachine() {
  auto machine = std::make_unique<TMachine>();
  LoadInstrDefs(machine->InstrDefs, SourcePath("data/instructions.txt").c_str());
  ResetMachine(*machine);
  machine->SeedClock = [] { return 12345u; };
  return machine;
}

bool Assemble(TMachine& machine, const std::string& source, std::string* message) {
  char buffer[kMessageSize] = {};
  const int ok = LoadSourceFromText(machine, source.data(), source.size(), buffer);
  if (message != nullptr) *message = buffer;
  return ok == 1;
}

void StepLines(TMachine& machine, int count) {
  for (int i = 0; i < count; ++i) StepLine(machine);
}

void SetVF(TMachine& machine, int slot, float x, float y, float z, float w) {
  TRegister& reg = machine.Regs[slot];
  reg.X = Bits(x);
  reg.Y = Bits(y);
  reg.Z = Bits(z);
  reg.W = Bits(w);
}

TReportRecorder::TReportRecorder(TMachine& machine) {
  machine.Report = &TReportRecorder::Record;
  machine.ReportContext = this;
}

void TReportRecorder::Record(void* context, int32_t unit, int32_t code) {
  static_cast<TReportRecorder*>(context)->Reports.emplace_back(unit, code);
}

}  // namespace zarvik::test
