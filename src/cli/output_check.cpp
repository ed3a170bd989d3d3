/*
 * Reduces each output option and each input to a path and compares them, by text and by device and
 * inode, so that links and redirections are seen through. CheckOutputs takes the list from
 * Outputs, walks it once and stops at the first clash, so the order of the option table decides
 * which problem is told. NameStandardOutput changes the options themselves and counts on
 * CheckOutputs having passed before it.
 */
#include "cli/output_check.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "cli/option_table.h"

namespace zarvik {
namespace {

// While Known is false the id equals nothing, not even another unknown id: two missing files must
// not count as one.
struct TFileId {
  bool Known = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};

TFileId IdOf(const struct stat& info) { return {true, info.st_dev, info.st_ino}; }

// stat follows symbolic links, so a link and its target get the same id. A file that does not
// exist yet has none, and then just the text comparison in SameFile can find a match.
TFileId IdOfPath(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return {};
  return IdOf(info);
}

// The file behind a standard stream, when it is one that an output could
// destroy or garble; a terminal or /dev/null (a character device) is shared
// harmlessly.
TFileId IdOfStream(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISCHR(info.st_mode)) return {};
  return IdOf(info);
}

bool Same(const TFileId& a, const TFileId& b) {
  return a.Known && b.Known && a.Device == b.Device && a.Inode == b.Inode;
}

// Two names for one file: the same text, or the same device and inode.
bool SameFile(const std::string& a, const std::string& b) {
  // An option that was not given has an empty path; without this test two of them would match as
  // equal text.
  if (a.empty() || b.empty()) return false;
  return a == b || Same(IdOfPath(a), IdOfPath(b));
}

// "-" stands for the stream itself, so it is not looked up as a file of that name.
bool BehindStandardOutput(const std::string& path) {
  return path != kStandardStream && Same(IdOfPath(path), IdOfStream(STDOUT_FILENO));
}

struct TNamed {
  std::string_view Option;
  std::string Path;  // "-" for standard output; empty when not given
};

// The outputs in the option table's order; a flag that prints (--log,
// --listing) writes to standard output.
std::vector<TNamed> Outputs(const TRunOptions& options) {
  std::vector<TNamed> outputs;
  for (const TOptionRow& row : Options()) {
    if (!row.IsOutput) continue;
    std::string path;
    if (const bool* flag = FieldOf<bool>(row.Field, options)) {
      if (*flag) path = kStandardStream;
    } else if (const std::string* text = FieldOf<std::string>(row.Field, options)) {
      path = *text;
    }
    // An option that is not set still gets an entry, with an empty path, so callers have to test
    // the path and not the size of the list.
    outputs.push_back({row.Name, std::move(path)});
  }
  return outputs;
}

// How an output reaches standard output, for a message: "--json" or
// "--json \"out.txt\" (the file behind standard output)".
std::string OnStandardOutput(const TNamed& output) {
  if (output.Path == kStandardStream) return std::string(output.Option);
  return fmt::format("{} \"{}\" (the file behind standard output)", output.Option,
                     EscapeControls(output.Path));
}

std::string ClashWithInput(const TNamed& output, const std::vector<TNamed>& inputs) {
  for (const TNamed& input : inputs) {
    // An input read from "-" is compared through the file redirected into it: with `- --json a.txt
    // < a.txt` the program's path is "-", yet both ids are those of a.txt. The output is never "-"
    // here, as CheckOutputs skips that first.
    const bool same = input.Path == kStandardStream ? Same(IdOfPath(output.Path), IdOfStream(STDIN_FILENO))
                                                    : SameFile(output.Path, input.Path);
    if (!same) continue;
    const char* behind = input.Path == kStandardStream ? " (read from standard input)" : "";
    return fmt::format("{} \"{}\" is {}{}; it would be overwritten", output.Option,
                       EscapeControls(output.Path), input.Option, behind);
  }
  return {};
}

}  // namespace

std::string CheckOutputs(const TRunOptions& options, const std::string& defsPath) {
  const std::vector<TNamed> outputs = Outputs(options);
  const std::vector<TNamed> inputs = {
      {"the program", options.Program},
      {"the definitions file", defsPath},
      {"the memory image", options.Memory},
  };
  // Points into `outputs`, which must not grow or move during the loop.
  const TNamed* onStandard = nullptr;
  for (const TNamed& output : outputs) {
    if (output.Path.empty()) continue;
    if (options.Listing && output.Option != "--listing") {
      return fmt::format("--listing prints the rows and runs nothing; it takes no {}", output.Option);
    }
    if (output.Path == kStandardStream || BehindStandardOutput(output.Path)) {
      if (onStandard != nullptr) {
        return fmt::format("{} and {} both write to standard output; give one of them a file",
                           OnStandardOutput(*onStandard), OnStandardOutput(output));
      }
      onStandard = &output;
      // A path that leads to the file behind standard output goes on to the checks below, because
      // that file may also be an input.
      if (output.Path == kStandardStream) continue;
    }
    if (std::string clash = ClashWithInput(output, inputs); !clash.empty()) return clash;
    for (const TNamed& other : outputs) {
      // Stopping at the output itself compares each pair once and names the earlier option first.
      if (&other == &output) break;
      if (other.Path != kStandardStream && SameFile(output.Path, other.Path)) {
        return fmt::format("{} and {} name the same file \"{}\"", other.Option, output.Option,
                           EscapeControls(output.Path));
      }
    }
  }
  return {};
}

bool AnyOutput(const TRunOptions& options) {
  const std::vector<TNamed> outputs = Outputs(options);
  return std::any_of(outputs.begin(), outputs.end(),
                     [](const TNamed& output) { return !output.Path.empty(); });
}

void NameStandardOutput(TRunOptions& options) {
  for (const TOptionRow& row : Options()) {
    std::string* text = FieldOf<std::string>(row.Field, options);
    // An empty text has no id and stays empty, so an output that was not asked for is not turned
    // on.
    if (row.IsOutput && text != nullptr && BehindStandardOutput(*text)) *text = kStandardStream;
  }
}

}  // namespace zarvik
