/*
 * Serves the Language Server Protocol over two file descriptors. Serve reads bytes, lets
 * TMessageReader cut them into frames and passes each message to TLanguageServer::Handle, whose
 * replies Send writes back in order. Dispatch tells requests from notifications by the presence of
 * an id and turns exceptions into error responses. Notifications keep the open documents current,
 * while requests read them together with the loaded definitions. Notices raised on the way collect
 * in outgoing_ and follow the response. A client must send "initialize" first and "shutdown"
 * before "exit" to get status 0.
 */
#include "lsp/server.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "lsp/features.h"
#include "lsp/message_reader.h"

namespace zarvik::lsp {
namespace {

TJson Response(const TJson& id, TJson result) {
  return TJson{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

TJson ErrorResponse(const TJson& id, int code, const std::string& message) {
  return TJson{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

TJson Notice(const std::string& method, TJson params) {
  return TJson{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// A request's failure, with its protocol code.
struct TRequestError {
  int Code;
  std::string Message;
};

// Gives a shared null for a missing member or a value that is no object, so lookups can be chained
// without a check at each level. The reference may point into `object` and must not outlive it.
const TJson& Member(const TJson& object, const char* name) {
  static const TJson kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

std::string StringMember(const TJson& object, const char* name) {
  const TJson& value = Member(object, name);
  if (!value.is_string())
    throw TRequestError{kInvalidParams, std::string("\"") + name + "\" must be a string"};
  return value.get<std::string>();
}

TPosition PositionOf(const TJson& params) {
  const TJson& position = Member(params, "position");
  const TJson& line = Member(position, "line");
  const TJson& character = Member(position, "character");
  if (!line.is_number_integer() || !character.is_number_integer()) {
    throw TRequestError{kInvalidParams, "a position needs whole numbers \"line\" and \"character\""};
  }
  // Values are held between 0 and 2^30 so that they fit an int: -5 becomes 0 and 3,000,000,000
  // becomes 1,073,741,824.
  const auto clamp = [](long long value) {
    return static_cast<int>(value < 0 ? 0 : (value > 1 << 30 ? 1 << 30 : value));
  };
  return TPosition{clamp(line.get<long long>()), clamp(character.get<long long>())};
}

std::string UriOf(const TJson& params) { return StringMember(Member(params, "textDocument"), "uri"); }

// One text change: a range and its new text, or the whole text.
void ApplyChange(TDocument& document, const TJson& change, int version) {
  const std::string text = StringMember(change, "text");
  const TJson& range = Member(change, "range");
  if (range.is_null()) {
    document.SetText(text, version);
    return;
  }
  const auto position = [](const TJson& at) {
    const TJson& line = Member(at, "line");
    const TJson& character = Member(at, "character");
    if (!line.is_number_integer() || !character.is_number_integer()) {
      throw TRequestError{kInvalidParams, "a range needs whole numbers \"line\" and \"character\""};
    }
    return TPosition{
        static_cast<int>(std::max<long long>(0, std::min<long long>(line.get<long long>(), 1 << 30))),
        static_cast<int>(std::max<long long>(0, std::min<long long>(character.get<long long>(), 1 << 30)))};
  };
  // The offsets refer to the text as the previous change left it, since each call stores its
  // result in the document before the next one runs.
  std::size_t begin = document.Offset(position(Member(range, "start")));
  std::size_t end = document.Offset(position(Member(range, "end")));
  // The ends may come reversed; without the swap end - begin would wrap around to a huge count.
  if (end < begin) std::swap(begin, end);
  std::string updated = document.Text();
  updated.replace(begin, end - begin, text);
  document.SetText(std::move(updated), version);
}

}  // namespace

TLanguageServer::TLanguageServer(std::string defsPath) : defaultDefsPath_(std::move(defsPath)) {
  LoadDefinitions(defaultDefsPath_);
}

// Loads into a fresh object and then replaces the current one, also after a failure, when
// defsProblem_ keeps the reason for Publish to show. The old definitions are destroyed here, so a
// reference taken from Definitions() earlier must not be used afterwards.
void TLanguageServer::LoadDefinitions(const std::string& path) {
  auto defs = std::make_unique<TInstrDefs>();
  TDefsLoadResult result;
  if (LoadInstrDefs(*defs, path.c_str(), &result) == 0) {
    defsProblem_ = "definitions file \"" + path + "\": " + DefsProblemText(result.Problem) +
                   (result.Line > 0 ? " (line " + std::to_string(result.Line) + ")" : std::string());
    // What was read before the problem still serves.
  } else {
    defsProblem_.clear();
  }
  defs_ = std::move(defs);
  defsPath_ = path;
}

TJson TLanguageServer::FrameError(const std::string& why) {
  return ErrorResponse(nullptr, kParseError, "Refused a message: " + why);
}

TDocument* TLanguageServer::Find(const std::string& uri) {
  const auto it = documents_.find(uri);
  return it == documents_.end() ? nullptr : it->second.get();
}

std::vector<TJson> TLanguageServer::Handle(const std::string& body) {
  TJson message = TJson::parse(body, nullptr, false);
  if (message.is_discarded()) return {ErrorResponse(nullptr, kParseError, "The message is no JSON")};
  outgoing_.clear();
  std::vector<TJson> replies = Dispatch(message);
  // Notices go after the response: a client that sends "initialize" gets its result before a
  // message about the definitions file.
  for (TJson& notice : outgoing_) replies.push_back(std::move(notice));
  outgoing_.clear();
  return replies;
}

std::vector<TJson> TLanguageServer::Dispatch(const TJson& message) {
  if (!message.is_object())
    return {ErrorResponse(nullptr, kInvalidRequest, "A message must be a JSON object")};
  const TJson& method = Member(message, "method");
  const bool hasId = message.contains("id");
  const TJson id = hasId ? message["id"] : TJson();
  // A null id is refused too: the message is no notification, and a reply could not be matched to
  // it.
  if (hasId && !id.is_string() && !id.is_number_integer()) {
    return {ErrorResponse(nullptr, kInvalidRequest, "An id must be a number or a string")};
  }
  if (!method.is_string()) {
    if (hasId && (message.contains("result") || message.contains("error"))) return {};  // a reply to us
    return {ErrorResponse(hasId ? id : TJson(), kInvalidRequest, "A message needs a \"method\"")};
  }
  const std::string name = method.get<std::string>();
  const TJson& params = Member(message, "params");
  try {
    // Notifications are handled before the two state checks, so "exit" gets through both before
    // "initialize" and after "shutdown".
    if (!hasId) {
      Notification(name, params);
      return {};
    }
    if (!initialized_ && name != "initialize") {
      return {ErrorResponse(id, kServerNotInitialized, "The server is not initialized yet")};
    }
    if (shutdown_) return {ErrorResponse(id, kInvalidRequest, "The server is shutting down")};
    return {Response(id, Request(name, params))};
  } catch (const TRequestError& error) {
    // A notification gets no answer in the protocol, not even for an error.
    if (!hasId) return {};
    return {ErrorResponse(id, error.Code, error.Message)};
  } catch (const TRenameError& error) {
    return {ErrorResponse(id, kInvalidParams, error.Why)};
  } catch (const TJson::exception& error) {
    if (!hasId) return {};
    return {ErrorResponse(id, kInvalidParams, std::string("Bad parameters: ") + error.what())};
  }
}

// The reply names what the server can do; a new method in Request needs its entry here for clients
// to use it. The 1 under "change" asks for the full text on each change, although ApplyChange
// takes ranges as well.
TJson TLanguageServer::Initialize(const TJson& params) {
  initialized_ = true;
  const TJson& options = Member(params, "initializationOptions");
  if (options.is_object()) Configure(options);
  return TJson{{"capabilities",
                {{"positionEncoding", "utf-16"},
                 {"textDocumentSync", {{"openClose", true}, {"change", 1}}},
                 {"hoverProvider", true},
                 {"completionProvider", {{"triggerCharacters", {".", ",", " ", "("}}}},
                 {"definitionProvider", true},
                 {"referencesProvider", true},
                 {"renameProvider", true},
                 {"documentSymbolProvider", true},
                 {"documentFormattingProvider", true},
                 {"semanticTokensProvider", {{"legend", SemanticTokensLegend()}, {"full", true}}}}},
               {"serverInfo", {{"name", "zarvik-cli lsp"}}}};
}

// {"definitions": PATH} from the initialization options, or the "zarvik"
// section of the client's settings.
void TLanguageServer::Configure(const TJson& settings) {
  const TJson& section = settings.contains("zarvik") ? Member(settings, "zarvik") : settings;
  const TJson& path = Member(section, "definitions");
  if (!path.is_string()) return;
  const std::string chosen = path.get<std::string>().empty() ? defaultDefsPath_ : path.get<std::string>();
  // The same path is loaded again only when its last load had a problem, so a repaired file is
  // picked up when the client resends its settings.
  if (chosen == defsPath_ && defsProblem_.empty()) return;
  LoadDefinitions(chosen);
  if (!defsProblem_.empty()) {
    outgoing_.push_back(Notice("window/showMessage", {{"type", 1}, {"message", defsProblem_}}));
  }
  // Open documents were analysed with the replaced definitions, so each one is analysed and
  // published again.
  PublishAll();
}

// Returns the result or throws, and Dispatch turns the exception into an error response. The
// document methods share one lookup, so a document that is not open is reported before an unknown
// "textDocument/" method is.
TJson TLanguageServer::Request(const std::string& method, const TJson& params) {
  if (method == "initialize") {
    if (initialized_) throw TRequestError{kInvalidRequest, "The server is initialized already"};
    return Initialize(params);
  }
  if (method == "shutdown") {
    shutdown_ = true;
    return nullptr;
  }
  if (method.rfind("textDocument/", 0) != 0)
    throw TRequestError{kMethodNotFound, "No such method: " + method};
  TDocument* document = Find(UriOf(params));
  if (document == nullptr) throw TRequestError{kInvalidParams, "The document is not open"};
  const TInstrDefs& defs = *defs_;
  if (method == "textDocument/hover") return Hover(*document, defs, PositionOf(params));
  if (method == "textDocument/completion") return Completion(*document, defs, PositionOf(params));
  if (method == "textDocument/definition") return Definition(*document, PositionOf(params));
  if (method == "textDocument/references") {
    const TJson& context = Member(params, "context");
    const TJson& declaration = Member(context, "includeDeclaration");
    // A missing or non-boolean "includeDeclaration" counts as false.
    return References(*document, PositionOf(params), declaration.is_boolean() && declaration.get<bool>());
  }
  if (method == "textDocument/rename")
    return Rename(*document, PositionOf(params), StringMember(params, "newName"));
  if (method == "textDocument/documentSymbol") return DocumentSymbols(*document);
  if (method == "textDocument/semanticTokens/full") return SemanticTokens(*document, defs);
  if (method == "textDocument/formatting") {
    const std::string formatted = FormatSource(document->Text(), defs);
    if (formatted == document->Text()) return TJson::array();
    const int last = document->LineCount();
    return TJson::array(
        {{{"range",
           {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", last}, {"character", 0}}}}},
          {"newText", formatted}}});
  }
  throw TRequestError{kMethodNotFound, "No such method: " + method};
}

void TLanguageServer::Notification(const std::string& method, const TJson& params) {
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_) return;  // notifications before initialize are dropped
  if (method == "textDocument/didOpen") {
    const TJson& item = Member(params, "textDocument");
    const std::string uri = StringMember(item, "uri");
    const TJson& version = Member(item, "version");
    auto document = std::make_unique<TDocument>(uri, StringMember(item, "text"),
                                                version.is_number_integer() ? version.get<int>() : 0);
    // The reference stays good after the move, since only the owning pointer changes hands.
    // Opening a URI again replaces its document.
    TDocument& opened = *document;
    documents_[uri] = std::move(document);
    Publish(opened);
  } else if (method == "textDocument/didChange") {
    TDocument* document = Find(UriOf(params));
    const TJson& changes = Member(params, "contentChanges");
    if (document == nullptr || !changes.is_array()) return;
    const TJson& version = Member(Member(params, "textDocument"), "version");
    // Without a version from the client the number goes up by one, and every change in the message
    // gets that same number.
    const int number = version.is_number_integer() ? version.get<int>() : document->Version() + 1;
    for (const TJson& change : changes) ApplyChange(*document, change, number);
    Publish(*document);
  } else if (method == "textDocument/didClose") {
    const std::string uri = UriOf(params);
    documents_.erase(uri);
    // An empty list makes the client clear what it still shows for the file.
    outgoing_.push_back(
        Notice("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", TJson::array()}}));
  } else if (method == "workspace/didChangeConfiguration") {
    Configure(Member(params, "settings"));
  }
}

void TLanguageServer::Publish(TDocument& document) {
  document.Analyse(*defs_);
  TJson diagnostics = Diagnostics(document);
  if (!defsProblem_.empty()) {
    diagnostics.push_back(
        {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
         {"severity", 2},
         {"source", "zarvik"},
         {"message", defsProblem_}});
  }
  outgoing_.push_back(Notice(
      "textDocument/publishDiagnostics",
      {{"uri", document.Uri()}, {"version", document.Version()}, {"diagnostics", std::move(diagnostics)}}));
}

void TLanguageServer::PublishAll() {
  for (auto& entry : documents_) Publish(*entry.second);
}

namespace {

bool WriteAll(int out, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes, so the loop goes on with the rest; an interrupting
    // signal is no failure.
    const ssize_t written = ::write(out, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool Send(int out, const TJson& message) {
  // Text from a document may hold bytes that are not UTF-8: replaced.
  const std::string body = message.dump(-1, ' ', false, TJson::error_handler_t::replace);
  // The length counts the bytes of the final text, after replacement, because that is what the
  // client reads.
  return WriteAll(out, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace

int Serve(int in, int out, const std::string& defsPath) {
  TLanguageServer server(defsPath);
  TMessageReader reader;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the input and a negative value a read error; both end with status 1.
    if (got <= 0) return 1;  // the client went away without "exit"
    reader.Append(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    TFrame frame;
    // All whole frames are taken before the next read, which could block while messages already
    // received wait for an answer.
    while (reader.Next(frame)) {
      const std::vector<TJson> replies = frame.Kind == TFrame::TKind::Message
                                             ? server.Handle(frame.Body)
                                             : std::vector<TJson>{TLanguageServer::FrameError(frame.Error)};
      for (const TJson& reply : replies) {
        if (!Send(out, reply)) return 1;
      }
      // Checked after each frame, so what follows "exit" in the buffer is not handled.
      if (server.Exited()) return server.ExitStatus();
    }
  }
}

}  // namespace zarvik::lsp
