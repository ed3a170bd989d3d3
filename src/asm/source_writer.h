// The source writer: the loaded program as source text that the loader
// assembles back to the same program store.
//
// What round-trips: the label table (names, lines, order, duplicates and
// labels after the last line included), every line's LabelIndex, Marker,
// DefIndex, VariantCode and DestMask, and every field of every operand
// (Kind, Reg, Mask, BigImm, SmallImm, FloatImm to the bit, LabelRef), also
// those of operand texts that did not fit their kind when the program was
// loaded. Breakpoint and LineCycles are run-time state: the loader sets them
// to 0.
//
// Each instruction is written from what its fields hold and checked by
// decoding it again against the same definitions and labels; the first of a
// few spellings that reads back to the same fields is kept (a label
// reference keeps the label's own letter case; a number that a label name
// would capture is written another way; a float is written as the shortest
// decimal that reads back to its bits). A store the loader cannot have built
// (a NaN immediate, a definition index the table does not hold, labels out of
// line order, a line the loader would read in two pieces) is written as near
// as it goes, and a comment at the top of the text names each such line.
#pragma once

#include <string>

#include "core/machine.h"

namespace zarvik {

// The loaded program as source text that assembles back to the same program store.
std::string ProgramSource(const TMachine& machine);

// Writes ProgramSource to `path`; on failure `error` is
// "Cannot write the program source \"p\": reason".
bool WriteProgramSourceFile(const TMachine& machine, const std::string& path, std::string& error);

}  // namespace zarvik
