/*
 * Escapes control bytes for display and prints the runner's prefixed lines on stderr; Say and Warn
 * print text as given, so escaping is the caller's step.
 */
#include "cli/messages.h"

#include <fmt/format.h>

#include <cstdio>

namespace zarvik {

std::string EscapeControls(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up, as in UTF-8 text, would be negative and pass for
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    if (!control || (c == '\n' && keepLineFeeds)) {
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  return out;
}

void Say(std::string_view text) { fmt::print(stderr, "zarvik-cli: {}\n", text); }

void Warn(std::string_view text) { fmt::print(stderr, "zarvik-cli: warning: {}\n", text); }

}  // namespace zarvik
