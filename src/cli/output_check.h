// The runner's outputs checked against each other and against its inputs
// before anything is opened, so that no run overwrites what it reads or
// writes two outputs into one file.
#pragma once

#include <string>

#include "cli/options.h"

namespace zarvik {

// At most one output goes to standard output, where an output that names
// the file behind standard output (`> out.txt` with `--json out.txt`, or
// `/dev/stdout`) counts as standard output; none is one of the input files
// (the same path or the same device and inode; for a program read from
// standard input, the file behind it); no two are the same file. Returns
// the problem, or an empty text.
std::string CheckOutputs(const TRunOptions& options, const std::string& defsPath);

// Whether any output is asked for (a file, "-" or a flag that prints).
bool AnyOutput(const TRunOptions& options);

// Turns every output that names the file behind standard output into "-",
// so that it is written through the stream the shell opened, after the
// others (CheckOutputs has made sure there is only one).
void NameStandardOutput(TRunOptions& options);

}  // namespace zarvik
