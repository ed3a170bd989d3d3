// The runner's messages on stderr: its own start with "zarvik-cli: ", and
// text from the user's files shows its control characters escaped.
#pragma once

#include <string>
#include <string_view>

namespace zarvik {

// `text` with every control character but the line feed escaped (\t, \r,
// \x1b ...), so a source cannot drive the terminal.
std::string EscapeControls(std::string_view text, bool keepLineFeeds = false);

// Prints "zarvik-cli: TEXT" and a line end on stderr.
void Say(std::string_view text);
void Warn(std::string_view text);

}  // namespace zarvik
