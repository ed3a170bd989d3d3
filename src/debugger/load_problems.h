// The problem records of a load that failed: a program source (syntax error,
// a file that cannot be opened, a behaviour not built) and a definitions
// file. The session's commands return them; the texts of the message boxes
// travel in them unchanged.
#pragma once

#include <string>

#include "asm/assembler.h"
#include "core/defs.h"
#include "core/problem.h"

namespace zarvik {

// The text a failed load shows: the loader's message, or for a file that
// cannot be opened, which file and why.
std::string LoadFailureText(const char* message, const TLoadDetail& detail, const std::string& path);
// The problem record of a failed load whose message is `text`.
TProblem LoadProblem(const TLoadDetail& detail, const std::string& path, const std::string& text);
// A definitions file's problem, with the line it names.
TProblem DefinitionsFileProblem(const TDefsLoadResult& detail, const std::string& path);

}  // namespace zarvik
