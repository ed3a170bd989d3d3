#include "dap/dap_framing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zarvik::dap {

namespace {

constexpr std::string_view kHeader = "content-length:";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// A header block longer than this is no header: the reader looks further on.
constexpr std::size_t kMaxHeader = 4096;

bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// The "Content-Length:" field name in any case, from `from` on.
std::size_t FindHeader(std::string_view text, std::size_t from = 0) {
  if (from >= text.size()) return std::string_view::npos;
  const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                 kHeader.begin(), kHeader.end(), SameLetter);
  return found == text.end() ? std::string_view::npos : static_cast<std::size_t>(found - text.begin());
}

bool IsBlank(std::string_view text) { return text.find_first_not_of("\r\n \t") == std::string_view::npos; }

// Other header fields before the length ("Content-Type: ...\r\n"): lines
// with a name and a colon, none of them empty.
bool AreHeaderFields(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return false;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::string_view line = text.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; })) {
      return false;
    }
    start = end + 2;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

void TFrameReader::Append(std::string_view bytes) {
  buffer_.append(bytes);
  Parse(false);
}

void TFrameReader::Finish() {
  Parse(true);
  if (!IsBlank(buffer_)) deliver_({false, "the input ended inside a message", {}});
  buffer_.clear();
  deliver_({true, {}, {}});
}

// `stalled`: no bytes came for a while, so an incomplete message never ends.
void TFrameReader::Parse(bool stalled) {
  for (;;) {
    const std::size_t lead = buffer_.find_first_not_of("\r\n \t");
    if (lead == std::string::npos) {
      buffer_.clear();
      return;
    }
    std::size_t header = FindHeader(buffer_, lead);
    if (header == std::string::npos) {
      // Keep a tail that may be the start of a header; what goes is reported.
      const std::size_t keep = stalled ? 0 : std::min(buffer_.size(), kHeader.size() - 1);
      if (stalled || buffer_.size() > kMaxHeader) {
        if (!IsBlank(std::string_view(buffer_).substr(0, buffer_.size() - keep))) {
          deliver_({false, "bytes without a Content-Length header", {}});
        }
        buffer_.erase(0, buffer_.size() - keep);
      }
      return;
    }
    const std::string_view before = std::string_view(buffer_).substr(lead, header - lead);
    if (!AreHeaderFields(before)) {
      // Bytes up to the last line break before the length are no message.
      const std::size_t lineStart = before.rfind("\r\n");
      const std::size_t drop = lineStart == std::string_view::npos ? header : lead + lineStart + 2;
      const std::string_view dropped = std::string_view(buffer_).substr(0, drop);
      if (!IsBlank(dropped)) deliver_({false, "bytes without a Content-Length header", {}});
      buffer_.erase(0, drop);
      continue;
    }
    const std::size_t end = buffer_.find(kHeaderEnd, header);
    if (end == std::string::npos || end - header > kMaxHeader) {
      if (stalled || buffer_.size() - header > kMaxHeader) {
        deliver_({false, "a header without its blank line", {}});
        buffer_.erase(0, header + kHeader.size());
        continue;
      }
      return;
    }
    std::string_view number =
        std::string_view(buffer_).substr(header + kHeader.size(), end - header - kHeader.size());
    const std::size_t lineEnd = number.find("\r\n");
    if (lineEnd != std::string_view::npos) number = number.substr(0, lineEnd);  // other header fields follow
    number = Trimmed(number);
    std::size_t length = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), length);
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || length > kMaxBody) {
      deliver_({false,
                "a Content-Length that is not a length: \"" + std::string(number.substr(0, 40)) + "\"",
                {}});
      buffer_.erase(0, end + kHeaderEnd.size());
      continue;
    }
    const std::size_t bodyStart = end + kHeaderEnd.size();
    if (buffer_.size() - bodyStart < length) {
      if (!stalled) return;
      // The length promised more than came: what came is taken as the body.
      length = buffer_.size() - bodyStart;
    }
    std::string body = buffer_.substr(bodyStart, length);
    buffer_.erase(0, bodyStart + length);
    DeliverBody(std::move(body));
  }
}

void TFrameReader::DeliverBody(std::string body) {
  nlohmann::json message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_discarded() && message.is_object()) {
    deliver_({false, {}, std::move(message)});
    return;
  }
  // A wrong length can swallow the next message's header: read on from it.
  const std::size_t next = FindHeader(body);
  if (next != std::string::npos) {
    buffer_.insert(0, body.substr(next));
    body.resize(next);
  }
  message = nlohmann::json::parse(body, nullptr, false);
  if (!message.is_discarded() && message.is_object()) {
    deliver_({false, {}, std::move(message)});
  } else {
    deliver_({false, "a message that is not a JSON object (or a wrong Content-Length)", {}});
  }
}

}  // namespace zarvik::dap
