// What is wrong with a line the loader refused: the cause that a message
// gives after the syntax error's own text.
#pragma once

#include <string>

#include "core/machine.h"

namespace zarvik {

// The cause for the prepared instruction line `text` (comment removed,
// cleaned), read against the definitions and the lines stored so far; empty
// when none is found.
std::string InstructionLineCause(const TMachine& machine, const char* text);
// The cause for a label line whose name (without the ":") is `name`;
// `ordinal` counts the label lines so far, this one included.
std::string LabelLineCause(const char* name, int ordinal);

}  // namespace zarvik
