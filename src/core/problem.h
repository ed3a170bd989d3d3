// A problem that a command found, as a record: a load's syntax error or
// warning, a bad line of a memory image or of the definitions, a run-time
// error, a condition that cannot be evaluated, a command refused while another
// runs. Commands return it; each front end renders it its own way (a message
// box, "FILE:LINE:COLUMN: error: CAUSE", a JSON object, an exception), and
// none parses message text back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarvik {

enum class TProblemKind : uint8_t {
  None,
  CannotOpen,         // a file cannot be opened, read or written
  Syntax,             // a source line that does not load
  BehaviourNotBuilt,  // a line names a handler id without a behaviour
  Operand,            // operand text that does not fit its kind (loads as 0)
  Program,            // a whole-program finding (no end marker, an unused label, ...)
  MemoryImage,        // a line of a data-memory image
  Definitions,        // the definitions file
  RunTime,            // an error that ended a step (floating point, memory)
  Expression,         // a condition or expression that cannot be evaluated
  Refused,            // a command that cannot run now (another one runs, no program)
};

enum class TSeverity : uint8_t { Error, Warning, Note };

struct TProblem {
  TProblemKind Kind = TProblemKind::None;
  TSeverity Severity = TSeverity::Error;
  std::string File;        // the path as the user named it; empty when none
  int Line = 0;            // 1-based line of the file (not of a cut piece); 0 when none
  int Column = 0;          // 1-based column; 0 when none
  std::string Cause;       // why, in a short phrase
  std::string Text;        // the specified message-box text, when the command shows one
  int Length = 0;          // bytes of the line the problem covers from Column; 0 when unknown
  int ProgramLine = -1;    // the program line (0-based) a run-time problem is about; -1 when none
  std::string Expression;  // the condition an Expression problem is about (Column counts in it)

  bool Empty() const { return Kind == TProblemKind::None; }
  bool IsError() const { return !Empty() && Severity == TSeverity::Error; }
};

using TProblems = std::vector<TProblem>;

inline const char* SeverityName(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    case TSeverity::Note: return "note";
  }
  return "error";
}

}  // namespace zarvik
