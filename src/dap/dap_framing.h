// The adapter's framing: messages behind a "Content-Length: N" header (the
// field name in any case, other fields allowed) and a blank line. Whatever
// the bytes, the reader hands on either a message or a problem to answer
// with an error, and finds the next header. It holds no thread, so that the
// transport and a fuzz target drive the same code.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zarvik::dap {

struct TIncoming {
  bool Closed = false;  // the input ended
  std::string Problem;  // non-empty: a malformed message, no JSON
  nlohmann::json Message;
};

class TFrameReader {
 public:
  using TDeliver = std::function<void(TIncoming)>;
  // A body longer than this is refused rather than waited for.
  static constexpr std::size_t kMaxBody = std::size_t{64} << 20;

  explicit TFrameReader(TDeliver deliver) : deliver_(std::move(deliver)) {}

  // Bytes as they came; whole messages are handed on at once.
  void Append(std::string_view bytes);
  // No bytes came for a while: an incomplete message never ends, and what
  // is there is answered.
  void Stalled() { Parse(true); }
  // The input ended: a message cut off is answered, then the end.
  void Finish();
  bool Empty() const { return buffer_.empty(); }

 private:
  void Parse(bool stalled);
  void DeliverBody(std::string body);

  TDeliver deliver_;
  std::string buffer_;
};

}  // namespace zarvik::dap
