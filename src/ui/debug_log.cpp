#include "ui/debug_log.h"

#include "core/status.h"

namespace zarvik {

const char* UnitName(int32_t unit) { return unit == 0 ? "UPPER" : "LOWER"; }

std::string FormatExecuting(int32_t line, int32_t unit, std::string_view text) {
  std::string out = "Executing instruction line ";
  out += std::to_string(line);
  out += ' ';
  out += UnitName(unit);
  out += " [";
  out += text;
  out += ']';
  return out;
}

std::string FormatResult(int32_t code) { return std::string("Result: ") + StatusText(code); }

std::string FormatCompleted(int32_t line, std::string_view upper, std::string_view lower) {
  std::string out = "Instruction line ";
  out += std::to_string(line);
  out += " [";
  out += upper;
  out += "][";
  out += lower;
  out += "] completed";
  return out;
}

void TLogStore::AppendText(std::string_view text) {
  records_.push_back({TKind::Text, 0, 0, 0, pool_.Intern(text), 0});
}

void TLogStore::AppendExecuting(int32_t line, int32_t unit, uint32_t textId) {
  records_.push_back({TKind::Executing, static_cast<uint8_t>(unit), 0, line, textId, 0});
}

void TLogStore::AppendResult(int32_t code) {
  records_.push_back({TKind::Result, 0, static_cast<int16_t>(code), 0, 0, 0});
}

void TLogStore::AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) {
  records_.push_back({TKind::Completed, 0, 0, line, upperId, lowerId});
}

std::string TLogStore::Line(std::size_t index) const {
  const TRecord& r = records_[index];
  switch (r.Kind) {
    case TKind::Text: return pool_.Text(r.TextA);
    case TKind::Executing: return FormatExecuting(r.Number, r.Unit, pool_.Text(r.TextA));
    case TKind::Result: return FormatResult(r.Code);
    case TKind::Completed: return FormatCompleted(r.Number, pool_.Text(r.TextA), pool_.Text(r.TextB));
  }
  return {};
}

namespace {
void WriteLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}
}  // namespace

void TStreamLog::AppendText(std::string_view text) { WriteLine(stream_, text); }

void TStreamLog::AppendExecuting(int32_t line, int32_t unit, uint32_t textId) {
  std::fprintf(stream_, "Executing instruction line %d %s [%s]\n", line, UnitName(unit),
               pool_.Text(textId).c_str());
}

void TStreamLog::AppendResult(int32_t code) { std::fprintf(stream_, "Result: %s\n", StatusText(code)); }

void TStreamLog::AppendCompleted(int32_t line, uint32_t upperId, uint32_t lowerId) {
  std::fprintf(stream_, "Instruction line %d [%s][%s] completed\n", line, pool_.Text(upperId).c_str(),
               pool_.Text(lowerId).c_str());
}

}  // namespace zarvik
