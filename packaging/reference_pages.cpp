// Writes the man pages and zarvik-cli's bash completion from the option
// tables of the runner and the window, so that they say what the parsers
// and --help say:
//   zarvik-reference-pages man FILE DATE          zarvik-cli(1)
//   zarvik-reference-pages window-man FILE DATE   zarvik(1)
//   zarvik-reference-pages completion FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/option_table.h"
#include "core/version.h"
#include "window/command_line.h"

namespace zarvik {
namespace {

// Text for roff: backslashes and minus signs escaped, no line that starts
// with a control character.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A leading dot or quote would make roff read the line as a request. The zero-width \& in front
  // stops that and prints nothing: ".zv" becomes "\&.zv". The check sees the first character of
  // the text alone, so a text has to be a single line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Builds the tag line of a .TP entry. A row "--defs" with the value "FILE" gives \fB\-\-defs\fR
// \fIFILE\fR, while a positional row is its name in italics and returns before the value is looked
// at.
std::string OptionTerm(const TOptionRow& row) {
  if (row.Positional()) return "\\fI" + Roff(row.Name) + "\\fR";
  std::string term = "\\fB" + Roff(row.Name) + "\\fR";
  if (row.Name == "--help") term = "\\fB\\-h\\fR, " + term;
  if (!row.Value.empty()) term += " \\fI" + Roff(row.Value) + "\\fR";
  return term;
}

// A help text as a sentence of the man page: "print the log" becomes
// "Print the log.".
std::string Sentence(std::string_view text) {
  std::string out = Roff(text);
  // Runs on the escaped text, so a text that began with a dash, dot or backslash now begins with a
  // backslash and keeps its case. The plain range test leaves letters outside ASCII as they are.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  if (!out.empty() && out.back() != '.') out += '.';
  return out;
}

// One newline, not a blank line, parts the two sentences, so roff fills them into the same
// paragraph. An empty second text adds nothing.
std::string Paragraphs(std::string_view first, std::string_view second) {
  std::string out = Sentence(first) + "\n";
  if (!second.empty()) out += Sentence(second) + "\n";
  return out;
}

// The date goes between the quotes of .TH as given, without Roff, so it must bring no quotes of
// its own. The sections below are appended in the order in which the page shows them.
std::string ManPage(std::string_view date) {
  std::string out =
      ".TH ZARVIK\\-CLI 1 \"" + std::string(date) + "\" \"Zarvik " + kVersion + "\" \"User Commands\"\n";
  out +=
      ".SH NAME\nzarvik\\-cli \\- run a Zarvik program without a display, or serve an editor as its "
      "debugger\n";
  out += ".SH SYNOPSIS\n";
  for (const TCommandRow& command : Commands()) {
    // The .br ends each synopsis entry; without it roff would fill all the commands into one
    // running paragraph.
    out += ".B zarvik\\-cli " + Roff(command.Name) + "\n" + Roff(command.Arguments) + "\n.br\n";
  }
  out += ".B zarvik\\-cli \\-\\-version\n";
  out +=
      ".SH DESCRIPTION\n"
      "Zarvik's headless runner assembles a program for the dual-issue vector coprocessor and runs "
      "it, or serves an editor as its debug adapter. Each command is described below with its "
      "options; \\fBzarvik\\-cli help\\fR \\fICOMMAND\\fR prints the same.\n";
  out += ".SH COMMANDS\n";
  for (const TCommandRow& command : Commands()) {
    out += ".SS " + Roff(command.Name) + "\n" + Paragraphs(command.Help, command.Details);
    for (const TOptionRow* row : OptionsOf(command.Name)) {
      out += ".TP\n" + OptionTerm(*row) + "\n" + Paragraphs(row->Help, row->Details);
    }
    // Fixed text after the table's rows, as CommandCompletion too adds --help after its own loop.
    // A command row of that name would be listed twice.
    out += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint the command's help and exit.\n";
  }
  out += ".SH OPTIONS\n";
  for (const TOptionRow* row : OptionsOf(""))
    out += ".TP\n" + OptionTerm(*row) + "\n" + Sentence(row->Help) + "\n";
  out +=
      ".SH \"STATUS OF A RUN\"\n"
      "The summary's stop and the JSON state's \\fBstatus\\fR:\n";
  for (const TStatusRow& row : StopStatuses())
    out += ".TP\n.B " + Roff(row.Name) + "\n" + Roff(row.Meaning) + "\n";
  out += ".SH \"EXIT STATUS\"\n";
  for (const TExitStatusRow& row : ExitStatuses()) {
    out += ".TP\n.B " + std::to_string(row.Status) + "\n" + Roff(row.Meaning) + "\n";
  }
  out +=
      ".SH FILES\nThe definitions file is looked for in this order (\\fB\\-\\-defs\\fR names another file "
      "instead):\n";
  for (const TFileRow& row : Files()) out += ".TP\n.I " + Roff(row.Path) + "\n" + Roff(row.Meaning) + "\n";
  out += ".SH EXAMPLES\n";
  for (const TExampleRow& row : Examples()) {
    // Between .nf and .fi roff keeps the line as typed instead of filling it, so the example can
    // be copied; .RS and .RE indent it.
    out += ".PP\n" + Roff(row.Meaning) + ":\n.PP\n.RS\n.nf\n" + Roff(row.Line) + "\n.fi\n.RE\n";
  }
  // .BR sets its arguments in bold and roman by turns, hence the space before the section number:
  // it parts the arguments and isn't printed.
  out += ".SH \"SEE ALSO\"\n.BR zarvik (1)\n";
  return out;
}

// Same layout as ManPage, but from the window's own option table and with help texts taken as they
// stand, through Roff and not Sentence.
std::string WindowManPage(std::string_view date) {
  std::string out =
      ".TH ZARVIK 1 \"" + std::string(date) + "\" \"Zarvik " + kVersion + "\" \"User Commands\"\n";
  out += ".SH NAME\nzarvik \\- cycle\\-level simulator and debugger for a dual\\-issue vector coprocessor\n";
  out += ".SH SYNOPSIS\n.B zarvik\n[\\fIOPTIONS\\fR] [\\fI" + Roff(kWindowProgramArgument) + "\\fR]\n";
  out +=
      ".SH DESCRIPTION\n"
      "Opens the debugger window: the code view, the memory view, the debug log, the editor, the "
      "register, flag and instruction\\-status panels, the timeline and the profile. The Help menu "
      "opens the full description of every view and command. The options below let a script open a "
      "program, step it and save a picture of the window.\n";
  out +=
      ".SH ARGUMENTS\n.TP\n\\fI" + Roff(kWindowProgramArgument) + "\\fR\n" + Roff(kWindowProgramHelp) + "\n";
  out += ".SH OPTIONS\n";
  for (const TWindowOptionRow& row : WindowOptions()) {
    // The dashes are added here because window rows hold bare names; OptionTerm adds none, as the
    // runner's rows carry theirs.
    out += ".TP\n\\fB\\-\\-" + Roff(row.Name) + "\\fR";
    if (!row.Value.empty()) out += " \\fI" + Roff(row.Value) + "\\fR";
    out += "\n" + Roff(row.Help) + "\n";
  }
  // These entries are fixed text and don't come from WindowOptions(); a row there with one of
  // these names would show up twice on the page.
  out +=
      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nDisplays help on the command line options.\n"
      ".TP\n\\fB\\-\\-help\\-all\\fR\nDisplays help, including generic Qt options.\n"
      ".TP\n\\fB\\-v\\fR, \\fB\\-\\-version\\fR\nDisplays version information.\n";
  out += ".SH FILES\nThe definitions file is looked for as by \\fBzarvik\\-cli\\fR(1):\n";
  for (const TFileRow& row : Files()) out += ".TP\n.I " + Roff(row.Path) + "\n" + Roff(row.Meaning) + "\n";
  out += ".SH \"SEE ALSO\"\n.BR zarvik\\-cli (1)\n";
  return out;
}

// Joins with single spaces for compgen -W, which splits its list at white space again, so no word
// may hold a space or a double quote.
std::string Words(const std::vector<std::string_view>& words) {
  std::string out;
  for (const std::string_view word : words) out += (out.empty() ? "" : " ") + std::string(word);
  return out;
}

std::vector<std::string_view> CommandNames() {
  std::vector<std::string_view> names;
  for (const TCommandRow& command : Commands()) names.push_back(command.Name);
  return names;
}

// The completion of one command's words: after an option its value, else
// an option or the positional argument.
std::string CommandCompletion(const TCommandRow& command) {
  // Each option that takes a value lands in one of three groups by what can be offered after it:
  // files, a fixed list of choices, or nothing. A flag lands in none, so the word after it is
  // completed as usual.
  std::vector<std::string_view> names;
  std::vector<std::string_view> files;
  std::vector<std::string_view> silent;
  std::string choices;
  // One positional argument is kept; should a command have several rows of that sort, the last one
  // decides what is offered.
  const TOptionRow* positional = nullptr;
  for (const TOptionRow* row : OptionsOf(command.Name)) {
    if (row->Positional()) {
      positional = row;
      continue;
    }
    names.push_back(row->Name);
    if (row->Kind == TValueKind::File || row->Kind == TValueKind::Output) {
      files.push_back(row->Name);
    } else if (!row->Choices.empty()) {
      // Each option with choices needs a case arm of its own, as the word lists differ. Files and
      // silent options share one arm per group.
      choices += "      " + std::string(row->Name) + ") mapfile -t COMPREPLY < <(compgen -W \"" +
                 std::string(row->Choices) + "\" -- \"$cur\"); return ;;\n";
    } else if (row->Kind != TValueKind::Flag) {
      // The arm for these returns with COMPREPLY still empty, so that option names aren't offered
      // where a free value belongs.
      silent.push_back(row->Name);
    }
  }
  names.push_back("--help");
  std::string out = "    " + std::string(command.Name) + ")\n      case $prev in\n";
  // Joins with "|" to form a case pattern: "--a" and "--b" become "--a|--b".
  const auto join = [](const std::vector<std::string_view>& list) {
    std::string text;
    for (const std::string_view name : list) text += (text.empty() ? "" : "|") + std::string(name);
    return text;
  };
  // An empty group must write no arm: a bare ")" without a pattern is a syntax error in bash and
  // would break the whole script.
  if (!files.empty())
    out += "      " + join(files) + ") mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return ;;\n";
  out += choices;
  if (!silent.empty()) out += "      " + join(silent) + ") return ;;\n";
  out += "      esac\n";
  out += "      if [[ $cur == -* ]]; then\n        mapfile -t COMPREPLY < <(compgen -W \"" + Words(names) +
         "\" -- \"$cur\")\n";
  // At most one else branch is written, and the fi after it closes the if in every case. Without a
  // matching branch, a word that doesn't start with a dash gets no suggestions.
  if (positional != nullptr && positional->Kind == TValueKind::Command) {
    out += "      else\n        mapfile -t COMPREPLY < <(compgen -W \"" + Words(CommandNames()) +
           "\" -- \"$cur\")\n";
  } else if (positional != nullptr && !positional->Choices.empty()) {
    out += "      else\n        mapfile -t COMPREPLY < <(compgen -W \"" + std::string(positional->Choices) +
           "\" -- \"$cur\")\n";
  } else if (positional != nullptr && positional->Kind == TValueKind::File) {
    // The "!" turns the -X filter round, so names that don't match *.zv are dropped. Directories
    // are listed separately, since the filter would drop them and the user could not descend into
    // them.
    out +=
        "      else\n        mapfile -t COMPREPLY < <(compgen -f -X '!*.zv' -- \"$cur\"; compgen -d -- "
        "\"$cur\")\n";
  }
  out += "      fi ;;\n";
  return out;
}

// The shell function looks through the words before the cursor for the first command name. With
// the cursor on word 2 it checks word 1 alone. If none is found, command stays empty and the ""
// arm offers general options or command names; otherwise the arm made by CommandCompletion takes
// over.
std::string Completion() {
  std::vector<std::string_view> commands;
  for (const TCommandRow& command : Commands()) commands.push_back(command.Name);
  std::vector<std::string_view> general;
  for (const TOptionRow* row : OptionsOf("")) general.push_back(row->Name);
  std::string out =
      "# bash completion for zarvik-cli, made from its option table\n"
      "_zarvik_cli() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n"
      "  COMPREPLY=()\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${COMP_WORDS[i]} in\n"
      "      " +
      [&] {
        std::string text;
        for (const std::string_view name : commands) text += (text.empty() ? "" : "|") + std::string(name);
        return text;
      }() +
      ") command=${COMP_WORDS[i]}; break ;;\n"
      "    esac\n"
      "  done\n"
      "  case $command in\n"
      "    \"\")\n"
      "      if [[ $cur == -* ]]; then\n"
      "        mapfile -t COMPREPLY < <(compgen -W \"" +
      Words(general) +
      "\" -- \"$cur\")\n"
      "      else\n"
      "        mapfile -t COMPREPLY < <(compgen -W \"" +
      Words(commands) +
      "\" -- \"$cur\")\n"
      "      fi ;;\n";
  for (const TCommandRow& command : Commands()) out += CommandCompletion(command);
  // With -o filenames readline treats the suggestions as file names, so it puts a slash after a
  // directory and quotes special characters.
  out += "  esac\n}\ncomplete -o filenames -F _zarvik_cli zarvik-cli\n";
  return out;
}

// Writes `text` to `path`, checked: the exit status.
int Write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes what is still buffered, so a full disk shows before the test. A failed open
  // sets the stream's error state as well, so the one test below covers opening, writing and
  // closing.
  out.close();
  if (out) return 0;
  std::cerr << "zarvik-reference-pages: cannot write " << path << "\n";
  return 1;
}

}  // namespace
}  // namespace zarvik

int main(int argc, char** argv) {
  // Fewer than two arguments leave this empty, which matches no branch and ends at the usage text.
  // Exit status 2 means wrong usage, 1 a file that could not be written.
  const std::string_view what = argc > 2 ? argv[1] : "";
  if (what == "man" && argc == 4) return zarvik::Write(argv[2], zarvik::ManPage(argv[3]));
  if (what == "window-man" && argc == 4) return zarvik::Write(argv[2], zarvik::WindowManPage(argv[3]));
  if (what == "completion" && argc == 3) return zarvik::Write(argv[2], zarvik::Completion());
  std::cerr << "usage: zarvik-reference-pages man FILE DATE | window-man FILE DATE | completion FILE\n";
  return 2;
}
