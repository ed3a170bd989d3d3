#include "asm/assembler.h"

namespace zarvik {

int DecodeInstructionLine(TMachine&, const char*) { return 0; }
bool LookupMnemonic(const TInstrDefs&, const char*, int, TMnemonicMatch&) { return false; }

}  // namespace zarvik
