/*
 * Turns the command line into a filled TRunOptions, or into an exit status when the process is
 * already done. FirstLook walks the words by hand, answers help and version, and refuses unknown
 * names with a hint; CLI11 then parses the same words with options built from the table rows and
 * writes straight into the fields. ReadNumbers comes last and converts the number texts. The order
 * matters: FirstLook sets the command the later steps use, and ReadNumbers ignores errors because
 * the validators have already refused bad numbers.
 */
#include "cli/options.h"

#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "cli/language_commands.h"
#include "cli/messages.h"
#include "cli/option_table.h"

namespace zarvik {
namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();
// Also the mark by which CountValidator recognises the LINE[:CONDITION] form, so it must stay
// different from kMaxCount.
constexpr int64_t kMaxLine = std::numeric_limits<int32_t>::max();

// A whole number from 0 to `highest`, all of the text; the message otherwise.
std::string ReadCount(const std::string& text, int64_t highest, int64_t& value) {
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  // from_chars accepts a minus sign and stops at the first character that does not fit, hence the
  // tests of value and ptr: "-1" and "12a" both fail. A number too large for int64_t shows in ec.
  if (text.empty() || read.ec != std::errc{} || read.ptr != end || value < 0 || value > highest) {
    return fmt::format("\"{}\" is not a whole number from 0 to {}", EscapeControls(text), highest);
  }
  return {};
}

// CLI11 takes an empty result as valid and other text as the error message. The number is only
// checked here; ReadNumbers reads it again.
CLI::Validator CountValidator(int64_t highest, std::string_view name) {
  return CLI::Validator(
      [highest](std::string& text) {
        int64_t value = 0;
        // LINE:CONDITION: the line is a count; the condition is read later.
        return ReadCount(text.substr(0, highest == kMaxLine ? text.find(':') : std::string::npos), highest,
                         value);
      },
      "", std::string(name));
}

std::vector<std::string> Split(std::string_view words) {
  std::vector<std::string> out;
  while (!words.empty()) {
    const std::size_t end = std::min(words.find(' '), words.size());
    if (end > 0) out.emplace_back(words.substr(0, end));
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  return out;
}

// One row of the table as a CLI11 option on `command`.
void AddOption(CLI::App& command, const TOptionRow& row, TRunOptions& options) {
  // CLI11 takes both forms in one string, as in "-o,--output"; a name without dashes becomes a
  // positional argument.
  const std::string name =
      row.Short.empty() ? std::string(row.Name) : fmt::format("{},{}", row.Short, row.Name);
  CLI::Option* option = nullptr;
  // Field holds one alternative, so at most one branch matches. CLI11 keeps a reference to the
  // field and fills it during the parse, so options must outlive the CLI::App.
  if (bool* flag = FieldOf<bool>(row.Field, options)) {
    option = command.add_flag(name, *flag);
  } else if (std::string* text = FieldOf<std::string>(row.Field, options)) {
    option = command.add_option(name, *text);
  } else if (std::vector<std::string>* texts = FieldOf<std::vector<std::string>>(row.Field, options)) {
    option = command.add_option(name, *texts);
  } else if (int* number = FieldOf<int>(row.Field, options)) {
    option = command.add_option(name, *number);
  } else {
    // Reached for a row without a field, such as help's COMMAND, which FirstLook has already
    // answered.
    return;
  }
  option->description(std::string(row.Help));
  if (!row.Value.empty()) option->type_name(std::string(row.Value));
  if (row.Required) option->required();
  if (!row.Choices.empty()) option->check(CLI::IsMember(Split(row.Choices)));
  switch (row.Kind) {
    case TValueKind::Count: option->check(CountValidator(kMaxCount, "count")); break;
    case TValueKind::Line: option->check(CountValidator(kMaxLine, "breakpoint")); break;
    case TValueKind::Port: option->check(CLI::Range(1, 65535)); break;
    default: break;
  }
}

// Writes `text` to standard output, checked: the exit status.
int Print(const std::string& text, std::string_view what) {
  // Cleared so that an error left by an earlier call is not reported as the cause.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Output may still sit in the buffer after fwrite, so a full disk can show up only at the flush.
  // The flush comes first in the test so that it is done in any case.
  if (std::fflush(stdout) == 0 && written && std::ferror(stdout) == 0) return kExitOk;
  Say(fmt::format("cannot write the {} to standard output: {}", what,
                  std::strerror(errno != 0 ? errno : EIO)));
  return kExitWriteFailed;
}

std::vector<std::string_view> CommandNames() {
  std::vector<std::string_view> names;
  for (const TCommandRow& command : Commands()) names.push_back(command.Name);
  return names;
}

std::string CommandList() {
  std::string list;
  const std::vector<std::string_view> names = CommandNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

// The hint brings its own "; ", so callers append it directly and an empty one leaves no trace.
std::string DidYouMean(std::string_view word, const std::vector<std::string_view>& names) {
  const std::string nearest = NearestName(word, names);
  return nearest.empty() ? std::string() : fmt::format("; did you mean \"{}\"?", nearest);
}

// An unknown command: the nearest one, or the list of them all.
std::string UnknownCommand(std::string_view lead, std::string_view word) {
  std::string hint = DidYouMean(word, CommandNames());
  if (hint.empty()) hint = "; the commands are " + CommandList();
  return fmt::format("{} \"{}\"{}", lead, EscapeControls(word), hint);
}

// Returns the status so that a caller can report and leave in one statement.
int UsageError(const std::string& message, std::string_view command) {
  Say(message);
  Say(command.empty() ? "run \"zarvik-cli --help\" for the commands"
                      : fmt::format("run \"zarvik-cli {} --help\" for its options", command));
  return kExitUsage;
}

bool IsOptionWord(std::string_view word) {
  // "-" is standard input and "-5" a (bad) number, no option.
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

// The command line's first look, before CLI11 reads the values: help,
// version, the command, and an unknown option or command named with the
// nearest known one. The exit status when the process is done.
std::optional<int> FirstLook(int argc, char** argv, std::string& command) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    // Tested before anything else about the word: with no command yet, HelpText("") gives the
    // general page, afterwards the command's own.
    if (word == "-h" || word == "--help") return Print(HelpText(command), "help");
    if (command.empty()) {
      if (word == "--version") return Print(VersionText(), "version");
      if (IsOptionWord(word)) {
        return UsageError(fmt::format("unknown option \"{}\"{}", EscapeControls(word),
                                      DidYouMean(word, {"--help", "--version"})),
                          "");
      }
      if (FindCommand(word) == nullptr) return UsageError(UnknownCommand("unknown command", word), "");
      command = word;
      continue;
    }
    if (command == "help") {
      if (FindCommand(word) == nullptr) return UsageError(UnknownCommand("no command", word), "");
      return Print(HelpText(word), "help");
    }
    if (!IsOptionWord(word)) continue;
    // "--steps=5" is looked up as "--steps". The shorter length then shows below that the value is
    // already there and no further word is to be skipped.
    const std::string_view name = word.substr(0, word.find('='));
    const TOptionRow* row = FindOption(command, name);
    // FindOption compares full names only, so "-o" is found here.
    for (const TOptionRow* known : OptionsOf(command)) {
      if (row == nullptr && !known->Short.empty() && known->Short == name) row = known;
    }
    if (row == nullptr) {
      std::vector<std::string_view> names;
      for (const TOptionRow* known : OptionsOf(command)) {
        if (!known->Positional()) names.push_back(known->Name);
      }
      // --help has no row under a command, so it is added for the hint.
      names.push_back("--help");
      return UsageError(fmt::format("unknown option \"{}\" for \"{}\"{}", EscapeControls(name), command,
                                    DidYouMean(name, names)),
                        command);
    }
    // Its value is the next word, whatever it looks like.
    if (row->Kind != TValueKind::Flag && name.size() == word.size()) ++i;
  }
  if (command == "help") return Print(HelpText(""), "help");
  if (command.empty()) {
    return UsageError(fmt::format("a command is needed: {}", CommandList()), "");
  }
  return std::nullopt;
}

// The texts of --steps, --max-steps and --break, checked by CLI11, as numbers.
void ReadNumbers(TRunOptions& options) {
  int64_t value = 0;
  if (!options.StepsText.empty()) {
    ReadCount(options.StepsText, kMaxCount, value);
    options.Steps = value;
  }
  if (!options.MaxStepsText.empty()) {
    ReadCount(options.MaxStepsText, kMaxCount, value);
    options.MaxSteps = static_cast<uint64_t>(value);
  }
  for (const std::string& text : options.BreakTexts) {
    // Only the first colon splits, so a condition may contain others: "3:VI01 == 2" gives 3 and
    // "VI01 == 2".
    const std::size_t colon = text.find(':');
    ReadCount(text.substr(0, colon), kMaxLine, value);
    // Breaks and BreakConditions are parallel: a line without a condition still adds an empty
    // text, or later indexes would no longer match.
    options.Breaks.push_back(value);
    options.BreakConditions.push_back(colon == std::string::npos ? std::string() : text.substr(colon + 1));
  }
}

}  // namespace

std::optional<int> ParseCommandLine(int argc, char** argv, TRunOptions& options) {
  if (const auto status = FirstLook(argc, argv, options.Command)) return status;
  CLI::App app{"", "zarvik-cli"};
  // Called without a name, this removes CLI11's own help flag. Its help request is thrown as a
  // ParseError, which the catch below would report as a usage error.
  app.set_help_flag();
  app.require_subcommand(1);
  for (const TCommandRow& row : Commands()) {
    CLI::App* command = app.add_subcommand(std::string(row.Name), std::string(row.Help));
    command->set_help_flag();
    // The commands share one TRunOptions, so run and schedule both bind PROGRAM to the same field;
    // the command that is parsed fills it.
    for (const TOptionRow* option : OptionsOf(row.Name)) AddOption(*command, *option, options);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return UsageError(e.what(), options.Command);
  }
  ReadNumbers(options);
  // FirstLook has already dealt with help, so when these four are false the command is run.
  options.Dap = options.Command == "dap";
  options.Language.Check = options.Command == "check";
  options.Language.Lsp = options.Command == "lsp";
  options.Schedule = options.Command == "schedule";
  return std::nullopt;
}

}  // namespace zarvik
