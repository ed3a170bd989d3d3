// The framing of the Language Server Protocol: each message is a header of
// "Name: value" lines ended by an empty line, then Content-Length bytes of
// JSON. The reader takes bytes as they come and hands out whole messages or
// what was wrong with one; a client can send anything, so every length is
// bounded and a bad frame costs only itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvik::lsp {

inline constexpr std::size_t kMaxHeaderBytes = 8192;
inline constexpr std::size_t kMaxContentBytes = std::size_t{8} << 20;  // 8 MiB

struct TFrame {
  enum class TKind { Message, Error };
  TKind Kind = TKind::Message;
  std::string Body;   // the message's JSON text
  std::string Error;  // why a frame was refused
};

class TMessageReader {
 public:
  // Takes more bytes of the stream.
  void Append(std::string_view bytes);
  // The next whole message or refused frame; false when more bytes are needed.
  bool Next(TFrame& frame);

 private:
  enum class TState { Header, Body, Skip };
  bool ReadHeader(TFrame& frame);

  std::string buffer_;
  std::size_t start_ = 0;  // what is read of buffer_ is dropped now and then
  TState state_ = TState::Header;
  std::size_t length_ = 0;  // of the body being read or skipped
};

}  // namespace zarvik::lsp
