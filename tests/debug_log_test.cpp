// The runner's log writes each line as it comes, from texts it keeps per
// program line: whatever it keeps, the stream must carry exactly the lines
// the formatting functions give. The window's store formats its lines when
// asked, whatever else its records keep.
#include "session/debug_log.h"

#include <gtest/gtest.h>

#include <cstdio>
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
  log.AppendTimedTry(4, 0, upper, 1, 17, true);
  log.AppendTimedTry(4, 1, lower, 0, 17, false);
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

  using TRecord = TLogStore::TRecord;
  const bool begins[] = {false, true, false, false, false, false, true};
  for (std::size_t i = 0; i < log.Count(); ++i) {
    const TRecord& record = log.Record(i);
    EXPECT_EQ(TLogStore::BeginsStep(record) && record.Kind != TLogStore::TKind::Result, begins[i]) << i;
  }
  EXPECT_EQ(TLogStore::UnitOf(log.Record(1)), 0);
  EXPECT_EQ(log.Record(2).Number, 17);  // the cycle of the try
  EXPECT_EQ(log.Record(2).Unit, 1);     // held by the issue gate
  EXPECT_EQ(log.Record(4).Unit, 0);
}

}  // namespace
}  // namespace zarvik
