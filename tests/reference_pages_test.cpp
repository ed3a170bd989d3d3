// The man page and the bash completion are made from the option table that
// --help shows: every command and option --help lists is in both, with its
// value, and the completion offers a command's own options only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zarvik {
namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `text` as one word for the shell.
std::string Quoted(const std::string& text) {
  return "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'";
}

std::string Completion() { return std::string(ZARVIK_REFERENCE_DIR) + "/zarvik-cli.bash"; }

// What the completion offers after `words` (the last one being completed).
std::set<std::string> Offered(const std::string& words, int current) {
  const std::string script = "source '" + Completion() + "'; COMP_WORDS=(" + words +
                             "); COMP_CWORD=" + std::to_string(current) +
                             "; _zarvik_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::istringstream lines(Output("bash -c " + Quoted(script)));
  std::set<std::string> offered;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

// The rows of a help section ("Commands:", "Options:"): each row's label
// ("--json FILE", "run"), "-h, --help" as "--help". A label is followed by
// two blanks or ends its line.
std::vector<std::string> HelpLabels(const std::string& help, const std::string& section) {
  std::vector<std::string> labels;
  const std::size_t start = help.find("\n" + section + "\n");
  if (start == std::string::npos) return labels;
  std::istringstream lines(help.substr(start + section.size() + 2));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
    std::string label = line.substr(2, line.find("  ", 2) - 2);
    if (label.rfind("-h, ", 0) == 0) label.erase(0, 4);
    labels.push_back(label);
  }
  return labels;
}

std::set<std::string> HelpNames(const std::string& help, const std::string& section) {
  std::set<std::string> names;
  for (const std::string& label : HelpLabels(help, section)) names.insert(label.substr(0, label.find(' ')));
  return names;
}

std::string Roff(std::string text) { return std::regex_replace(text, std::regex("-"), "\\-"); }

// How the man page sets an option's label: "\fB\-\-json\fR \fIFILE\fR".
std::string ManTerm(const std::string& label) {
  const std::size_t blank = label.find(' ');
  std::string term = "\\fB" + Roff(label.substr(0, blank)) + "\\fR";
  if (blank != std::string::npos) term += " \\fI" + Roff(label.substr(blank + 1)) + "\\fR";
  return term;
}

TEST(ReferencePages, SayWhatTheHelpSays) {
  const std::string cli = ZARVIK_CLI;
  const std::string man = ReadFile(std::string(ZARVIK_REFERENCE_DIR) + "/zarvik-cli.1");
  const std::set<std::string> commands = HelpNames(Output(cli + " --help"), "Commands:");
  ASSERT_TRUE(commands.count("run") == 1 && commands.count("dap") == 1) << Output(cli + " --help");
  EXPECT_EQ(Offered("zarvik-cli ''", 1), commands);
  EXPECT_EQ(Offered("zarvik-cli --", 1), (std::set<std::string>{"--help", "--version"}));
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    EXPECT_NE(man.find(".SS " + Roff(command) + "\n"), std::string::npos);
    const std::string help = Output(cli + " help " + command);
    const std::set<std::string> options = HelpNames(help, "Options:");
    EXPECT_EQ(Offered("zarvik-cli " + command + " --", 2), options);
    for (const std::string& label : HelpLabels(help, "Options:")) {
      EXPECT_NE(man.find(ManTerm(label)), std::string::npos) << label;
    }
    for (const std::string& label : HelpLabels(help, "Arguments:")) {
      EXPECT_NE(man.find("\\fI" + Roff(label) + "\\fR"), std::string::npos) << label;
    }
  }
}

TEST(ReferencePages, TheManPageHasItsSections) {
  const std::string man = ReadFile(std::string(ZARVIK_REFERENCE_DIR) + "/zarvik-cli.1");
  EXPECT_TRUE(std::regex_search(man, std::regex("^\\.TH ZARVIK\\\\-CLI 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\"")));
  for (const char* text :
       {"\\fB\\-\\-watch\\fR \\fITARGET[:CONDITION]\\fR", "\\fB\\-\\-break\\fR \\fILINE[:CONDITION]\\fR",
        ".SS dap\n", "\\fB\\-\\-help\\fR", ".B watchpoint\n", ".SH \"EXIT STATUS\"\n", ".SH FILES\n",
        ".I instructions.txt\n", ".SH EXAMPLES\n"}) {
    EXPECT_NE(man.find(text), std::string::npos) << text;
  }
  // The search order: the working folder, beside the executable, installed.
  EXPECT_LT(man.find(".I instructions.txt\n"), man.find(".I DIR/instructions.txt\n"));
  EXPECT_LT(man.find(".I DIR/instructions.txt\n"), man.find(".I DIR/../share/zarvik/instructions.txt\n"));
}

TEST(ReferencePages, TheCompletionOffersValuesWhereTheyAreKnown) {
  EXPECT_EQ(Offered("zarvik-cli run --wa", 2), (std::set<std::string>{"--watch"}));
  EXPECT_EQ(Offered("zarvik-cli dap --", 2), (std::set<std::string>{"--help", "--port"}));
  EXPECT_EQ(Offered("zarvik-cli help ''", 2), Offered("zarvik-cli ''", 1));
  EXPECT_TRUE(Offered("zarvik-cli run --steps ''", 3).empty());
  EXPECT_EQ(Offered("zarvik-cli run --color a", 3), (std::set<std::string>{"always", "auto"}));
}

#ifdef ZARVIK_WINDOW
// The window's --help (Qt's parser, built from the window's table) against
// its man page: every option with its value.
TEST(ReferencePages, TheWindowManPageSaysWhatItsHelpSays) {
  const std::string man = ReadFile(std::string(ZARVIK_REFERENCE_DIR) + "/zarvik.1");
  const std::string help = Output("QT_QPA_PLATFORM=offscreen " + std::string(ZARVIK_WINDOW) + " --help");
  EXPECT_TRUE(std::regex_search(man, std::regex("^\\.TH ZARVIK 1 \"[0-9]{4}-[0-9]{2}-[0-9]{2}\"")));
  const std::regex option("^  (?:-[a-z], )?(--[a-z-]+)(?: <([^>]+)>)?");
  int options = 0;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, option)) continue;
    ++options;
    const std::string label = match[1].str() + (match[2].matched ? " " + match[2].str() : "");
    EXPECT_NE(man.find(ManTerm(label)), std::string::npos) << label;
  }
  EXPECT_GT(options, 5) << help;
  EXPECT_NE(man.find(".SH FILES\n"), std::string::npos);
}
#endif

}  // namespace
}  // namespace zarvik
