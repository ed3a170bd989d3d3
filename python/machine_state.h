// The whole state of a script's machine as a value: what a snapshot keeps
// and a restore gives back, and its bytes for pickling. The program is kept
// as source that assembles back to it, the countdowns as cycles left, so
// that the state means the same in another machine or another process.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "debugger/stop_rules.h"

namespace zarvik {

class TScriptMachine;
enum class TScriptStop;

struct TMachineState {
  std::string DefsText;  // the definitions the machine was made with
  bool ProgramLoaded = false;
  std::string ProgramName;
  std::string Source;

  struct TRegisterState {
    int64_t Stall = 0;  // cycles until it may be read
    int32_t LastRead = 0;
    int32_t LastWrite = 0;
    uint32_t Lanes[4] = {};
  };
  TRegisterState Regs[kRegisterCount];
  uint16_t CurrentLine = 0;
  int32_t CycleCount = 0;
  uint64_t CycleTotal = 0;
  std::vector<TQuadword> Memory = std::vector<TQuadword>(kMemoryQuadwords);
  uint16_t ClipFlags[4] = {};
  uint32_t StatusFlags = 0;
  int8_t MacFlags[4] = {};
  uint32_t RandomState = 1;

  // Per program line.
  std::vector<int32_t> LineCycles;
  std::vector<int32_t> Breakpoints;

  // The issue counters that run or name the line that started them.
  struct TCounter {
    int32_t Def = 0;
    int32_t Variant = 0;
    int64_t Left = 0;
    uint16_t IssuedBy = 0;
  };
  std::vector<TCounter> Counters;

  std::vector<std::pair<int, TLineRuleSpec>> LineRules;
  std::vector<TWatchSpec> Watches;
  int32_t LastStop = 0;  // a TScriptStop
};

// The state of `script`; `watches` are the watchpoints as the user set them.
TMachineState CaptureState(TScriptMachine& script, const std::vector<TWatchSpec>& watches,
                           const std::string& defsText);

// The bytes of a state and back; false with the reason for bytes that are
// not a state of this format.
std::string StateBytes(const TMachineState& state);
bool StateFromBytes(const std::string& bytes, TMachineState& state, std::string& error);

}  // namespace zarvik
