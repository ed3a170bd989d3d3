// The runner as scripts use it: outputs that fail loudly and never destroy a
// file, options checked before anything is written, the JSON state, the
// messages. Each test works in a folder of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace zarvik {
namespace {

namespace fs = std::filesystem;

using TResult = test::TShellResult;

// Reads through stream-buffer iterators, so bytes arrive unchanged. A file that cannot be opened
// gives an empty string rather than an error; callers notice because they compare with non-empty
// text or hand the result to the JSON parser, which throws on empty input.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh folder from SetUp, and Run changes into it before the runner starts.
// Command lines can therefore use bare names such as p.zv, and messages that quote those names can
// be compared literally.
class RunnerOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six trailing X characters and overwrites them in place, hence a mutable
    // string passed by data(). The member is assigned after the call has succeeded, so TearDown
    // never deletes a folder that was not created here.
    std::string pattern = (fs::path(::testing::TempDir()) / "zarvik_runner_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The test process does not change its own working directory. File access from C++ has to go
  // through this full path, while the command lines use the bare name.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The temporary stream is destroyed at the end of its statement, so the text is flushed and
  // closed before a runner can open the file. An existing file is truncated, which lets tests
  // restore old contents by calling this again.
  std::string File(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  // Runs the runner in the test's folder through the shell: `redirects`
  // take its standard input and output ("< FILE", "> /dev/full").
  TResult Run(const std::string& arguments, const std::string& redirects = "</dev/null") const {
    // The arguments are not quoted, so the shell splits them into words. Redirects are resolved
    // after the cd, relative to the test's folder, and a target such as ">out.txt" is truncated
    // before the runner starts. Passing redirects replaces the default, so a caller that still
    // wants an empty standard input must repeat "</dev/null".
    return test::RunShell("cd '" + dir_.string() + "' && " + ZARVIK_CLI + " " + arguments + " " + redirects);
  }
  // The files of the folder: no temporary file may stay behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Directory iteration has no defined order; the sort lets callers compare with a literal list,
    // which must itself be written in sorted order.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::string kProgram = "NOP INTADDW VI01, VI00, 2\nNOP DIVQ Q, VF00w, VF00w\nNOP WAITQ\nNOP[E] NOP\n";
  fs::path dir_;
};

// Every write to /dev/full fails with "No space left on device", which gives a disk-full error
// without filling a disk. It is used both behind standard output and as a named file, since the
// message names the target differently for each.
TEST_F(RunnerOutputs, AFailedWriteHasItsOwnStatusAndNamesTheFile) {
  File("p.zv", kProgram);
  struct TCase {
    const char* Arguments;
    const char* Redirects;
    const char* Message;
  };
  const TCase cases[] = {
      {"run --json - p.zv", ">/dev/full",
       "cannot write the state to standard output: No space left on device"},
      {"run --log p.zv", ">/dev/full",
       "cannot write the debug log to standard output: No space left on device"},
      {"run --listing p.zv", ">/dev/full",
       "cannot write the listing to standard output: No space left on device"},
      {"run --trace /dev/full p.zv", "", "cannot write the trace to \"/dev/full\": No space left on device"},
      {"run --profile /dev/full p.zv", "",
       "cannot write the profile to \"/dev/full\": No space left on device"},
      {"run --log-file /dev/full p.zv", "",
       "cannot write the debug log to \"/dev/full\": No space left on device"},
      {"run --json /dev/full p.zv", "", "cannot write the state to \"/dev/full\": No space left on device"},
      {"run --json missing/state.json p.zv", "",
       "cannot write the state to \"missing/state.json\": No such file or directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const TResult r = Run(c.Arguments, std::string(c.Redirects) + " </dev/null");
    EXPECT_EQ(r.Status, 4);
    // The message is searched for, not compared with the whole of stderr, but the prefix and the
    // closing newline are part of the search, so it must be complete up to the end of its line.
    EXPECT_NE(r.Err.find(std::string("zarvik-cli: ") + c.Message + "\n"), std::string::npos) << r.Err;
  }
}

// A file-size limit stands for a full disk: the old files stay whole.
TEST_F(RunnerOutputs, AFailedWriteLeavesThePreviousFileAsItWas) {
  File("p.zv", ReadFile(test::SourcePath("examples/bench_vector_loop.zv")));
  File("state.json", "{\"good\": true}\n");
  File("trace.jsonl", "{\"old\": 1}\n");
  // This run without a limit is the control: it shows that the same two outputs can be written, so
  // the status 4 further down comes from the size limit. It replaces both files, which is why
  // their old contents are written again afterwards.
  const TResult r = Run("run --max-steps 2000 --json state.json --trace trace.jsonl p.zv", "</dev/null");
  ASSERT_EQ(r.Status, 0) << r.Err;  // unlimited: both complete
  EXPECT_EQ(nlohmann::json::parse(ReadFile(Path("state.json")))["status"], "max-steps");

  File("state.json", "{\"good\": true}\n");
  File("trace.jsonl", "{\"old\": 1}\n");
  // Bash counts "ulimit -f" in blocks of 1024 bytes, so 8 allows files of 8192 bytes. The exec
  // keeps the limit and makes the runner's exit status the command's own. The word after the
  // quoted script becomes $0, and what follows it reaches the runner as "$@".
  const std::string limited = "bash -c 'ulimit -f 8; exec " + std::string(ZARVIK_CLI) + " \"$@\"' zarvik-cli";
  const std::string command = "cd '" + dir_.string() + "' && " + limited +
                              " run --json state.json --trace trace.jsonl p.zv 2>/dev/null </dev/null";
  const int raw = std::system(command.c_str());
  // Passing the limit raises SIGXFSZ, whose default action ends the process. Status 4 therefore
  // also shows that the runner lived on to report a failed write; a death by signal would give a
  // different number here.
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 4);
  EXPECT_EQ(ReadFile(Path("state.json")), "{\"good\": true}\n");
  EXPECT_EQ(ReadFile(Path("trace.jsonl")), "{\"old\": 1}\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"p.zv", "state.json", "trace.jsonl"}));
}

// Whatever ends the process, an interrupt, an abort or SIGKILL, the old file
// stays and no temporary file is left beside it.
TEST_F(RunnerOutputs, AnInterruptLeavesThePreviousFileAndNoTemporaryOne) {
  // The program branches back to its own first line and has no end mark, so it is still running
  // when the signal arrives.
  File("loop.zv", "loop:\nNOP BRA loop\nNOP NOP\n");
  // SIGINT and SIGABRT can be caught, but no code of the process runs after SIGKILL. Cleaning up
  // in a signal handler or at exit is thus not enough to pass the last round. Bash also starts
  // background commands with SIGINT ignored when job control is off, so the runner has to set its
  // own handling of SIGINT for the first round to end.
  for (const int signal : {SIGINT, SIGABRT, SIGKILL}) {
    SCOPED_TRACE(signal);
    File("trace.jsonl", "{\"old\": 1}\n");
    // Ended once its temporary file is open (named or not): the run never
    // ends. The size limit keeps the trace small meanwhile.
    File("interrupt.sh", std::string("ulimit -f 2000\n") + ZARVIK_CLI +
                             " run --max-steps 0 --trace trace.jsonl loop.zv 2>/dev/null </dev/null &\n"
                             "pid=$!\n"
                             "for i in $(seq 2000); do ls -l /proc/$pid/fd | grep -qE "
                             "'trace.jsonl|[(]deleted[)]' && break; sleep 0.01; done\n"
                             "kill -" +
                             std::to_string(signal) +
                             " $pid\n"
                             "wait $pid\n");
    const int raw = std::system(("cd '" + dir_.string() + "' && bash interrupt.sh").c_str());
    // The script has to go before the folder is listed, or Names() would report it as a leftover.
    fs::remove(Path("interrupt.sh"));
    // "wait" is the script's last command and returns 128 plus the signal number for a process
    // that a signal ended: 130 for SIGINT, 134 for SIGABRT and 137 for SIGKILL. Bash passes that
    // on as its own exit status.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 128 + signal);
    EXPECT_EQ(ReadFile(Path("trace.jsonl")), "{\"old\": 1}\n");
    EXPECT_EQ(Names(), (std::vector<std::string>{"loop.zv", "trace.jsonl"}));
  }
}

// The columns are the line number from 0, the upper and the lower instruction, separated by tabs.
// The numbers are printed anew rather than copied from the source: 3e38 comes back as 3e+38, while
// 0.1 must not grow extra digits.
TEST_F(RunnerOutputs, TheListingShowsFloatsInTheirShortestForm) {
  File("p.zv", "NOP SETI 100\nNOP SETI 1.5\nNOP SETI 3e38\nNOP SETI 0.1\nNOP[E] NOP\n");
  const TResult r = Run("run --listing p.zv");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "0\tNOP\tSETI 100\n1\tNOP\tSETI 1.5\n2\tNOP\tSETI 3e+38\n3\tNOP\tSETI 0.1\n4\tNOP[E]\tNOP\n");
}

TEST_F(RunnerOutputs, AReplacedFileKeepsItsPermissions) {
  File("p.zv", kProgram);
  File("state.json", "old\n");
  // Mode 0640 is chosen because a newly made file would hardly get it by chance: the common umask
  // of 022 gives 0644, and mkstemp gives 0600. Output that goes through a new file has to carry
  // the old mode over.
  fs::permissions(Path("state.json"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run("run --json state.json p.zv").Status, 0);
  EXPECT_EQ(fs::status(Path("state.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Without this check, a runner that left the old file untouched would pass the permission test
  // as well.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(Path("state.json")))["status"], "end");
}

TEST_F(RunnerOutputs, OutputsThatWouldOverwriteAnInputOrEachOtherAreRefused) {
  File("p.zv", kProgram);
  File("defs.txt", ReadFile(test::SourcePath("data/instructions.txt")));
  File("image.mem", "5: 1 2 3 4\n");
  // The link shows that outputs are matched with inputs by the file they lead to, not by spelling:
  // link.zv and p.zv differ as names but are one file.
  fs::create_symlink("p.zv", Path("link.zv"));
  File("trace.jsonl", "{\"old\": 1}\n");
  struct TCase {
    const char* Arguments;
    const char* Message;
  };
  const TCase cases[] = {
      {"run --json p.zv p.zv", "--json \"p.zv\" is the program; it would be overwritten"},
      {"run --trace link.zv p.zv", "--trace \"link.zv\" is the program; it would be overwritten"},
      {"run --defs defs.txt --profile defs.txt p.zv",
       "--profile \"defs.txt\" is the definitions file; it would be overwritten"},
      {"run --memory image.mem --log-file image.mem p.zv",
       "--log-file \"image.mem\" is the memory image; it would be overwritten"},
      {"run --json out.json --trace out.json p.zv", "--json and --trace name the same file \"out.json\""},
      {"run --log --json - p.zv", "--log and --json both write to standard output; give one of them a file"},
      {"run --profile - --trace - p.zv",
       "--profile and --trace both write to standard output; give one of them a file"},
      {"run --listing --json out.json p.zv",
       "--listing prints the rows and runs nothing; it takes no --json"},
      // A bad option is found before the trace is opened.
      {"run --trace trace.jsonl --break 9 p.zv", "--break 9: the program has lines 0 to 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const TResult r = Run(c.Arguments);
    EXPECT_EQ(r.Status, 2);
    // Comparing the whole of stderr shows that exactly one message is printed and that no run has
    // begun to report anything.
    EXPECT_EQ(r.Err, std::string("zarvik-cli: ") + c.Message + "\n");
    EXPECT_EQ(r.Out, "");
  }
  // These checks follow all the cases, so damage done by any one of them shows up here. The
  // missing out.json shows that a refused command does not even create its output.
  EXPECT_EQ(ReadFile(Path("p.zv")), kProgram);
  EXPECT_EQ(ReadFile(Path("trace.jsonl")), "{\"old\": 1}\n");
  EXPECT_FALSE(fs::exists(Path("out.json")));
}

// The files behind standard input and output are outputs' targets too: the
// program read from stdin is not overwritten, and an output that names the
// file behind stdout is stdout, which only one output may take.
TEST_F(RunnerOutputs, TheFilesBehindStandardInputAndOutputAreKnown) {
  File("p.zv", kProgram);
  struct TCase {
    const char* Arguments;
    const char* Redirects;
    const char* Message;
  };
  const TCase cases[] = {
      {"run --json p.zv -", "<p.zv",
       "--json \"p.zv\" is the program (read from standard input); it would be overwritten"},
      {"run --json /dev/stdin -", "<p.zv",
       "--json \"/dev/stdin\" is the program (read from standard input); it would be overwritten"},
      {"run --json /dev/stdout --trace - p.zv", ">out.txt </dev/null",
       "--json \"/dev/stdout\" (the file behind standard output) and --trace both write to standard output; "
       "give one of them a file"},
      {"run --trace - --json out.txt p.zv", ">out.txt </dev/null",
       "--json \"out.txt\" (the file behind standard output) and --trace both write to standard output; give "
       "one of them a file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const TResult r = Run(c.Arguments, c.Redirects);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err, std::string("zarvik-cli: ") + c.Message + "\n");
    EXPECT_EQ(ReadFile(Path("p.zv")), kProgram);
  }
  // A single output may name the file behind standard output, by its own name or as /dev/stdout.
  // The shell has already emptied out.txt by then. The parser rejects text after the first JSON
  // value, so the state must have been written there once, and Names() shows that no second file
  // was made for it.
  for (const char* output : {"out.txt", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    File("out.txt", "old");
    const TResult r = Run(std::string("run --json ") + output + " p.zv", ">out.txt </dev/null");
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(nlohmann::json::parse(ReadFile(Path("out.txt")))["status"], "end");
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.txt", "p.zv"}));
  }
}

// An input that cannot be read is a load failure with its reason, not a
// warning (definitions) or an empty program (standard input).
TEST_F(RunnerOutputs, AnInputThatCannotBeReadIsALoadFailure) {
  File("p.zv", kProgram);
  // The folder serves both as a definitions file and as standard input. A folder can be opened for
  // reading, but the read fails with "Is a directory", so the runner must check more than the
  // opening. The last case, "<&-", closes standard input altogether.
  fs::create_directory(Path("folder"));
  struct TCase {
    const char* Arguments;
    const char* Redirects;
    const char* Message;
  };
  const TCase cases[] = {
      {"run --defs missing.txt p.zv", "</dev/null",
       "definitions file \"missing.txt\": No such file or directory"},
      {"run --defs folder p.zv", "</dev/null", "definitions file \"folder\": Is a directory"},
      {"run --defs /dev/null p.zv", "</dev/null", "definitions file \"/dev/null\": it is not a regular file"},
      {"run -", "<folder", "cannot read the program from standard input: Is a directory"},
      {"run -", "<&-", "cannot read the program from standard input: Bad file descriptor"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    // The option is added after the program's name, so these cases also need options to be
    // accepted in that position.
    const TResult r = Run(c.Arguments + std::string(" --json state.json"), c.Redirects);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, std::string("zarvik-cli: ") + c.Message + "\n");
    const auto state = nlohmann::json::parse(ReadFile(Path("state.json")));
    EXPECT_EQ(state["status"], "load-error");
    EXPECT_EQ(state["error"], c.Message);
    // Removing the state keeps the next case from passing on the file this one wrote.
    fs::remove(Path("state.json"));
  }
}

TEST_F(RunnerOutputs, UsageMessagesNameTheirCauseAndStartWithTheRunnersName) {
  File("p.zv", kProgram);
  struct TCase {
    const char* Arguments;
    const char* FirstLine;
  };
  // Suggestions depend on the command: "--prot" brings up "--port" for dap but nothing for run.
  // Numbers must be plain digits within range, so "1e3" is refused, and twenty nines are refused
  // instead of wrapping. The limits are 2^63 - 1 for step counts and 2^31 - 1 for a line. A value
  // such as "-1" is taken as the option's value and not as another option.
  const TCase cases[] = {
      {"walk p.zv",
       "zarvik-cli: unknown command \"walk\"; the commands are run, dap, check, lsp, schedule and help"},
      {"rnu p.zv", "zarvik-cli: unknown command \"rnu\"; did you mean \"run\"?"},
      {"--bogus", "zarvik-cli: unknown option \"--bogus\""},
      {"--verison", "zarvik-cli: unknown option \"--verison\"; did you mean \"--version\"?"},
      {"", "zarvik-cli: a command is needed: run, dap, check, lsp, schedule and help"},
      {"run --jso out.json p.zv",
       "zarvik-cli: unknown option \"--jso\" for \"run\"; did you mean \"--json\"?"},
      {"run --max=5 p.zv", "zarvik-cli: unknown option \"--max\" for \"run\"; did you mean \"--max-steps\"?"},
      {"run --prot 3 p.zv", "zarvik-cli: unknown option \"--prot\" for \"run\""},
      {"dap --prot 3", "zarvik-cli: unknown option \"--prot\" for \"dap\"; did you mean \"--port\"?"},
      {"help walk",
       "zarvik-cli: no command \"walk\"; the commands are run, dap, check, lsp, schedule and help"},
      {"run --max-steps -5 p.zv",
       "zarvik-cli: --max-steps: \"-5\" is not a whole number from 0 to 9223372036854775807"},
      {"run --steps -1 p.zv",
       "zarvik-cli: --steps: \"-1\" is not a whole number from 0 to 9223372036854775807"},
      {"run --steps 1e3 p.zv",
       "zarvik-cli: --steps: \"1e3\" is not a whole number from 0 to 9223372036854775807"},
      {"run --steps 99999999999999999999 p.zv",
       "zarvik-cli: --steps: \"99999999999999999999\" is not a whole number from 0 to 9223372036854775807"},
      {"run --break -1 p.zv", "zarvik-cli: --break: \"-1\" is not a whole number from 0 to 2147483647"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const TResult r = Run(c.Arguments);
    EXPECT_EQ(r.Status, 2);
    EXPECT_EQ(r.Err.substr(0, r.Err.find('\n')), c.FirstLine);
    std::istringstream lines(r.Err);
    // rfind with position 0 can match only at the start, so this is a prefix test. Any line after
    // the first, whatever its text, has to carry the runner's name as well.
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("zarvik-cli: ", 0), 0u) << line;
  }
  const TResult version = Run("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, std::string("zarvik-cli ") + ZARVIK_VERSION +
                             "\nCopyright (c) 2026 The Zarvik developers; released under the MIT License.\n");
}

// The help of zarvik-cli and of each command, however asked for; like every
// output, a failed write of it is told and has its status.
TEST_F(RunnerOutputs, TheHelpIsThereHoweverAskedAndItsWritesAreChecked) {
  const std::string general = Run("--help").Out;
  EXPECT_EQ(Run("help").Out, general);
  EXPECT_EQ(Run("-h").Out, general);
  for (const char* section : {"Commands:\n  run ", "  dap ", "Exit status:\n  0 ", "\n  4 ",
                              "Examples:\n  zarvik-cli run examples/vector_loop.zv\n"}) {
    EXPECT_NE(general.find(section), std::string::npos) << section;
  }
  const TResult run = Run("help run");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Out.rfind("Usage: zarvik-cli run [OPTIONS] PROGRAM\n", 0), 0u);
  EXPECT_EQ(Run("run --help").Out, run.Out);
  // No p.zv exists in this test's folder, so any attempt to load the program before handling -h
  // would make this output differ.
  EXPECT_EQ(Run("run p.zv --json x -h").Out, run.Out);  // before anything is checked
  EXPECT_NE(run.Out.find("  --watch TARGET[:CONDITION]"), std::string::npos);
  EXPECT_NE(run.Out.find("  watchpoint "), std::string::npos);
  EXPECT_NE(Run("help dap").Out.find("  --port N "), std::string::npos);
  for (const char* arguments : {"--help", "help run", "--version"}) {
    SCOPED_TRACE(arguments);
    const TResult full = Run(arguments, ">/dev/full");
    EXPECT_EQ(full.Status, 4);
    // Only the end of the message is matched, because the words before it name what was being
    // written and differ between help and version.
    EXPECT_NE(full.Err.find("to standard output: No space left on device\n"), std::string::npos) << full.Err;
  }
}

// Without an output option the run is summed up on stdout: what changed
// (registers, flags, memory, in the views' start-up formats), the stop, the
// cycles and steps; --quiet prints nothing at all.
TEST_F(RunnerOutputs, ARunWithoutAnOutputPrintsASummary) {
  File(
      "s.zv",
      "NOP SETI 2.0\nADDVi VF01, VF00, I INTADDW VI01, VI00, 5\nSUBV VF02, VF00, VF01 STOREVO VF00, 3(VI01)\n"
      "CLIPW VF01xyz, VF00w NOP\nNOP[E] NOP\n");
  TResult r = Run("run s.zv");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "program:  s.zv\n"
            "stop:     end at line 4\n"
            "cycles:   7 in 4 steps\n"
            "changed:\n"
            // The lanes as the Fast VF grid shows them at a first start (X to W,
            // "%f"), I as the register detail does, the quadword as the memory
            // view (W to X, "%ld").
            "                    X         Y         Z         W\n"
            "  VF01       2.000000  0.000000  0.000000  1.000000\n"
            "  VF02      -2.000000  0.000000  0.000000  0.000000\n"
            "  I         2\n"
            "  VI01      5\n"
            "  clip      000001 000000 000000 000000  (current, previous, 2nd, 3rd; -z+z-y+y-x+x)\n"
            "                     W  Z  Y  X\n"
            "  mem[8]    1065353216  0  0  0\n");

  // The loop stores ten quadwords, at addresses 0 to 9. The summary lists eight, up to mem[7], and
  // counts the other two. VI02 goes from 10 down to 0, its starting value; "changed" compares the
  // start with the end and does not report every register written.
  File("m.zv",
       "NOP INTADDW VI02, VI00, 10\nnext:\nNOP STOREVP VF00, (VI01++)\nNOP INTSUBW VI02, VI02, 1\n"
       "NOP BRGTZ VI02, next\nNOP NOP\nNOP[E] NOP\n");
  r = Run("run m.zv");
  EXPECT_NE(r.Out.find("  mem[7]    1065353216  0  0  0\n"
                       "  ...       and 2 more quadwords (--json - lists them all)\n"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(r.Out.find("VI02"), std::string::npos);  // back where it started

  File("err.zv", "NOP SETI 3e38\nADDVi VF01, VF00, I NOP\nADDV VF02, VF01, VF01 NOP\nNOP[E] NOP\n");
  r = Run("run err.zv");
  EXPECT_EQ(r.Status, 3);
  EXPECT_NE(r.Out.find("stop:     error at line 2: Floating point overflow\n"), std::string::npos) << r.Out;

  // The first line already has the end mark, so nothing is executed: zero steps, zero cycles and
  // the one-line form of the "changed" part.
  File("e.zv", "NOP[E] NOP\n");
  EXPECT_EQ(Run("run e.zv").Out,
            "program:  e.zv\nstop:     end at line 0\ncycles:   0 in 0 steps\nchanged: nothing\n");
  // Nine steps are more than the four this program has. Reaching the end early still counts as
  // success.
  r = Run("run --steps 9 --quiet s.zv");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "");  // no "End of Program" either
  EXPECT_EQ(Run("run --json state.json s.zv").Out, "");
  // The summary is an output like the others, so failing to write it gives status 4 even though
  // the run itself went well.
  EXPECT_EQ(Run("run s.zv", ">/dev/full </dev/null").Status, 4);
}

TEST_F(RunnerOutputs, StepsStopAtTheEndOfTheProgram) {
  File("p.zv", kProgram);
  const TResult r = Run("run --steps 100000000 --json - p.zv");
  ASSERT_EQ(r.Status, 0);
  // The notice goes to stderr, which leaves standard output as pure JSON for the parser below.
  EXPECT_EQ(r.Err, "End of Program\n");
  const auto state = nlohmann::json::parse(r.Out);
  EXPECT_EQ(state["status"], "end");
  EXPECT_EQ(state["current_line"], 3);
}

// The definitions path and the program's name must appear just as they were given on the command
// line, not resolved or shortened. Both cycle counts are 9, the length of kProgram.
TEST_F(RunnerOutputs, TheStateNamesItsFormatToolAndDefinitions) {
  File("p.zv", kProgram);
  const TResult r = Run("run --defs " + test::SourcePath("data/instructions.txt") + " --json - p.zv");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto state = nlohmann::json::parse(r.Out);
  EXPECT_EQ(state["format_version"], 1);
  EXPECT_EQ(state["tool_version"], ZARVIK_VERSION);
  EXPECT_EQ(state["definitions"], test::SourcePath("data/instructions.txt"));
  EXPECT_EQ(state["program"], "p.zv");
  EXPECT_EQ(state["cycle_count"], 9);
  EXPECT_EQ(state["machine_cycle_count"], 9);
}

TEST_F(RunnerOutputs, ALoadFailureStillWritesAState) {
  File("bad.zv", "NOP NOP\nADDV VF01, VF02 VF03 NOP\n");
  File("p.zv", kProgram);
  TResult r = Run("run --json state.json bad.zv");
  EXPECT_EQ(r.Status, 1);
  auto state = nlohmann::json::parse(ReadFile(Path("state.json")));
  EXPECT_EQ(state["status"], "load-error");
  EXPECT_EQ(state["error"], "Sintax error in line 2\n\"ADDV VF01, VF02 VF03 NOP\"");
  // After a load failure the state has no registers entry at all, so a reader must look at the
  // status before using it.
  EXPECT_FALSE(state.contains("registers"));

  // Here the program itself is good and the memory image fails, with one word too few. It must
  // give the same status and the same form of state as a bad program, also when the state goes to
  // standard output.
  File("bad.mem", "5: 1 2 3\n");
  r = Run("run --memory bad.mem --json - p.zv");
  EXPECT_EQ(r.Status, 1);
  state = nlohmann::json::parse(r.Out);
  EXPECT_EQ(state["status"], "load-error");
  EXPECT_EQ(state["error"], "Memory image line 1: 3 words only: a quadword has x, y, z and w");
}

// Bytes that are not UTF-8, in a program, a path or a memory image, reach
// the state as U+FFFD: the JSON is written whole and no file is left over.
TEST_F(RunnerOutputs, TextThatIsNotUtf8ReachesTheStateReplaced) {
  // 0xC3 opens a two-byte sequence, but the 0x28 after it is "(", which cannot continue one. The
  // first byte alone is replaced and the "(" stays. 0xE9 is likewise an unfinished sequence in the
  // file name, and 0xFF never occurs in UTF-8.
  File("a.zv", "NOP SETI 1.0\nF\xc3\x28O NOP\nNOP[E] NOP\n");
  File("caf\xe9.zv", kProgram);
  File("m.mem", "0: 1 2 3 \xff\n");
  File("e.zv", "NOP[E] NOP\n");
  struct TCase {
    const char* Arguments;
    const char* Field;
    const char* Text;
  };
  const TCase cases[] = {
      {"run --json o.json a.zv", "error", "Sintax error in line 2\n\"F\xEF\xBF\xBD(O NOP\""},
      {"run --json o.json caf\xe9.zv", "program", "caf\xEF\xBF\xBD.zv"},
      {"run --json o.json --memory m.mem e.zv", "error",
       "Memory image line 1: the word \"\xEF\xBF\xBD\" is not a number"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const TResult r = Run(c.Arguments);
    // The shell reports 134, that is 128 + 6, for a process ended by SIGABRT. That is how an
    // uncaught exception ends, and nlohmann::json throws by default when it serializes invalid
    // UTF-8. The cases do not share one proper status, so just this one is excluded.
    EXPECT_NE(r.Status, 134) << r.Err;
    const auto state = nlohmann::json::parse(ReadFile(Path("o.json")));
    EXPECT_EQ(state[c.Field], c.Text);
    fs::remove(Path("o.json"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.zv", "caf\xe9.zv", "e.zv", "m.mem"}));
  }
}

TEST_F(RunnerOutputs, SyntaxErrorsTellWhereAndWhy) {
  struct TCase {
    const char* Source;
    std::string Diagnostic;
  };
  const TCase cases[] = {
      {"NOP NOP\nWRONG NOP\n", "p.zv:2:1: error: unknown upper mnemonic \"WRONG\"\nWRONG NOP\n^~~~~"},
      {"NOP ADDV VF01, VF02, VF03\n",
       "p.zv:1:5: error: \"ADDV\" is an upper instruction, given as the lower one\nNOP ADDV VF01, VF02, "
       "VF03\n    ^~~~"},
      {"ADDV.xq VF01, VF02, VF03 NOP\n", "p.zv:1:1: error: wrong destination mask \"xq\" on \"ADDV\""},
      {"; comment\nADDV VF01, VF02 VF03 NOP\n", "p.zv:2:25: error: missing comma in \"VF01, VF02 VF03 NOP\""},
      {"NOP\n",
       "p.zv:1:1: error: a single word \"NOP\" is no instruction line: an upper and a lower instruction are "
       "needed"},
      {"NOP\x1b[2J NOP\n",
       "p.zv:1:1: error: unknown upper mnemonic \"NOP\\x1b[2J\"\nNOP\\x1b[2J NOP\n^~~~~~~~~~"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    File("p.zv", c.Source);
    const TResult r = Run("run p.zv");
    EXPECT_EQ(r.Status, 1);
    // After the specified text, in compiler form with the line and a caret.
    EXPECT_EQ(r.Err.rfind("Sintax error in line ", 0), 0u);
    // The first five characters, "p.zv:", are cut off and put back behind the closing quote and
    // newline of the first message. The match thus holds only if the diagnostic starts on the line
    // right after the quoted source.
    EXPECT_NE(r.Err.find(std::string("\"\np.zv:") + c.Diagnostic.substr(5)), std::string::npos) << r.Err;
    // A raw escape byte from a program would be acted on by the user's terminal, so none may reach
    // stderr.
    EXPECT_EQ(r.Err.find('\x1b'), std::string::npos);
  }
}

TEST_F(RunnerOutputs, AProgramComesFromStandardInput) {
  File("p.zv", kProgram);
  // The two dashes mean different things: the first is the value of --json, standard output, and
  // the second is the program, standard input.
  TResult r = Run("run --json - -", "<p.zv");
  ASSERT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(nlohmann::json::parse(r.Out)["program"], "<stdin>");
  EXPECT_EQ(nlohmann::json::parse(r.Out)["registers"]["VI01"]["value"], 2);
  File("bad.zv", "NOP NOP\nWRONG NOP\n");
  r = Run("run -", "<bad.zv");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("<stdin>:2:1: error: unknown upper mnemonic \"WRONG\"\nWRONG NOP\n^~~~~\n"),
            std::string::npos)
      << r.Err;
}

TEST_F(RunnerOutputs, WarningsGoToStderrAndTheRunGoesOn) {
  const std::string defs = ReadFile(test::SourcePath("data/instructions.txt"));
  File("defs.txt", defs);
  File("empty.txt", "");
  // Without its last line the last definition is cut short.
  const std::string whole = defs.substr(0, defs.find_last_not_of('\n') + 1);
  File("truncated.txt", whole.substr(0, whole.rfind('\n') + 1));
  File("noend.zv", "NOP NOP\nNOP NOP\n");
  File("empty.zv", "; nothing\n");
  File("p.zv", kProgram);
  struct TCase {
    std::string Arguments;
    std::string Warning;
  };
  const TCase cases[] = {
      {"run empty.zv", "empty.zv: the program has no instruction lines"},
      {"run --defs empty.txt empty.zv", "definitions file \"empty.txt\" holds no definitions"},
      {"run --defs truncated.txt empty.zv",
       "definitions file \"truncated.txt\": the file ends inside a definition"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arguments);
    const TResult r = Run(c.Arguments);
    EXPECT_EQ(r.Status, 0);
    // The warning is searched for, since empty.zv is used in all the cases and can add its own
    // warning to the one about the definitions.
    EXPECT_NE(r.Err.find("zarvik-cli: warning: " + c.Warning), std::string::npos) << r.Err;
  }
  // The counterpart of the cases above: full definitions and a proper program give no warning. A
  // plain run that stops at the end mark does not print "End of Program" either, unlike --steps
  // with a count beyond the end.
  EXPECT_EQ(Run("run --defs defs.txt p.zv").Err, "");
}

// The end is told before an error of the same step, with or without a log:
// a stalled upper half fails after its lower half's delay slot met the end.
TEST_F(RunnerOutputs, TheEndOfTheProgramIsToldBeforeAnErrorInTheSameStep) {
  File("p.zv",
       "NOP SETI 3e38\nADDVi VF01, VF00, I NOP\nADDV VF02, VF01, VF01 BRA done\nNOP[E] NOP\ndone:\nNOP[E] "
       "NOP\n");
  for (const char* options : {"", "--log-file log.txt "}) {
    SCOPED_TRACE(options);
    const TResult r = Run(std::string("run ") + options + "p.zv");
    EXPECT_EQ(r.Status, 3);
    EXPECT_EQ(r.Err, "End of Program\nFloating point overflow\n");
  }
}

}  // namespace
}  // namespace zarvik
