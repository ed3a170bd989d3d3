#include "present/register_edit.h"

#include <bit>

namespace zarvik {

TRegisterFields RegisterFields(const TMachine& machine, int slot, TRegisterFormat format) {
  if (slot < 0 || slot >= kRegisterCount) return {};
  return RegisterFields(machine.Regs[slot], slot, machine.Stall(slot), format);
}

TRegisterFields RegisterFields(const TRegister& reg, int slot, int32_t stall, TRegisterFormat format) {
  TRegisterFields fields;
  if (slot < 0 || slot >= kRegisterCount) return fields;
  if (IsVISlot(slot)) {
    fields.Lanes[0] = VIValueText(reg.VI(), format);
  } else {
    for (int lane = 0; lane < 4; ++lane) fields.Lanes[lane] = DetailLaneText(reg.Lane(lane), format);
  }
  fields.Stall = std::to_string(stall);
  fields.LastRead = std::to_string(reg.LastRead);
  fields.LastWrite = std::to_string(reg.LastWrite);
  return fields;
}

TLaneEdit ApplyLaneEdit(TMachine& machine, int slot, int lane, std::string_view text,
                        TRegisterFormat format) {
  if (slot < 0 || slot >= kRegisterCount || lane < 0 || lane > 3) {
    return text.empty() ? TLaneEdit::NotWritten : TLaneEdit::ClearField;
  }
  TRegister& reg = machine.Regs[slot];
  if (IsVISlot(slot)) {
    if (lane != 0) return text.empty() ? TLaneEdit::NotWritten : TLaneEdit::Refused;
    if (format == TRegisterFormat::Hexadecimal) return TLaneEdit::NotWritten;
    reg.SetVI(static_cast<uint16_t>(static_cast<uint32_t>(ReadDecimalText(text)) & 0xFFFFu));
    return TLaneEdit::Written;
  }
  if (format != TRegisterFormat::FloatingPoint) return TLaneEdit::NotWritten;
  reg.SetLane(lane, std::bit_cast<uint32_t>(ReadFloatText(text)));
  return TLaneEdit::Written;
}

}  // namespace zarvik
