/*
 * Holds the command line's vocabulary as constant tables and turns them into help pages, lookups
 * and spelling hints. HelpText picks a command's row and builds its page from the option, status
 * and example rows, which Rows and Wrap lay out in columns. The accessors hand out views of the
 * tables and pointers into them, which stay valid because the arrays are constant and live as long
 * as the program. The parser in options.cpp registers its options from the same rows, so an edit
 * to a row changes both what is accepted and what the help says.
 */
#include "cli/option_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "core/version.h"

namespace zarvik {
namespace {

using K = TValueKind;
using O = TRunOptions;

// Row order is visible: the general help and the parser's list of commands follow it. An empty
// Details, as for schedule, makes CommandHelp leave out that paragraph. OptionsOf joins this table
// to kOptions by comparing the name's text, and some code compares literal names ("run" in
// CommandHelp, "dap" in ParseCommandLine), so a renamed row has to be renamed in those places too.
const TCommandRow kCommands[] = {
    {"run", "[OPTIONS] PROGRAM", "Load PROGRAM and run it to its end, a breakpoint or a bound.",
     "PROGRAM is assembled exactly as the window does it (\"-\" reads it from standard input), then "
     "stepped while the current line has no breakpoint and is not the end-marker line. Without an output "
     "option a short summary goes to standard output: the program, the stop with its reason and line, the "
     "cycles and steps, and the registers, flags and memory words the run changed. Message-box texts "
     "(\"End of Program\", the loader's message, a run-time error) go to standard error; the runner's own "
     "messages start with \"zarvik-cli:\", and a syntax error is told as FILE:LINE: CAUSE."},
    {"dap", "[--port N]", "Serve the Debug Adapter Protocol on standard input and output (or a port).",
     "The adapter an editor starts to debug a program: breakpoints with conditions, hit counts and log "
     "messages, watchpoints, stepping forward and back, the registers, flags and memory as variables."},
    {"check", "[OPTIONS] FILE...", "Load each FILE without running it and print its problems.",
     "Every error and warning of each source is printed, as text or as JSON; the exit status is 0 when every "
     "source loads (without a warning, with --warnings-as-errors), 1 otherwise."},
    {"lsp", "[--defs FILE]", "Serve the Language Server Protocol on standard input and output.",
     "The language server an editor starts for Zarvik sources: diagnostics as you type."},
    {"schedule", "[OPTIONS] PROGRAM",
     "Reorder the lines inside each straight-line block of PROGRAM to save cycles, proven by running both.",
     ""},
    {"help", "[COMMAND]", "Print the help of zarvik-cli or of COMMAND.", ""},
};

// Kind and Field must agree. Field decides how AddOption binds the value, while FirstLook uses
// Kind to decide whether the next word belongs to the option: bool fields go with Flag, and a
// value option marked Flag would have its value examined as a word of its own. Count and Line rows
// fill text fields, which ReadNumbers converts after the parse. A lambda with a leading plus
// becomes the function pointer that reaches a nested field. The trailing values are, in order,
// Repeatable, IsOutput, Choices, Required and Short.
const TOptionRow kOptions[] = {
    {"", "--help", "", K::Flag, {}, "print this help and exit; after a command, the command's help", ""},
    {"", "--version", "", K::Flag, {}, "print the version and the licence and exit", ""},

    {"run",
     "PROGRAM",
     "",
     K::File,
     &O::Program,
     "program source file ('-' for standard input)",
     "",
     false,
     false,
     {},
     true},
    {"run", "--defs", "FILE", K::File, &O::Defs, "definitions file to read instead of the bundled one",
     "A file that is missing, unreadable or a folder ends the run with exit status 1."},
    {"run", "--memory", "FILE", K::File, &O::Memory,
     "load the data-memory image FILE (lines \"ADDRESS: X Y Z W\") before the run",
     "One quadword a line; the address 0 to 999, the words as 0x hexadecimal, decimal integers or floats; "
     "\";\" starts a comment. The image is checked whole before anything is written; its error names its "
     "line."},
    {"run", "--break", "LINE[:CONDITION]", K::Line, &O::BreakTexts,
     "set a breakpoint on program line LINE (0-based), stopping only where CONDITION holds; repeatable",
     "CONDITION is an expression over the machine (\"VI01 == 2\", \"VF02.x > 1.5 && mem[3].y != 0\"). The "
     "status is \"breakpoint\".",
     true},
    {"run", "--watch", "TARGET[:CONDITION]", K::Text, &O::Watches,
     "stop after a step that writes TARGET (VF02.x, VI01, ACC, mem[12], mem[12].y), when CONDITION holds "
     "after it; repeatable",
     "The status is \"watchpoint\".", true},
    {"run", "--steps", "N", K::Count, &O::StepsText,
     "do at most N steps instead of a run; the end of the program stops them",
     "Breakpoints do not stop them; the status is \"steps\", or \"end\" at the end of the program."},
    {"run", "--max-steps", "N", K::Count, &O::MaxStepsText, "bound of a run (default 1000000; 0 for none)",
     "Reaching it ends the run with the status \"max-steps\"."},
    {"run", "--log", "", K::Flag, &O::Log, "print the debug log to standard output", "", false, true},
    {"run", "--log-file", "FILE", K::Output, &O::LogFile, "write the debug log to FILE", "", false, true},
    {"run", "--json", "FILE", K::Output, &O::Json,
     "write the final state as JSON to FILE ('-' for standard output)",
     "Also after a failed load, with the status \"load-error\" and the message as \"error\". Text that is "
     "not UTF-8 is written with U+FFFD in its place.",
     false, true},
    {"run", "--listing", "", K::Flag, &O::Listing, "print the code-view rows after loading and exit", "",
     false, true},
    {"run", "--profile", "FILE", K::Output, &O::Profile,
     "write per-line runs, cycles and stall cycles by cause as CSV to FILE ('-' for standard output)", "",
     false, true},
    {"run", "--trace", "FILE", K::Output, &O::Trace,
     "write one JSON object per event (tries with their cause, completions, delay slots, steps, the end) to "
     "FILE ('-' for standard output)",
     "", false, true},
    {"run", "--quiet", "", K::Flag, &O::Quiet,
     "print no summary and no message-box texts (\"End of Program\"); errors and warnings stay", ""},

    {"run", "--stall-sources", "FILE", K::Output, &O::StallSources,
     "write, for every held cycle, the line it waits for as CSV (waiting line, producer line, register, "
     "cause, "
     "cycles) to FILE ('-' for standard output)",
     "", false, true},
    {"run", "--bottlenecks", "FILE", K::Output, &O::Bottlenecks,
     "write each loop the run went round, its cycles per iteration and the chain of waits that bounds it to "
     "FILE ('-' for standard output)",
     "", false, true},
    {"run", "--what-if", "MNEMONIC=N|LINE:REGISTER=N", K::Text, &O::WhatIf,
     "with --bottlenecks: run the program again with MNEMONIC's throughput, or the latency of LINE's writes "
     "of "
     "REGISTER, set to N, and give each loop's cycles per iteration beside the old; repeatable",
     "", true},
    {"run", "--color", "WHEN", K::Text, +[](O& o) { return &o.Language.Diagnostics.Color; },
     "colour the diagnostics: auto (on a terminal), always or never", "", false, false, "auto always never"},
    {"run", "--diagnostics-format", "FORMAT", K::Text, +[](O& o) { return &o.Language.Diagnostics.Format; },
     "print the program's problems as text (FILE:LINE:COLUMN: error: CAUSE) or as json, one object a line",
     "", false, false, "text json"},

    {"check",
     "FILE",
     "",
     K::File,
     +[](O& o) { return &o.Language.Files; },
     "program source files ('-' for standard input)",
     "",
     true,
     false,
     {},
     true},
    {"check", "--defs", "FILE", K::File, +[](O& o) { return &o.Language.Defs; },
     "definitions file to read instead of the bundled one", ""},
    {"check", "--warnings-as-errors", "", K::Flag, +[](O& o) { return &o.Language.WarningsAsErrors; },
     "exit with 1 when there is a warning too", ""},
    {"check", "--color", "WHEN", K::Text, +[](O& o) { return &o.Language.Diagnostics.Color; },
     "colour the diagnostics: auto (on a terminal), always or never", "", false, false, "auto always never"},
    {"check", "--diagnostics-format", "FORMAT", K::Text, +[](O& o) { return &o.Language.Diagnostics.Format; },
     "print the problems as text (FILE:LINE:COLUMN: error: CAUSE) or as json, one object a line", "", false,
     false, "text json"},

    {"lsp", "--defs", "FILE", K::File, +[](O& o) { return &o.Language.Defs; },
     "definitions file to read instead of the bundled one (a client setting may choose another)", ""},

    {"schedule", "PROGRAM", "", K::File, &O::Program, "program source file", "", false, false, {}, true},
    {"schedule",
     "--output",
     "FILE",
     K::File,
     &O::Output,
     "write the new source to FILE (default: standard output)",
     "",
     false,
     false,
     {},
     false,
     "-o"},
    {"schedule", "--in-place", "", K::Flag, &O::InPlace,
     "replace PROGRAM with the new source (only when proven)", ""},
    {"schedule", "--defs", "FILE", K::File, &O::Defs, "definitions file to read instead of the bundled one",
     ""},
    {"schedule", "--memory", "FILE", K::File, &O::Memory,
     "start both proving runs from the data-memory image FILE", ""},
    {"schedule", "--max-steps", "N", K::Count, &O::MaxStepsText,
     "bound of each proving run (default 1000000)", ""},

    {"dap", "--port", "N", K::Port, &O::DapPort, "serve on 127.0.0.1:N instead, for one client", ""},

    {"help", "COMMAND", "", K::Command, {}, "the command whose help to print", ""},
};

// By this table a breakpoint, a watchpoint and --max-steps share kExitOk with a normal end, so the
// exit status alone does not tell them apart; the names in kStopStatuses do.
const TExitStatusRow kExitStatuses[] = {
    {kExitOk, "the run ended at the end marker, a breakpoint, a watchpoint, after --steps or at --max-steps"},
    {kExitLoadFailed,
     "the program, the definitions file named by --defs or the --memory image could not be read or loaded"},
    {kExitUsage, "a usage error: an unknown command or option, a bad number, outputs that clash"},
    {kExitRunError,
     "a run-time error (floating-point error, memory access outside 0..999) or a condition of --break or "
     "--watch that cannot be evaluated, told on standard error and in the JSON state"},
    {kExitWriteFailed, "an output could not be written; the previous file is kept as it was"},
};

// CommandHelp prints these for run alone. The names are plain text with no constant here to tie
// them to the code that reports a stop, so the two have to be changed together.
const TStatusRow kStopStatuses[] = {
    {"end", "the run reached the end-marker line (a step executed it, with --steps)"},
    {"breakpoint", "the current line has a breakpoint (whose condition holds)"},
    {"watchpoint", "a step wrote a watched target (and the watch's condition holds)"},
    {"steps", "--steps steps were done"},
    {"max-steps", "the run reached --max-steps"},
    {"error", "a run-time error ended the step"},
    {"condition-error",
     "a --break or --watch condition cannot be evaluated (a division by zero, an address "
     "outside 0..999); the run stopped where it met it"},
    {"load-error", "the program or the memory image did not load (only in the JSON state)"},
};

// ExampleRows compares Command for equality, so a row with an empty one appears in the general
// help and is not repeated under run, even when its line uses run. A command without a row, such
// as lsp, gets no Examples section.
const TExampleRow kExamples[] = {
    {"", "zarvik-cli run examples/vector_loop.zv",
     "run a program and print what it changed, the stop, the cycles and steps"},
    {"", "zarvik-cli run --break 3:'VI01 == 2' --json state.json --trace - examples/stall_chain.zv",
     "stop on line 3 once VI01 is 2, keep the final state, print every event"},
    {"run", "zarvik-cli run --memory examples/scale.mem --json - examples/scale.zv",
     "load a data-memory image, run, print the final state as JSON"},
    {"run", "zarvik-cli run --max-steps 0 --profile profile.csv --quiet - < program.zv",
     "run a program from standard input without a bound, quietly, and keep its profile"},
    {"dap", "zarvik-cli dap --port 4711", "serve one editor on 127.0.0.1:4711"},
};

// The wording depends on the order: each "otherwise" refers to the rows above it. The help pages
// built here do not print these rows; they are reached through Files().
const TFileRow kFiles[] = {
    {"instructions.txt", "the definitions file, read from the working directory when it is there"},
    {"DIR/instructions.txt", "otherwise, beside the executable (DIR is its folder)"},
    {"DIR/../share/zarvik/instructions.txt",
     "otherwise, the installed one (/usr/share/zarvik/instructions.txt for the Debian package)"},
};

// Counts the fewest insertions, deletions, replacements and swaps of neighbouring letters that
// turn a into b. While row i is being filled, previous is row i-1 and before is row i-2. "chekc"
// against "check" gives 1, for the swap of the last two letters, where the plain Levenshtein
// distance would be 2. Case counts as a difference.
std::size_t Distance(std::string_view a, std::string_view b) {
  // Damerau-Levenshtein with adjacent swaps, on three rows.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // Row 0: making the first j letters of b out of nothing takes j insertions. With an empty a the
  // loop does not run and the result is b.size().
  std::iota(previous.begin(), previous.end(), 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Column 0 stands for deleting the first i letters of a. It is set again in each round because
    // the buffer is reused and still holds an older row.
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three candidates are deleting a letter of a, inserting a letter of b, and keeping or
      // replacing the letter, which costs 0 or 1.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // A swap reaches two rows and two columns back, so it needs i and j above 1. In the first
      // round before is only zeros and not a row of the table; from i = 2 on it holds row i-2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // The order of the two swaps matters. Afterwards before holds row i-1, previous the row just
    // filled, and current the oldest buffer, free to be overwritten. Done the other way round, the
    // new row would end up in before.
    before.swap(previous);
    previous.swap(current);
  }
  // After the swaps the last filled row is in previous, not in current.
  return previous[b.size()];
}

// Words of `text` in lines of at most `width` characters, each after
// `indent` blanks; the first line goes on after `firstUsed` characters.
std::string Wrap(std::string_view text, std::size_t indent, std::size_t width, std::size_t firstUsed) {
  std::string out;
  std::size_t used = firstUsed;
  bool lineHasWord = false;
  while (!text.empty()) {
    // The last word has no blank after it; find then gives npos, which min cuts down to the length
    // of the text.
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    // Steps over the word and its blank. The min matters for the last word, where end + 1 would go
    // past the end, which remove_prefix does not allow.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Blanks in a row give empty words; skipping them joins the run into a single blank.
    if (word.empty()) continue;
    // The 1 is the blank before the word. A break needs a word already on the line, so a word
    // longer than width stands alone and runs over instead of leaving an empty line before it.
    // With indent 0 and width 10, "alpha beta gamma" keeps "alpha beta" (5 + 1 + 4 = 10) and
    // breaks before "gamma" (10 + 1 + 5 = 16).
    if (lineHasWord && used + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      // The blanks of the indent count towards the width.
      used = indent;
      lineHasWord = false;
    }
    if (lineHasWord) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    lineHasWord = true;
  }
  return out;
}

// "  NAME   TEXT" rows, the texts in one column.
std::string Rows(const std::vector<std::pair<std::string, std::string>>& rows, std::size_t width) {
  std::size_t column = 0;
  for (const auto& [name, text] : rows) column = std::max(column, name.size());
  // The 4 is two blanks before the name and at least two after it. The cap keeps one long name
  // from pushing the texts far to the right: a longest name of 24 characters gives column 28, one
  // of 27 would give 31 and gets 30.
  column = std::min<std::size_t>(column + 4, 30);
  std::string out;
  for (const auto& [name, text] : rows) {
    std::string line = "  " + name;
    // A name that leaves fewer than two blanks before the column keeps its line to itself, and the
    // text starts in the same column below. "--diagnostics-format FORMAT" has 27 characters, so 29
    // + 2 is over 30 and it breaks. The test also keeps the subtraction in the other branch from
    // going below zero.
    if (line.size() + 2 > column) {
      line += '\n';
      line.append(column, ' ');
    } else {
      line.append(column - line.size(), ' ');
    }
    // The column is passed twice: as the indent of further lines and as the characters already
    // used on this one.
    out += line + Wrap(text, column, width, column) + "\n";
  }
  return out;
}

std::string OptionLabel(const TOptionRow& row) {
  std::string label(row.Name);
  // The table row has no Short for -h, because FirstLook recognises it by itself, so the label is
  // written out here and again in CommandHelp.
  if (row.Name == "--help") label = "-h, --help";
  if (!row.Value.empty()) label += " " + std::string(row.Value);
  return label;
}

std::string ExitStatusRows(std::size_t width) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const TExitStatusRow& row : kExitStatuses) rows.emplace_back(std::to_string(row.Status), row.Meaning);
  return Rows(rows, width);
}

std::string ExampleRows(std::string_view command, std::size_t width) {
  std::string out;
  for (const TExampleRow& row : kExamples) {
    if (row.Command != command) continue;
    // Six blanks are already written before the meaning, so Wrap starts with 6 used and indents
    // further lines by the same 6.
    out += "  " + std::string(row.Line) + "\n      " + Wrap(row.Meaning, 6, width, 6) + "\n";
  }
  return out;
}

std::string GeneralHelp(std::size_t width) {
  std::string out =
      "Usage: zarvik-cli COMMAND [OPTIONS] [ARGUMENTS]\n       zarvik-cli help [COMMAND]\n"
      "       zarvik-cli --version\n\n";
  out += Wrap(
             "Zarvik's headless runner: assembles a program for the dual-issue vector coprocessor and runs "
             "it, or serves an editor as its debug adapter.",
             0, width, 0) +
         "\n\nCommands:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const TCommandRow& command : kCommands) rows.emplace_back(command.Name, command.Help);
  out += Rows(rows, width);
  // The vector is used again for the options; without the clear the commands would be listed a
  // second time under them.
  rows.clear();
  // The empty command selects the rows that stand before a command, --help and --version.
  for (const TOptionRow* row : OptionsOf("")) rows.emplace_back(OptionLabel(*row), row->Help);
  out += "\nOptions:\n" + Rows(rows, width);
  out += "\nExit status:\n" + ExitStatusRows(width);
  out += "\nExamples:\n" + ExampleRows("", width);
  out += "\nRun \"zarvik-cli help COMMAND\" for the options of a command.\n";
  return out;
}

std::string CommandHelp(const TCommandRow& command, std::size_t width) {
  std::string out = fmt::format("Usage: zarvik-cli {} {}\n\n", command.Name, command.Arguments);
  out += Wrap(command.Help, 0, width, 0) + "\n";
  if (!command.Details.empty()) out += "\n" + Wrap(command.Details, 0, width, 0) + "\n";
  std::vector<std::pair<std::string, std::string>> positional;
  std::vector<std::pair<std::string, std::string>> options;
  // One pass sorts the rows into two lists, and both keep the table's order. That order is also
  // the one in which ParseCommandLine registers them.
  for (const TOptionRow* row : OptionsOf(command.Name)) {
    (row->Positional() ? positional : options).emplace_back(OptionLabel(*row), row->Help);
  }
  // The table keeps --help under the empty command, so OptionsOf does not return it here. Adding
  // it by hand also means the Options section has at least one row, even for help.
  options.emplace_back("-h, --help", "print this help and exit");
  if (!positional.empty()) out += "\nArguments:\n" + Rows(positional, width);
  out += "\nOptions:\n" + Rows(options, width);
  if (command.Name == "run") {
    std::vector<std::pair<std::string, std::string>> statuses;
    for (const TStatusRow& row : kStopStatuses) statuses.emplace_back(row.Name, row.Meaning);
    out += "\nStatus of the run (the summary's stop, the JSON state's \"status\"):\n" + Rows(statuses, width);
  }
  out += "\nExit status:\n" + ExitStatusRows(width);
  // The text is built first so that the heading can be left out when the command has no example.
  if (const std::string examples = ExampleRows(command.Name, width); !examples.empty()) {
    out += "\nExamples:\n" + examples;
  }
  return out;
}

}  // namespace

// The spans take their length from the arrays, so a new row needs no count to be updated.
std::span<const TCommandRow> Commands() { return kCommands; }
std::span<const TOptionRow> Options() { return kOptions; }
std::span<const TExitStatusRow> ExitStatuses() { return kExitStatuses; }
std::span<const TExampleRow> Examples() { return kExamples; }
std::span<const TFileRow> Files() { return kFiles; }
std::span<const TStatusRow> StopStatuses() { return kStopStatuses; }

// Gives pointers into kOptions, in table order. A name without rows, known or not, gives an empty
// list, so this cannot serve as a test for a command.
std::vector<const TOptionRow*> OptionsOf(std::string_view command) {
  std::vector<const TOptionRow*> rows;
  for (const TOptionRow& row : kOptions) {
    // The address is valid after the return because the loop variable is a reference to the
    // table's row; with a copy it would dangle.
    if (row.Command == command) rows.push_back(&row);
  }
  return rows;
}

// The match is exact and case counts. No row has an empty name, so "" gives nullptr, which
// HelpText uses to choose the general help.
const TCommandRow* FindCommand(std::string_view name) {
  for (const TCommandRow& command : kCommands) {
    if (command.Name == name) return &command;
  }
  return nullptr;
}

// Both keys are needed because names such as --defs occur under several commands. The Short form
// is not compared, so FirstLook searches for "-o" itself, and "--help" under a command gives
// nullptr.
const TOptionRow* FindOption(std::string_view command, std::string_view name) {
  for (const TOptionRow& row : kOptions) {
    if (row.Command == command && row.Name == name && !row.Positional()) return &row;
  }
  return nullptr;
}

std::string NearestName(std::string_view word, const std::vector<std::string_view>& names) {
  std::string_view best;
  // Starts one above the highest distance allowed, since the test below is strict. For "chck" the
  // limit is max(1, 4 / 3) = 1, so this is 2 and "check" at distance 1 is taken. Leading dashes
  // count as letters: "--stpes" has 7 characters and may differ by 2.
  std::size_t bestDistance = std::max<std::size_t>(1, word.size() / 3) + 1;
  for (const std::string_view name : names) {
    const std::size_t distance = Distance(word, name);
    // Being strict, it keeps the earlier name on a tie, so the caller's order decides.
    if (distance < bestDistance) {
      best = name;
      bestDistance = distance;
    }
  }
  if (!best.empty()) return std::string(best);
  // A start that only one name has: "--max" for "--max-steps".
  std::vector<std::string_view> starting;
  // The minimum of three characters includes the dashes. "--max" is 6 away from "--max-steps", too
  // far for the distance, but is its start; "--st" begins both "--steps" and "--stall-sources" in
  // run and so gives no hint.
  std::copy_if(names.begin(), names.end(), std::back_inserter(starting),
               [word](std::string_view name) { return word.size() >= 3 && name.starts_with(word); });
  return starting.size() == 1 ? std::string(starting.front()) : std::string();
}

// An unknown name gives the general help just as "" does, with no error. A caller that wants to
// refuse it has to ask FindCommand first, as FirstLook does.
std::string HelpText(std::string_view command, std::size_t width) {
  if (const TCommandRow* row = FindCommand(command)) return CommandHelp(*row, width);
  return GeneralHelp(width);
}

std::string VersionText() {
  return fmt::format(
      "zarvik-cli {}\nCopyright (c) 2026 The Zarvik developers; released under the MIT License.\n", kVersion);
}

}  // namespace zarvik
