/*
 * Builds one newline-terminated text block for a pair of instructions, upper half first: each gets
 * a ruled heading, its text in brackets and the wording for its counter. A fixed note on
 * throughput closes it.
 */
#include "present/instr_status.h"

namespace zarvik {

namespace {

// A counter of 4 reads "After 3 cycles"; 1, 0 and negative counters read as immediate.
std::string CanIssueText(int32_t counter) {
  return counter <= 1 ? std::string("Inmediatly")
                      : std::string("After ").append(std::to_string(counter - 1)).append(" cycles");
}

}  // namespace

std::string InstrStatusText(const TInstrStatusHalf& upper, const TInstrStatusHalf& lower) {
  std::string text;
  const auto add = [&text](std::string_view line) {
    text += line;
    text += '\n';
  };
  const char* const names[2] = {"    Instrucion UPPER    ", "    Instrucion LOWER    "};
  const TInstrStatusHalf* const halves[2] = {&upper, &lower};
  for (int unit = 0; unit < 2; ++unit) {
    add("------------------------");
    add(names[unit]);
    add("------------------------");
    add(std::string(" [").append(halves[unit]->Text).append("] "));
    add("Can be executed...");
    add(CanIssueText(halves[unit]->Counter));
    add("");
  }
  add("NOTE: Information is regarding instruction throughput.");
  add("Other issues such Register STALL may occur.");
  return text;
}

}  // namespace zarvik
