/*
 * Builds the final state in steps meant to run in turn: StateHeader creates the object,
 * AddMachineState appends to it and StateText prints it. The ordered JSON type keeps keys as they
 * were inserted, so the order of the statements is the order in the output, and moving one changes
 * the text. ConditionJson makes a separate object for a condition that failed.
 */
#include "cli/state_json.h"

#include <fmt/format.h>

#include "core/register_names.h"
#include "core/utf8.h"
#include "core/version.h"

namespace zarvik {

namespace {

// Raw bits in eight digits, so 1 gives "0x00000001"; a lane that holds a NaN survives, which a
// JSON number could not express.
std::string Hex32(uint32_t bits) { return fmt::format("0x{:08X}", bits); }

nlohmann::ordered_json Lanes(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return nlohmann::ordered_json::array({Hex32(x), Hex32(y), Hex32(z), Hex32(w)});
}

// `slot` indexes Regs directly and must be in range. The signed `value` is added for VI registers
// beside the raw lanes.
nlohmann::ordered_json RegisterJson(const TMachine& machine, int slot, bool isVI) {
  const TRegister& reg = machine.Regs[slot];
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (isVI) out["value"] = reg.VISigned();
  out["lanes"] = Lanes(reg.X, reg.Y, reg.Z, reg.W);
  out["stall"] = machine.Stall(slot);
  out["last_read"] = reg.LastRead;
  out["last_write"] = reg.LastWrite;
  return out;
}

}  // namespace

nlohmann::ordered_json StateHeader(const std::string& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["format_version"] = kStateFormatVersion;
  out["tool_version"] = kVersion;
  out["status"] = status;
  return out;
}

nlohmann::ordered_json ConditionJson(const TProblem& problem) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["line"] = problem.ProgramLine;
  out["condition"] = ValidUtf8(problem.Expression);
  out["column"] = problem.Column;
  out["cause"] = ValidUtf8(problem.Cause);
  out["text"] = ValidUtf8(problem.Text);
  return out;
}

void AddMachineState(nlohmann::ordered_json& out, const TMachine& machine, const std::string& error,
                     uint64_t cycleTotal) {
  if (!error.empty()) out["error"] = ValidUtf8(error);
  out["current_line"] = machine.CurrentLine;
  out["cycle_count"] = cycleTotal;
  out["machine_cycle_count"] = machine.CycleCount;
  out["line_count"] = machine.LineCount;
  out["label_count"] = machine.LabelCount;
  nlohmann::ordered_json cycles = nlohmann::ordered_json::array();
  // The loop ends at kMaxLines whatever LineCount says, so the array can be shorter than
  // `line_count`.
  for (int i = 0; i < machine.LineCount && i < kMaxLines; ++i) cycles.push_back(machine.Lines[i].LineCycles);
  out["line_cycles"] = cycles;

  nlohmann::ordered_json regs = nlohmann::ordered_json::object();
  // RegisterNames in summary.cpp lists the registers in this same order; a change here belongs
  // there too.
  for (int n = 0; n < 32; ++n) regs[RegisterName(VFSlot(n))] = RegisterJson(machine, VFSlot(n), false);
  regs["ACC"] = RegisterJson(machine, kSlotAcc, false);
  regs["I"] = RegisterJson(machine, kSlotI, false);
  regs["Q"] = RegisterJson(machine, kSlotQ, false);
  regs["P"] = RegisterJson(machine, kSlotP, false);
  regs["R"] = RegisterJson(machine, kSlotR, false);
  for (int n = 0; n < 16; ++n) regs[RegisterName(VISlot(n))] = RegisterJson(machine, VISlot(n), true);
  out["registers"] = regs;

  nlohmann::ordered_json flags = nlohmann::ordered_json::object();
  flags["clip"] = nlohmann::ordered_json::array(
      {machine.ClipFlags[0], machine.ClipFlags[1], machine.ClipFlags[2], machine.ClipFlags[3]});
  flags["status"] = machine.StatusFlags;
  flags["mac"] = nlohmann::ordered_json::array(
      {machine.MacFlags[0], machine.MacFlags[1], machine.MacFlags[2], machine.MacFlags[3]});
  out["flags"] = flags;

  nlohmann::ordered_json memory = nlohmann::ordered_json::object();
  for (int a = 0; a < kMemoryQuadwords; ++a) {
    const TQuadword& q = machine.DataMemory[a];
    // Quadwords of four zero words are left out, so a missing key means zero. The test is on bits:
    // a word of 0x80000000 is kept. Keys are decimal quadword indexes, not byte addresses: the
    // quadword at index 16 is under "16".
    if ((q.Words[0] | q.Words[1] | q.Words[2] | q.Words[3]) == 0) continue;
    memory[std::to_string(a)] = Lanes(q.Words[0], q.Words[1], q.Words[2], q.Words[3]);
  }
  out["memory"] = memory;
}

// Indents by two spaces; the `false` leaves characters outside ASCII as they are instead of
// escaping them.
std::string StateText(const nlohmann::ordered_json& state) {
  // Every text was made valid UTF-8 on its way in; the replacement is the
  // last guard, so that no text can make the dump throw.
  return state.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zarvik
