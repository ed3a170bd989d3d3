#include "asm/assembler.h"

namespace zarvik {

int DecodeOperand(TMachine&, int, int, int, const char*) { return 0; }
bool MatchesMask(const char*, const char*) { return false; }
TImmediate ReadSmallImmediate(const TMachine&, const char*) { return {}; }
TImmediate ReadWideImmediate(const TMachine&, const char*) { return {}; }
uint32_t ReadHexadecimal(const char*) { return 0; }
float ReadFloat(const char*) { return 0.0f; }
int ReadVIRegister(const char*, char*) { return -1; }
int ReadVFRegister(const char*, char*) { return -1; }

}  // namespace zarvik
