// Shared helpers of the tests: machines with the bundled definitions, sources
// assembled from text, and a recorder of the engine's reports.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "debugger/session.h"

namespace zarvik::test {

// Path of a file in the source tree ("data/instructions.txt", "examples/...").
std::string SourcePath(const std::string& relative);

// A folder of this test process's own (with a trailing "/"), made on first
// use and removed when the process ends: the tests write only there.
const std::string& TempFolder();

// A definitions file (in TempFolder) like the bundled one whose upper NOP
// has a throughput of 2^30: each NOP line after the first waits 2^30 - 1
// cycles for its issue counter, so kWrapProgram passes 2^32 + 1 cycles in
// five steps.
const std::string& SlowNopDefinitions();
inline constexpr const char* kWrapProgram = "NOP NOP\nNOP NOP\nNOP NOP\nNOP NOP\nNOP NOP\nNOP[E] NOP\n";
inline constexpr uint64_t kWrapProgramCycles = (uint64_t{1} << 32) + 1;

// What a shell command gave: its exit status (-1 when it did not exit), its
// standard output and its standard error.
struct TShellResult {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs `command` through the shell, capturing both outputs; the command must
// not redirect standard error itself. Standard input is the caller's choice
// (add "</dev/null" to the command for none).
TShellResult RunShell(const std::string& command);

// A reset machine (on the heap: it is large) with the bundled definitions.
std::unique_ptr<TMachine> MakeMachine();

// Assembles `source` into the machine; on failure the loader's message goes
// into `message` when given. Returns true on success.
bool Assemble(TMachine& machine, const std::string& source, std::string* message = nullptr);

// Steps `count` lines.
void StepLines(TMachine& machine, int count);

// Sources for the timing of line executions: the bundled examples (stalls of
// every cause, delay slots, the end of the program) and a program with a
// branch in a delay slot whose step a store out of memory ends.
std::vector<std::string> TimingSources();

inline uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
inline float Float(uint32_t bits) { return std::bit_cast<float>(bits); }

// Sets a register's four lanes from floats.
void SetVF(TMachine& machine, int slot, float x, float y, float z, float w);

// A front end without views that drops its messages.
class TQuietFrontEnd : public TFrontEnd {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
};

// The engine context of the tests that step a machine on their own: seeds
// from a fixed clock (MakeMachine sets it), nothing listens unless a
// TReportRecorder lives.
TEngineContext& Engine();
// One line stepped in that context.
void StepLine(TMachine& machine);

// Records every report the engine sends through the tests' context while it
// lives.
class TReportRecorder {
 public:
  explicit TReportRecorder(TMachine& machine);
  ~TReportRecorder();
  TReportRecorder(const TReportRecorder&) = delete;
  TReportRecorder& operator=(const TReportRecorder&) = delete;
  std::vector<std::pair<int, int>> Reports;
  std::vector<TEvent> Events;

 private:
  static void Record(void* context, const TEvent& event);
};

}  // namespace zarvik::test
