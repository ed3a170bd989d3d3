// The source loader: two passes over a program source, labels first, then
// every instruction line through the line splitter.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "asm/assembler.h"
#include "core/line_reader.h"

namespace zarvik {
namespace {

// Where the source comes from; each pass opens it anew.
struct TSource {
  const char* Path = nullptr;
  const char* Data = nullptr;
  std::size_t Size = 0;
};

void Open(std::optional<TLineReader>& reader, const TSource& source) {
  if (source.Path != nullptr || source.Data == nullptr) {
    reader.emplace(source.Path);
  } else {
    reader.emplace(source.Data, source.Size);
  }
}

// A comment runs from the first ";" to the end of the line; what is left is
// cleaned. Returns the prepared text and its length.
std::size_t PrepareLine(char* line) {
  if (char* semicolon = std::strchr(line, ';')) *semicolon = '\0';
  return std::strlen(CleanLine(line));
}

bool IsLabelLine(const char* text, std::size_t length) { return length > 0 && text[length - 1] == ':'; }

// Collects the labels with the number of the instruction line that follows
// each. Labels beyond the table or with overlong names are not stored: the
// second pass refuses their lines.
void CollectLabels(TMachine& machine, TLineReader& reader) {
  char line[kLineBufferSize];
  int32_t instructionLines = 0;
  while (reader.Next(line)) {
    const std::size_t length = PrepareLine(line);
    if (length == 0) continue;
    if (!IsLabelLine(line, length)) {
      ++instructionLines;
      continue;
    }
    const std::size_t nameLength = length - 1;
    if (machine.LabelCount >= kMaxLabels || nameLength >= static_cast<std::size_t>(kLabelNameSize)) continue;
    TLabel& label = machine.Labels[machine.LabelCount++];
    std::memcpy(label.Name, line, nameLength);
    label.Name[nameLength] = '\0';
    label.Line = instructionLines;
  }
}

// A label line of the second pass: names the line the next instruction will
// occupy. `ordinal` counts the label lines so far, this one included.
bool TakeLabel(TMachine& machine, const char* name, std::size_t nameLength, int ordinal) {
  if (ordinal > kMaxLabels || nameLength >= static_cast<std::size_t>(kLabelNameSize)) return false;
  for (int i = 0; i < machine.LabelCount; ++i) {
    if (std::strcmp(machine.Labels[i].Name, name) != 0) continue;
    // After a full store there is no next line to carry it.
    if (machine.LineCount < kMaxLines) machine.Lines[machine.LineCount].LabelIndex = i;
    return true;
  }
  return false;
}

std::string LabelCause(std::size_t nameLength, int ordinal) {
  if (ordinal > kMaxLabels) return "more than " + std::to_string(kMaxLabels) + " labels";
  if (nameLength >= static_cast<std::size_t>(kLabelNameSize)) {
    return "a label name longer than " + std::to_string(kLabelNameSize - 1) + " characters";
  }
  return "the label is not where the first pass found it";
}

enum class TPassResult { Done, SyntaxError, ReadError };

TPassResult DecodeLines(TMachine& machine, TLineReader& reader, char* message, TLoadDetail& detail) {
  char line[kLineBufferSize];
  int physicalLine = 0;
  int labelLines = 0;
  while (reader.Next(line)) {
    ++physicalLine;
    std::size_t length = PrepareLine(line);
    if (length == 0) continue;
    bool accepted = false;
    std::string cause;
    if (IsLabelLine(line, length)) {
      line[--length] = '\0';
      accepted = TakeLabel(machine, line, length, ++labelLines);
      if (!accepted) cause = LabelCause(length, labelLines);
    } else {
      accepted = DecodeInstructionLine(machine, line, &cause) == 1;
    }
    if (!accepted) {
      detail.Cause = cause;
      if (message != nullptr) {
        std::snprintf(message, kMessageSize, "Sintax error in line %d\n\"%s\"", physicalLine, line);
      }
      detail.Failure = TLoadFailure::SyntaxError;
      detail.Line = physicalLine;
      return TPassResult::SyntaxError;
    }
  }
  return reader.Ok() ? TPassResult::Done : TPassResult::ReadError;
}

int CannotOpen(TMachine& machine, const TLineReader& reader, TLoadDetail& detail) {
  ResetMachine(machine);
  detail.Failure = TLoadFailure::CannotOpen;
  detail.Reason = reader.Error();
  return 0;
}

int Load(TMachine& machine, const TSource& source, char* message, TLoadDetail* detailOut) {
  TLoadDetail scratch;
  TLoadDetail& detail = detailOut != nullptr ? *detailOut : scratch;
  detail = TLoadDetail{};
  ResetMachine(machine);

  std::optional<TLineReader> reader;
  Open(reader, source);
  if (!reader->Ok()) return CannotOpen(machine, *reader, detail);
  CollectLabels(machine, *reader);
  if (!reader->Ok()) return CannotOpen(machine, *reader, detail);

  Open(reader, source);  // closes the first pass's file
  if (!reader->Ok()) return CannotOpen(machine, *reader, detail);
  switch (DecodeLines(machine, *reader, message, detail)) {
    case TPassResult::Done: break;
    case TPassResult::SyntaxError: ResetMachine(machine); return 0;
    case TPassResult::ReadError: return CannotOpen(machine, *reader, detail);
  }

  return 1;
}

}  // namespace

int LoadSource(TMachine& machine, const char* path, char* message, TLoadDetail* detail) {
  TSource source;
  source.Path = path;
  return Load(machine, source, message, detail);
}

int LoadSourceFromText(TMachine& machine, const char* data, std::size_t size, char* message,
                       TLoadDetail* detail) {
  TSource source;
  source.Data = data != nullptr ? data : "";
  source.Size = data != nullptr ? size : 0;
  return Load(machine, source, message, detail);
}

}  // namespace zarvik
