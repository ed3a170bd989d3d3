/*
 * Turns the details of a failed load into problem records: the failure kind picks which detail
 * fields are copied, and a definitions file's message is built here from its cause and line.
 */
#include "debugger/load_problems.h"

namespace zarvik {

std::string LoadFailureText(const char* message, const TLoadDetail& detail, const std::string& path) {
  if (detail.Failure == TLoadFailure::CannotOpen) {
    return "Cannot open the program file \"" + path + "\": " + detail.Reason;
  }
  return message;
}

TProblem LoadProblem(const TLoadDetail& detail, const std::string& path, const std::string& text) {
  TProblem problem;
  problem.File = path;
  problem.Text = text;
  switch (detail.Failure) {
    case TLoadFailure::CannotOpen:
      problem.Kind = TProblemKind::CannotOpen;
      problem.Cause = detail.Reason;
      break;
    case TLoadFailure::SyntaxError:
      problem.Kind = TProblemKind::Syntax;
      problem.Line = detail.Line;
      // A syntax error without its own cause still gets a non-empty one.
      problem.Cause = detail.Cause.empty() ? "syntax error" : detail.Cause;
      break;
    // Any other failure value lands here, with no line set and the whole message as cause.
    default:
      problem.Kind = TProblemKind::BehaviourNotBuilt;
      problem.Cause = text;
      break;
  }
  return problem;
}

TProblem DefinitionsFileProblem(const TDefsLoadResult& detail, const std::string& path) {
  TProblem problem;
  problem.Kind = TProblemKind::Definitions;
  problem.File = path;
  problem.Line = detail.Line;
  problem.Cause = DefsProblemText(detail.Problem);
  problem.Text =
      detail.Line > 0 ? problem.Cause + " (line " + std::to_string(detail.Line) + ")" : problem.Cause;
  return problem;
}

}  // namespace zarvik
