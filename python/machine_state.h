// The whole state of a script's machine as a value: what a snapshot keeps
// and a restore gives back, and its bytes for pickling. The program is kept
// as source that assembles back to it, the countdowns as cycles left, so
// that the state means the same in another machine or another process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/event.h"
#include "core/machine.h"
#include "debugger/execution_history.h"
#include "debugger/stop_rules.h"
#include "replay_journal.h"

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

  // What the session counted and kept of the run so far, so that the
  // restored machine goes on as the original would: the arrivals at each
  // rule's line (by LineRules) and the counted writes of each watchpoint (by
  // Watches), which hit conditions read; the steps; the debug log's lines;
  // the profile's counts by program line; the report events (without lines
  // of text, whose texts live in the machine's pool).
  std::vector<int64_t> RuleHits;
  std::vector<int64_t> WatchHits;
  uint64_t Steps = 0;
  std::vector<std::string> LogLines;
  std::vector<TLineProfile> Profile;
  std::vector<TEvent> Events;
  // How the machine came here since its step history began (none for a
  // machine without one), for a copy whose history reaches as far back.
  std::shared_ptr<const TReplayJournal> Journal;
};

// The state of `script`; `watches` are the watchpoints as the user set them.
TMachineState CaptureState(TScriptMachine& script, const std::vector<TWatchSpec>& watches,
                           const std::string& defsText);

// The bytes of a state and back; false with the reason for bytes that are
// not a state of this format.
std::string StateBytes(const TMachineState& state);
bool StateFromBytes(const std::string& bytes, TMachineState& state, std::string& error);

}  // namespace zarvik
