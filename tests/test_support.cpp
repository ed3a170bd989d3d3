/*
 * Runs shell commands for tests, prepares files for them in a folder that lasts as long as the
 * process, and builds and steps machines. The stepping helpers and TReportRecorder all go through
 * the one context that Engine() returns, so a clock or report hook set there holds for every
 * machine stepped that way. Call MakeMachine first, then Assemble, then StepLine or StepLines,
 * with a recorder alive during the steps whose events are wanted.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "asm/assembler.h"
#include "engine/engine.h"

namespace zarvik::test {

std::string SourcePath(const std::string& relative) {
  return std::string(ZARVIK_SOURCE_DIR) + "/" + relative;
}

const std::string& TempFolder() {
  // Never destroyed: the removal at exit still reads it.
  static const std::string* const folder = [] {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string.
    std::string pattern = ::testing::TempDir() + "zarvik_test_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(TempFolder()); });
    return new std::string(pattern + "/");
  }();
  return *folder;
}

const std::string& SlowNopDefinitions() {
  static const std::string* const path = [] {
    std::ifstream in(SourcePath("data/instructions.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A definition is unit, mnemonic, variant set, operand count, the
    // patterns (none for NOP), throughput, spare: the upper NOP's throughput
    // is three lines after its mnemonic.
    for (std::size_t i = 1; i + 3 < lines.size(); ++i) {
      if (lines[i] == "NOP" && lines[i - 1] == "0") {
        // This is 2^30. In kWrapProgram the first step takes 1 cycle and the next four take 2^30
        // each, which gives 2^32 + 1.
        lines[i + 3] = "1073741824";
        break;
      }
    }
    auto* written = new std::string(TempFolder() + "slow_nop_instructions.txt");
    // The stream closes when the lambda returns, so the file is fully written before a caller gets
    // its path.
    std::ofstream out(*written);
    for (const std::string& line : lines) out << line << '\n';
    return written;
  }();
  return *path;
}

TShellResult RunShell(const std::string& command) {
  // A number for each call keeps commands run at the same time from sharing an error file.
  static std::atomic<int> serial{0};
  const std::string errPath = TempFolder() + "shell_stderr_" + std::to_string(serial++) + ".txt";
  TShellResult result;
  FILE* pipe = popen((command + " 2>'" + errPath + "'").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.Out.append(buffer.data(), n);
  // pclose waits for the shell to end, so the error file is read only afterwards. Its result is a
  // wait status, not the exit code: a shell ended by a signal gives -1 here.
  const int raw = pclose(pipe);
  result.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(errPath, std::ios::binary);
  result.Err.assign(std::istreambuf_iterator<char>(err), {});
  std::filesystem::remove(errPath);
  return result;
}

std::unique_ptr<TMachine> MakeMachine() {
  auto machine = std::make_unique<TMachine>();
  LoadInstrDefs(machine->InstrDefs, SourcePath("data/instructions.txt").c_str());
  ResetMachine(*machine);
  Engine().SeedClock = [] { return 12345u; };
  return machine;
}

TEngineContext& Engine() {
  static TEngineContext engine;
  return engine;
}

void StepLine(TMachine& machine) { zarvik::StepLine(machine, Engine()); }

bool Assemble(TMachine& machine, const std::string& source, std::string* message) {
  // Zeroed so that the message is an empty string when the loader writes nothing.
  char buffer[kMessageSize] = {};
  const int ok = LoadSourceFromText(machine, source.data(), source.size(), buffer);
  if (message != nullptr) *message = buffer;
  return ok == 1;
}

void StepLines(TMachine& machine, int count) {
  for (int i = 0; i < count; ++i) StepLine(machine);
}

std::vector<std::string> TimingSources() {
  std::vector<std::string> sources;
  for (const char* example : {"stall_chain", "mixed", "vector_loop", "branch_loop", "scale"}) {
    std::ifstream file(SourcePath(std::string("examples/") + example + ".zv"));
    sources.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // INTADDW puts 2000 into VI01, and STOREI then uses that as its address.
  sources.push_back(
      "NOP BRA 2\nNOP BRA 3\nNOP NOP\nNOP NOP\nNOP INTADDW VI01, VI00, 2000\n"
      "NOP STOREI VI01, (VI01)\nNOP[E] NOP\n");
  return sources;
}

void SetVF(TMachine& machine, int slot, float x, float y, float z, float w) {
  TRegister& reg = machine.Regs[slot];
  // The lanes hold raw bits, not floats: 1.0f is stored as 0x3F800000.
  reg.X = Bits(x);
  reg.Y = Bits(y);
  reg.Z = Bits(z);
  reg.W = Bits(w);
}

TReportRecorder::TReportRecorder(TMachine&) {
  Engine().Report = &TReportRecorder::Record;
  Engine().ReportContext = this;
}

TReportRecorder::~TReportRecorder() {
  // The hook is cleared, not handed back to an earlier recorder, so the lifetimes of two recorders
  // must not overlap.
  Engine().Report = nullptr;
  Engine().ReportContext = nullptr;
}

// The engine's (unit, code) pairs; the cycles a wait lets pass have none.
void TReportRecorder::Record(void* context, const TEvent& event) {
  auto& recorder = *static_cast<TReportRecorder*>(context);
  // Events also keeps the waits, so an index into it need not match the same index in Reports.
  recorder.Events.push_back(event);
  if (event.Cause != TCause::Wait) recorder.Reports.emplace_back(event.Unit, event.Status);
}

}  // namespace zarvik::test
