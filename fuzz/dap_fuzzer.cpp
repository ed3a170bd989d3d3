// Fuzz target: the adapter's message reader over arbitrary bytes. Whatever
// comes, each thing handed on is a message (a JSON object) or a problem to
// answer, the input's end comes once and last, and the messages do not
// depend on how the bytes were cut into reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dap/dap_framing.h"
#include "fuzz_checks.h"

namespace {

using zarvik::dap::TFrameReader;
using zarvik::dap::TIncoming;
using zarvik::fuzz::Require;

struct TRecord {
  std::vector<std::string> Messages;
  int Problems = 0;
  int Ends = 0;
  bool AfterEnd = false;
};

TFrameReader::TDeliver Recorder(TRecord& record) {
  return [&record](TIncoming incoming) {
    if (record.Ends > 0) record.AfterEnd = true;
    if (incoming.Closed) {
      ++record.Ends;
      return;
    }
    if (!incoming.Problem.empty()) {
      Require(incoming.Message.is_null(), "a problem carries no message");
      ++record.Problems;
      return;
    }
    Require(incoming.Message.is_object(), "a message is a JSON object");
    record.Messages.push_back(incoming.Message.dump());
  };
}

void CheckEnded(const TRecord& record) {
  Require(record.Ends == 1, "the end comes once");
  Require(!record.AfterEnd, "nothing comes after the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  TRecord whole;
  {
    TFrameReader reader(Recorder(whole));
    reader.Append(bytes);
    reader.Finish();
  }
  CheckEnded(whole);

  // The same bytes in reads of 1 to 16 bytes, the sizes taken from the bytes.
  TRecord pieces;
  {
    TFrameReader reader(Recorder(pieces));
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t length =
          std::min<std::size_t>(1 + static_cast<unsigned char>(bytes[at]) % 16, size - at);
      reader.Append(bytes.substr(at, length));
      at += length;
    }
    reader.Finish();
  }
  CheckEnded(pieces);
  Require(pieces.Messages == whole.Messages, "the messages do not depend on how the bytes were read");

  // A stall between the reads answers what waits and reads on.
  TRecord stalled;
  {
    TFrameReader reader(Recorder(stalled));
    const std::size_t half = size / 2;
    reader.Append(bytes.substr(0, half));
    reader.Stalled();
    reader.Append(bytes.substr(half));
    reader.Stalled();
    reader.Finish();
  }
  CheckEnded(stalled);
  return 0;
}
