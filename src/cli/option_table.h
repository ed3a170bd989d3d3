// The runner's commands and options, once: the parser, --help, the man page
// and the bash completion are all made from these tables, so they cannot
// drift apart. A new option is a new row (and a field in TRunOptions).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/options.h"

namespace zarvik {

// What an option's value is, for the parser's check and the completion.
enum class TValueKind {
  Flag,     // no value
  File,     // an input file name
  Output,   // an output file name, or "-" for standard output
  Count,    // a whole number from 0
  Line,     // LINE or LINE:CONDITION
  Text,     // anything (a watch target, a choice)
  Port,     // 1 to 65535
  Command,  // the name of a command
};

// The TRunOptions field an option fills: a member, or a function that finds
// a nested one; none for those the command line's first look serves
// (--help, --version, help COMMAND).
using TOptionField =
    std::variant<std::monostate, std::string TRunOptions::*, bool TRunOptions::*,
                 std::vector<std::string> TRunOptions::*, int TRunOptions::*, std::string* (*)(TRunOptions&),
                 bool* (*)(TRunOptions&), std::vector<std::string>* (*)(TRunOptions&)>;

// The field of `row` in `options` when it holds a T, else nullptr.
template <class T>
T* FieldOf(const TOptionField& field, TRunOptions& options) {
  if (const auto* member = std::get_if<T TRunOptions::*>(&field)) return &(options.*(*member));
  if constexpr (!std::is_same_v<T, int>) {
    if (const auto* find = std::get_if<T* (*)(TRunOptions&)>(&field)) return (*find)(options);
  }
  return nullptr;
}
template <class T>
const T* FieldOf(const TOptionField& field, const TRunOptions& options) {
  return FieldOf<T>(field, const_cast<TRunOptions&>(options));
}

struct TOptionRow {
  std::string_view Command;  // the command it belongs to; "" for zarvik-cli itself
  std::string_view Name;     // "--json"; a positional argument: "PROGRAM"
  std::string_view Value;    // what follows in the help: "FILE"; "" for a flag
  TValueKind Kind;
  TOptionField Field;
  std::string_view Help;     // one sentence, for --help and the man page
  std::string_view Details;  // more for the man page; may be empty
  bool Repeatable = false;
  // An output (a file, or a flag that prints to standard output): the
  // outputs are checked against each other and the inputs before a run.
  bool IsOutput = false;
  std::string_view Choices = {};  // blank-separated values the completion offers
  bool Required = false;          // a positional argument that must be given
  std::string_view Short = {};    // "-o" beside "--output"

  bool Positional() const { return !Name.starts_with("-"); }
};

struct TCommandRow {
  std::string_view Name;
  std::string_view Arguments;  // after the name in the synopsis: "[OPTIONS] PROGRAM"
  std::string_view Help;       // one sentence
  std::string_view Details;    // a paragraph for the man page and "help COMMAND"
};

struct TExitStatusRow {
  int Status;
  std::string_view Meaning;
};

struct TExampleRow {
  std::string_view Command;  // the command whose help shows it; "" for the general help
  std::string_view Line;     // the command line
  std::string_view Meaning;
};

// A file the runner reads by a fixed name, for the man page's FILES section.
struct TFileRow {
  std::string_view Path;
  std::string_view Meaning;
};

std::span<const TCommandRow> Commands();
std::span<const TOptionRow> Options();
std::span<const TExitStatusRow> ExitStatuses();
std::span<const TExampleRow> Examples();
std::span<const TFileRow> Files();

// The options of `command` ("" for those before any command), in order.
std::vector<const TOptionRow*> OptionsOf(std::string_view command);
const TCommandRow* FindCommand(std::string_view name);
const TOptionRow* FindOption(std::string_view command, std::string_view name);

// The known name nearest to `word` (a misspelling: at most a third of its
// letters wrong, or the start of exactly one name), or an empty text.
std::string NearestName(std::string_view word, const std::vector<std::string_view>& names);

// The text of "zarvik-cli --help" (command "") or "zarvik-cli COMMAND
// --help", made from the tables, lines no longer than `width`.
std::string HelpText(std::string_view command, std::size_t width = 100);

// The stop reasons a run reports (the JSON state's "status"), with their
// meaning, for the help and the man page.
struct TStatusRow {
  std::string_view Name;
  std::string_view Meaning;
};
std::span<const TStatusRow> StopStatuses();

// "zarvik-cli 0.1" and the licence line.
std::string VersionText();

}  // namespace zarvik
