/*
 * Turns a byte stream into whole messages. Append adds bytes to buffer_, and Next is called until
 * it returns false, taking one frame at a time from start_ onwards. state_ says what start_ points
 * at: a header, which ReadHeader parses, or a body of length_ bytes. An oversized body puts the
 * reader into Skip, where Append counts off the bytes still to come and keeps them out of buffer_.
 */
#include "lsp/message_reader.h"

#include <charconv>

namespace zarvik::lsp {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The Content-Length of a header block, -1 when it has none, -2 when it is
// no number or too large.
long long ContentLength(std::string_view header) {
  // When the name appears more than once the last value wins, but a malformed one ends the search
  // at once.
  long long length = -1;
  while (!header.empty()) {
    const std::size_t end = header.find('\n');
    const std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!EqualsIgnoringCase(Trim(line.substr(0, colon)), "Content-Length")) continue;
    const std::string_view value = Trim(line.substr(colon + 1));
    unsigned long long number = 0;
    const auto read = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || read.ec != std::errc{} || read.ptr != value.data() + value.size()) return -2;
    // The limit keeps the cast from turning negative, where -1 and -2 have their own meaning.
    if (number > (1ULL << 62)) return -2;
    length = static_cast<long long>(number);
  }
  return length;
}

}  // namespace

void TMessageReader::Append(std::string_view bytes) {
  // Erasing moves the remaining bytes, so it waits until at least half the buffer is read; a run
  // of small messages does not pay for a move each time.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  if (state_ == TState::Skip) {
    // A refused body is dropped as it comes, never stored.
    const std::size_t dropped = bytes.size() < length_ ? bytes.size() : length_;
    length_ -= dropped;
    bytes.remove_prefix(dropped);
    if (length_ == 0) state_ = TState::Header;
  }
  buffer_.append(bytes);
}

bool TMessageReader::ReadHeader(TFrame& frame) {
  const std::string_view pending(buffer_.data() + start_, buffer_.size() - start_);
  // A header ends with an empty line: CR LF CR LF, or LF LF from a lax client.
  std::size_t end = pending.find("\r\n\r\n");
  std::size_t separator = 4;
  const std::size_t lax = pending.find("\n\n");
  // The earlier separator wins, because the body behind the header may be in the buffer already
  // and hold empty lines of its own.
  if (lax != std::string_view::npos && (end == std::string_view::npos || lax < end)) {
    end = lax;
    separator = 2;
  }
  if (end == std::string_view::npos) {
    if (pending.size() <= kMaxHeaderBytes) return false;
    // No header ends here: the bytes are dropped up to the last line end.
    const std::size_t lastLine = pending.rfind('\n');
    start_ += lastLine == std::string_view::npos ? pending.size() : lastLine + 1;
    frame = TFrame{TFrame::TKind::Error, {}, "a header longer than 8192 bytes"};
    return true;
  }
  const long long length = ContentLength(pending.substr(0, end));
  // start_ passes the header before the checks, so a refused one is not read again.
  start_ += end + separator;
  if (length == -1) {
    frame = TFrame{TFrame::TKind::Error, {}, "a header without Content-Length"};
    return true;
  }
  if (length == -2) {
    frame = TFrame{TFrame::TKind::Error, {}, "a Content-Length that is no number"};
    return true;
  }
  length_ = static_cast<std::size_t>(length);
  if (length_ > kMaxContentBytes) {
    frame =
        TFrame{TFrame::TKind::Error,
               {},
               "a message of " + std::to_string(length_) + " bytes, more than the 8 MiB a message may have"};
    const std::size_t here = buffer_.size() - start_;
    // With 9,000,000 bytes announced and 1,000 here, start_ moves to the buffer's end and
    // 8,999,000 stay in length_ for Append to drop.
    const std::size_t dropped = here < length_ ? here : length_;
    start_ += dropped;
    length_ -= dropped;
    state_ = length_ > 0 ? TState::Skip : TState::Header;
    return true;
  }
  state_ = TState::Body;
  return false;
}

bool TMessageReader::Next(TFrame& frame) {
  for (;;) {
    if (state_ == TState::Skip) return false;
    if (state_ == TState::Header) {
      if (ReadHeader(frame)) return true;
      // ReadHeader returns false both for an incomplete header and for a good one; only state_
      // tells them apart. A length of 0 then gives an empty message at once.
      if (state_ != TState::Body) return false;
    }
    if (buffer_.size() - start_ < length_) return false;
    frame = TFrame{TFrame::TKind::Message, buffer_.substr(start_, length_), {}};
    start_ += length_;
    state_ = TState::Header;
    return true;
  }
}

}  // namespace zarvik::lsp
