#include "asm/assembler.h"

namespace zarvik {

int LoadSource(TMachine& machine, const char*, char*, TLoadDetail*) { ResetMachine(machine); return 0; }
int LoadSourceFromText(TMachine& machine, const char*, std::size_t, char*, TLoadDetail*) { ResetMachine(machine); return 0; }
bool CheckBehavioursBuilt(const TMachine&, std::string&) { return true; }

}  // namespace zarvik
