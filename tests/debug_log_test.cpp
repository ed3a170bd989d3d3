// The runner's log writes each line as it comes, from texts it keeps per
// program line: whatever it keeps, the stream must carry exactly the lines
// the formatting functions give. The window's store formats its lines when
// asked, whatever else its records keep.
#include "present/debug_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <iterator>
#include <string>

namespace zarvik {
namespace {

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  return text;
}

TEST(StreamLog, WritesExactlyTheFormattedLines) {
  TTextPool pool;
  const uint32_t shortText = pool.Intern("ADDV VF01, VF02, VF03");
  const uint32_t otherText = pool.Intern("INTADD VI01, VI02, VI03");
  // Longer than any kept slot: formatted each time.
  const uint32_t longText = pool.Intern(std::string(300, 'x'));
  const uint32_t midText = pool.Intern(std::string(150, 'y'));
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::string expected;
  {
    TStreamLog log(file, pool);
    auto tryLine = [&](int32_t line, int32_t unit, uint32_t text, int32_t code) {
      log.AppendTry(line, unit, text, code);
      expected += FormatExecuting(line, unit, pool.Text(text)) + "\n" + FormatResult(code) + "\n";
    };
    auto completed = [&](int32_t line, uint32_t upper, uint32_t lower) {
      log.AppendCompleted(line, upper, lower);
      expected += FormatCompleted(line, pool.Text(upper), pool.Text(lower)) + "\n";
    };
    log.AppendLog("Status=READY");
    expected += "Status=READY\n";
    // Enough lines to fill the buffer many times over: every boundary case
    // of a whole-block copy at its end.
    for (int round = 0; round < 3000; ++round) {
      const int32_t line = round % 7;
      tryLine(line, 0, shortText, round % 3 == 0 ? 2 : 0);  // a stall, then success
      tryLine(line, 1, otherText, 6 + round % 2);           // delay slot entry and exit
      tryLine(line, 1, otherText, round % 5 == 0 ? 5 : 0);  // a third status
      tryLine(line + 1, 0, midText, 0);
      completed(line, shortText, otherText);
      completed(line + 1, midText, midText);
    }
    // The same line with another text (a reloaded program), lines beyond
    // the kept ones, negative lines, texts too long to keep, statuses
    // outside the table.
    tryLine(3, 0, otherText, 0);
    tryLine(3, 0, shortText, 0);
    tryLine(5000, 1, shortText, 3);
    tryLine(-1, 0, shortText, 1);
    tryLine(2, 0, longText, 4);
    completed(2, longText, shortText);
    completed(1024, shortText, shortText);
    completed(70000, shortText, otherText);
    tryLine(4, 1, shortText, -1);
    tryLine(4, 1, shortText, 9);
    log.AppendLog(std::string(70000, 'z'));
    expected += std::string(70000, 'z') + "\n";
  }
  EXPECT_EQ(ReadAll(file), expected);
  std::fclose(file);
}

// The window's store keeps a try's cycle and the issue gate's hold, and
// flags the first report record of a step, for the timeline; its lines read
// as the plain ones do.
TEST(LogStore, TimingAndStepFlagsLeaveTheLinesAsTheyAre) {
  TTextPool pool;
  const uint32_t upper = pool.Intern("ADDV VF01, VF02, VF03");
  const uint32_t lower = pool.Intern("INTADD VI01, VI02, VI03");
  TLogStore log(pool);
  log.AppendLog("Status=READY");
  log.BeginStep();
  log.AppendTimedTry(TryEvent(17, 4, 0, 1, TCause::IssueCounter), upper);
  log.AppendTimedTry(TryEvent(17, 4, 1, 0, TCause::Ready), lower);
  log.AppendCompleted(5, upper, lower);
  log.BeginStep();
  log.AppendCompleted(6, upper, lower);
  const std::string lines[] = {"Status=READY",
                               FormatExecuting(4, 0, pool.Text(upper)),
                               FormatResult(1),
                               FormatExecuting(4, 1, pool.Text(lower)),
                               FormatResult(0),
                               FormatCompleted(5, pool.Text(upper), pool.Text(lower)),
                               FormatCompleted(6, pool.Text(upper), pool.Text(lower))};
  ASSERT_EQ(log.Count(), std::size(lines));
  for (std::size_t i = 0; i < log.Count(); ++i) EXPECT_EQ(log.Line(i), lines[i]) << i;

  // One record an event: the Status line, the two tries, two completions.
  const bool begins[] = {false, true, false, false, true};
  ASSERT_EQ(log.End() - log.Begin(), std::size(begins));
  for (std::size_t i = 0; i < std::size(begins); ++i)
    EXPECT_EQ(TLogStore::BeginsStep(log.Record(i)), begins[i]) << i;
  EXPECT_EQ(log.Record(1).Unit, 0);
  EXPECT_EQ(log.Record(1).Cycle, 17);  // the cycle of the try
  EXPECT_EQ(log.Record(1).Cause, TCause::IssueCounter);
  EXPECT_EQ(log.Record(2).Cause, TCause::Ready);
}

// A try's record shows as two lines: every line is found by its index,
// across chunks and blocks, after a release that leaves the next records
// in the middle of a chunk, and after the budget dropped the oldest blocks.
TEST(LogStore, FindsEveryLineAmongRecordsOfOneAndTwoLines) {
  TTextPool pool;
  const uint32_t upper = pool.Intern("ADDV VF01, VF02, VF03");
  const uint32_t lower = pool.Intern("NOP");
  TLogStore log(pool);
  log.SetBudget(0);  // two blocks
  std::deque<std::string> shown;
  auto check = [&](const char* when) {
    const std::size_t notes = log.DroppedLines() > 0 ? 1 : 0;
    while (shown.size() + notes > log.Count()) shown.pop_front();
    ASSERT_EQ(log.Count(), shown.size() + notes) << when;
    for (std::size_t i = 0; i < shown.size(); i += 97) EXPECT_EQ(log.Line(i + notes), shown[i]) << when << i;
    EXPECT_EQ(log.Line(log.Count() - 1), shown.back()) << when;
  };
  auto fill = [&](std::size_t records) {
    for (std::size_t i = 0; i < records; ++i) {
      const int32_t line = static_cast<int32_t>(i % 11);
      if (i % 5 == 4) {
        log.AppendCompleted(line + 1, upper, lower);
        shown.push_back(FormatCompleted(line + 1, pool.Text(upper), pool.Text(lower)));
      } else if (i % 13 == 12) {
        log.AppendLog("text " + std::to_string(i));
        shown.push_back("text " + std::to_string(i));
      } else {
        const int32_t code = static_cast<int32_t>(i % 3);
        log.AppendTimedTry(TryEvent(static_cast<int32_t>(i), static_cast<uint16_t>(line),
                                    static_cast<int32_t>(i % 2), code, CauseOfStatus(code)),
                           i % 2 == 0 ? upper : lower);
        shown.push_back(
            FormatExecuting(line, static_cast<int32_t>(i % 2), pool.Text(i % 2 == 0 ? upper : lower)));
        shown.push_back(FormatResult(code));
      }
    }
  };
  fill(TLogStore::kBlockRecords + 100);
  check("two blocks");
  // The release keeps the lines of text, before the records that follow.
  std::deque<std::string> texts;
  for (const std::string& line : shown) {
    if (line.rfind("text ", 0) == 0) texts.push_back(line);
  }
  log.ReleaseEarlierRun();
  shown = texts;
  fill(37);
  check("after a release");
  fill(3 * TLogStore::kBlockRecords);
  ASSERT_GT(log.DroppedLines(), 0u);
  check("after drops");
}

}  // namespace
}  // namespace zarvik
