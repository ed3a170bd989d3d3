// What the session tells the front ends: that its state changed (and what
// of it), and the messages a command ends with. A front end turns the first
// into its own refresh (the window into its views' refresh order) and shows
// the second its own way (a message box, a line on stderr, an output event,
// an entry of a list). The session drives no view.
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"

namespace zarvik {

// One kind of change; a notice carries a set of them.
enum class TChange : uint16_t {
  Registers = 1u << 0,  // register values, countdowns and stamps
  Memory = 1u << 1,     // the data memory
  Flags = 1u << 2,      // the clip, status and MAC flag words
  Line = 1u << 3,       // the current line, the code view's selection
  Cycles = 1u << 4,     // the code view's cycle cells
  Status = 1u << 5,     // the instruction-status text
  Program = 1u << 6,    // the program store and the code view's rows
  Commands = 1u << 7,   // whether a program is loaded: what may be run
  Breakpoints = 1u << 8,
  Log = 1u << 9,       // the debug log has new lines
  Stepped = 1u << 10,  // steps ran: every view of the machine follows it
};

class TChanges {
 public:
  constexpr TChanges() = default;
  constexpr TChanges(TChange change) : bits_(static_cast<uint16_t>(change)) {}  // NOLINT: a set of one
  constexpr bool Has(TChange change) const { return (bits_ & static_cast<uint16_t>(change)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TChanges Without(TChange change) const {
    return TChanges(bits_ & ~static_cast<unsigned>(change));
  }
  constexpr TChanges operator|(TChanges other) const { return TChanges(bits_ | other.bits_); }
  constexpr TChanges& operator|=(TChanges other) {
    bits_ |= other.bits_;
    return *this;
  }
  constexpr bool operator==(const TChanges&) const = default;

 private:
  constexpr explicit TChanges(unsigned bits) : bits_(static_cast<uint16_t>(bits)) {}
  uint16_t bits_ = 0;
};
constexpr TChanges operator|(TChange a, TChange b) { return TChanges(a) | b; }

// What a step changes, for everyone who shows the machine.
inline constexpr TChanges kStepChanges = TChange::Registers | TChange::Memory | TChange::Flags |
                                         TChange::Line | TChange::Cycles | TChange::Status | TChange::Log |
                                         TChange::Stepped;

struct TStateChange {
  TChanges What;
  const TMachine& Machine;
};

// The views of the machine that a notice brings up to date, in the order a
// step refreshes them: memory, register detail, instruction status, flags,
// the fast register grids.
enum class TViewRefresh : uint8_t { Memory, RegisterDetail, InstrStatus, Flags, FastGrids };
struct TViewRefreshes {
  TViewRefresh Views[5] = {};
  int Count = 0;
  const TViewRefresh* begin() const { return Views; }
  const TViewRefresh* end() const { return Views + Count; }
};
constexpr TViewRefreshes RefreshesOf(TChanges what) {
  TViewRefreshes refreshes;
  const auto add = [&refreshes](bool wanted, TViewRefresh view) {
    if (wanted) refreshes.Views[refreshes.Count++] = view;
  };
  add(what.Has(TChange::Memory), TViewRefresh::Memory);
  add(what.Has(TChange::Registers), TViewRefresh::RegisterDetail);
  add(what.Has(TChange::Status), TViewRefresh::InstrStatus);
  add(what.Has(TChange::Flags), TViewRefresh::Flags);
  // The grids follow the steps; a reset or restart leaves them to the
  // register detail's refresh.
  add(what.Has(TChange::Stepped), TViewRefresh::FastGrids);
  return refreshes;
}

class TSessionObserver {
 public:
  virtual ~TSessionObserver() = default;
  // The changes this observer shows. The session does the work of one only
  // while an observer follows it: the code view's cycle cells and selection
  // are kept step by step (each step of a run's batches noted at its
  // beginning) only for someone who follows Cycles.
  virtual TChanges Follows() const { return {}; }
  // The session's state changed; sent between commands and between the
  // steps of a run (at its polls), never inside a step. The machine is
  // consistent: a step's work is whole, or an error ended it.
  virtual void StateChanged(const TStateChange& /*change*/) {}
  // A long command (the code view's fill) is under way: a front end with an
  // event loop lets its events through. The state changes so far were sent.
  virtual void Working() {}
};

// The session's front end: an observer that also shows the messages. The
// window shows message boxes; the runner prints lines on stderr.
class TFrontEnd : public TSessionObserver {
 public:
  // A message box with OK and Cancel and no caption of its own ("End of
  // Program" after the step that met the end, a memory image that cannot
  // be read). The state changes of the command were sent before it.
  virtual void ShowMessage(const std::string& text) = 0;
  // The box for an error that ended a command (floating point, memory).
  virtual void ShowError(const std::string& text) = 0;
  // A load that failed (a syntax error, a file that cannot be read).
  virtual void ShowWarning(const std::string& text) { ShowMessage(text); }
  // True to keep the step history (a front end that steps back).
  virtual bool KeepsStepHistory() const { return false; }
};

}  // namespace zarvik
