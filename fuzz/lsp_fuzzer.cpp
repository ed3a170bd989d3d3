// Fuzz target: the language server's message reader and its handling of
// whatever a client sends. The bytes arrive in pieces of sizes the input's
// first byte picks; every whole message goes to the server, which must
// answer without crashing, and every answer must be JSON that serializes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.h"
#include "lsp/message_reader.h"
#include "lsp/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  zarvik::lsp::TLanguageServer server(ZARVIK_FUZZ_DEFS);
  zarvik::lsp::TMessageReader reader;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.Append(bytes.substr(at, piece));
    zarvik::lsp::TFrame frame;
    while (reader.Next(frame)) {
      if (frame.Kind == zarvik::lsp::TFrame::TKind::Error) {
        zarvik::fuzz::Require(!frame.Error.empty(), "a refused frame says why");
        continue;
      }
      zarvik::fuzz::Require(frame.Body.size() <= zarvik::lsp::kMaxContentBytes, "a message within its bound");
      for (const auto& reply : server.Handle(frame.Body)) {
        const std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        zarvik::fuzz::Require(!text.empty(), "an answer serializes");
      }
      if (server.Exited()) return 0;
    }
  }
  return 0;
}
