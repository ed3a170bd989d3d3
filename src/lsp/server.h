// The language server: the protocol's requests and notifications over the
// open documents, on the loader and the definitions the runner uses.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/defs.h"
#include "lsp/document.h"

namespace zarvik::lsp {

using TJson = nlohmann::json;

// The error codes of the protocol.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kServerNotInitialized = -32002;

class TLanguageServer {
 public:
  // `defsPath`: the definitions file (--defs, or the bundled one); a client
  // setting may choose another.
  explicit TLanguageServer(std::string defsPath);

  // Handles one message's text; the messages to send come back in order.
  std::vector<TJson> Handle(const std::string& body);
  // A frame the reader refused: an error response without an id.
  static TJson FrameError(const std::string& why);
  // True once "exit" came; the exit status then.
  bool Exited() const { return exited_; }
  int ExitStatus() const { return shutdown_ ? 0 : 1; }

  const TInstrDefs& Definitions() const { return *defs_; }
  TDocument* Find(const std::string& uri);

 private:
  std::vector<TJson> Dispatch(const TJson& message);
  TJson Request(const std::string& method, const TJson& params);
  void Notification(const std::string& method, const TJson& params);
  TJson Initialize(const TJson& params);
  void LoadDefinitions(const std::string& path);
  void Configure(const TJson& settings);
  void Publish(TDocument& document);
  void PublishAll();

  std::string defaultDefsPath_;
  std::string defsPath_;
  std::string defsProblem_;
  std::unique_ptr<TInstrDefs> defs_ = std::make_unique<TInstrDefs>();
  std::map<std::string, std::unique_ptr<TDocument>> documents_;
  std::vector<TJson> outgoing_;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
};

// Serves the protocol on two file descriptors until "exit" or the end of
// the input; returns the exit status.
int Serve(int in, int out, const std::string& defsPath);

}  // namespace zarvik::lsp
