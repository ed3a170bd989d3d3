// The data memory as the protocol's bytes: quadword a at byte 16 * a, lanes
// x..w, each word little-endian. A memory reference names a base ("data" for
// the start, "mem[N]" for quadword N); every offset and count from a client
// is checked against overflow before it touches memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"

namespace zarvik::dap {

inline constexpr int64_t kMemoryBytes = int64_t{kMemoryQuadwords} * 16;
inline constexpr const char* kDataReference = "data";

// The reference a quadword's variable carries.
std::string QuadwordReference(int address);
// The byte that a reference names, or nothing when it names none.
std::optional<int64_t> ReferenceBase(std::string_view reference);

// The bytes [base + offset, base + offset + count) of a request, clipped to
// the memory: the bytes that can be read are [From, To); Unreadable counts
// the rest of the request.
struct TByteRange {
  int64_t From = 0;
  int64_t To = 0;
  int64_t Unreadable = 0;
};
// `count` >= 0; `base` + `offset` may lie anywhere, even past int64's range.
TByteRange ClipToMemory(int64_t base, int64_t offset, int64_t count);
// The first byte of a write of `size` bytes, or nothing when any byte of it
// would fall outside the memory.
std::optional<int64_t> WriteStart(int64_t base, int64_t offset, std::size_t size);

std::vector<unsigned char> ReadBytes(const TMachine& machine, int64_t from, int64_t to);
void WriteByte(TMachine& machine, int64_t at, unsigned char byte);

std::string Base64(const unsigned char* data, std::size_t size);
// False when the text holds a character outside the alphabet.
bool FromBase64(std::string_view text, std::vector<unsigned char>& out);

}  // namespace zarvik::dap
