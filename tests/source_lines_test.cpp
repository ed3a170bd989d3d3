#include "present/source_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace zarvik {
namespace {

// The text line the editor marks must be the line the loader complained of,
// also behind comments, labels and lines longer than one loader read.
TEST(SourceLinesTest, SyntaxErrorLineLeadsToItsTextLine) {
  const std::string longBlank = std::string(300, ' ') + "\n";  // two loader lines
  // The rest of a long line is read as a line of its own.
  const std::string longLine = "NOP NOP" + std::string(300, ' ') + "BOGUS\n";
  const struct {
    std::string Source;
    int TextLine;
  } cases[] = {
      {"NOP NOP\nBOGUS NOP\n", 1},          {"; comment\n\n   \nloop:\nNOP NOP\nNOP BOGUS\n", 5},
      {longBlank + "NOP NOP\nNOP\n", 2},    {"NOP NOP\n" + longLine, 1},
      {"NOP NOP\r\nlabel: NOP NOP\r\n", 1},
  };
  for (const auto& c : cases) {
    auto machine = test::MakeMachine();
    std::string message;
    ASSERT_FALSE(test::Assemble(*machine, c.Source, &message)) << c.Source;
    const int loaderLine = SyntaxErrorLine(message);
    ASSERT_GT(loaderLine, 0) << message;
    EXPECT_EQ(MapSourceLines(c.Source).TextLineOfError(loaderLine), c.TextLine) << c.Source;
  }
}

TEST(SourceLinesTest, ProgramLinesSkipCommentsBlanksAndLabels) {
  const std::string source =
      "; header\n"
      "NOP NOP\n"
      "\n"
      "loop:\n"
      "  NOP NOP ; one\n" +
      std::string(300, ' ') + "NOP NOP\n";
  const TSourceLineMap map = MapSourceLines(source);
  ASSERT_EQ(map.TextLineOfProgramLine.size(), 3u);
  EXPECT_EQ(map.TextLineOfProgram(0), 1);
  EXPECT_EQ(map.TextLineOfProgram(1), 4);
  EXPECT_EQ(map.TextLineOfProgram(2), 5);  // the second read of the long line
  EXPECT_EQ(map.TextLineOfProgram(3), -1);
  EXPECT_EQ(map.TextLineOfError(0), -1);
  EXPECT_EQ(map.TextLineOfError(8), -1);
  EXPECT_EQ(map.TextLineOfError(7), 5);
}

TEST(SourceLinesTest, OnlySyntaxErrorsGiveALineNumber) {
  EXPECT_EQ(SyntaxErrorLine("Sintax error in line 12\n\"BOGUS\""), 12);
  EXPECT_EQ(SyntaxErrorLine("Cannot open the program file \"x\": No such file"), 0);
  EXPECT_EQ(SyntaxErrorLine(""), 0);
}

}  // namespace
}  // namespace zarvik
