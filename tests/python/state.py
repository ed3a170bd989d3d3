"""The machine's state in the shape of the runner's JSON, read through the
module's views, so that a comparison checks the views bit for bit."""

import zarvik


def hex32(bits):
    return "0x%08X" % int(bits)


def _lanes(machine, name, slot):
    if name.startswith("VF"):
        return machine.vf_bits[slot]
    if name.startswith("VI"):
        return machine.vi_bits[slot - 32]
    return getattr(machine, name.lower()).view("uint32")


def state_of(machine, status):
    stalls = machine.stalls
    registers = {}
    for slot, name in enumerate(zarvik.REGISTER_NAMES):
        entry = {"value": int(machine.vi[slot - 32])} if name.startswith("VI") else {}
        entry["lanes"] = [hex32(b) for b in _lanes(machine, name, slot)]
        entry["stall"] = int(stalls[slot])
        entry["last_read"] = int(machine.last_read[slot])
        entry["last_write"] = int(machine.last_write[slot])
        registers[name] = entry
    state = {"status": status}
    if status == "error":
        state["error"] = machine.error
    state.update({
        "current_line": machine.current_line,
        "cycle_count": machine.cycle_count,
        "machine_cycle_count": machine.machine_cycle_count,
        "line_count": machine.line_count,
        "label_count": machine.label_count,
        "line_cycles": [int(c) for c in machine.line_cycles],
        "registers": registers,
        "flags": {
            "clip": [int(c) for c in machine.clip_flags],
            "status": machine.status_flags,
            "mac": [int(c) for c in machine.mac_flags],
        },
        "memory": {str(a): [hex32(b) for b in q] for a, q in enumerate(machine.memory_bits) if q.any()},
    })
    return state
