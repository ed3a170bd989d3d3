// The language server's formatting moves only blanks the loader skips: every
// example loads to the same program before and after, and the columns line up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "asm/assembler.h"
#include "asm/source_writer.h"
#include "lsp/features.h"
#include "lsp/message_reader.h"
#include "test_support.h"

namespace zarvik {
namespace {

// The program a text loads to, as the source writer puts it, with its labels.
std::string Listing(TMachine& machine, const std::string& text) {
  char message[kMessageSize] = {};
  TLoadDetail detail;
  if (LoadSourceFromText(machine, text.data(), text.size(), message, &detail) != 1) return message;
  return ProgramSource(machine);
}

TEST(LspFormatting, EveryExampleLoadsToTheSameProgramAfterFormatting) {
  auto machine = test::MakeMachine();
  int examples = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::SourcePath("examples"))) {
    if (entry.path().extension() != ".zv") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string formatted = lsp::FormatSource(text, machine->InstrDefs);
    EXPECT_EQ(Listing(*machine, formatted), Listing(*machine, text));
    EXPECT_EQ(lsp::FormatSource(formatted, machine->InstrDefs),
              formatted);  // formatting again changes nothing
    ++examples;
  }
  EXPECT_GT(examples, 0);
}

TEST(LspFormatting, OnlyBlanksTheLoaderSkipsMove) {
  auto machine = test::MakeMachine();
  struct TCase {
    std::string Text;
    std::string Formatted;
  };
  const TCase cases[] = {
      // Columns: the lower mnemonics and the comments line up.
      {"loop: ; top\nADDV.xyz VF01,VF02,VF03 INTADDW VI01, VI01, 1 ; add\nNOP[E] BRA loop\n",
       "loop:" + std::string(53, ' ') +
           "; top\n"
           "        ADDV.xyz VF01, VF02, VF03  INTADDW VI01, VI01, 1  ; add\n"
           "        NOP[E]                     BRA loop\n"},
      // Blanks before a comma belong to the operand: they stay.
      {"ADDV VF01 , VF02, VF03 NOP\n", "        ADDV VF01 , VF02, VF03  NOP\n"},
      // A line that does not load, a comment line and text after the last operand stay as written.
      {"  WRONG  NOP\n   ; note\nNOP NOP  ignored\n", "  WRONG  NOP\n   ; note\n        NOP  NOP ignored\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(lsp::FormatSource(c.Text, machine->InstrDefs), c.Formatted);
  }
}

// The reader takes bytes in any pieces and bounds what it keeps.
TEST(LspMessageReader, WholeMessagesFromAnyPiecesAndRefusedFrames) {
  // The last length is taken at its word: what follows is its body.
  const std::string stream = "Content-Length: 2\r\n\r\n{}content-length:3\r\n\r\n[1]X-Other: 1\r\n\r\n" +
                             std::string("Content-Length: 99999999999\r\n\r\n") +
                             "Content-Length: 2\r\n\r\n{}";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
    SCOPED_TRACE(piece);
    lsp::TMessageReader reader;
    std::vector<std::string> seen;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.Append(std::string_view(stream).substr(at, piece));
      lsp::TFrame frame;
      while (reader.Next(frame))
        seen.push_back(frame.Kind == lsp::TFrame::TKind::Message ? frame.Body : "!" + frame.Error);
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "{}");
    EXPECT_EQ(seen[1], "[1]");
    EXPECT_EQ(seen[2], "!a header without Content-Length");
    EXPECT_EQ(seen[3].substr(0, 13), "!a message of");
  }
}

}  // namespace
}  // namespace zarvik
