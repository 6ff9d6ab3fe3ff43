// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/platform_support.h"
#include "support/scratch_dir.h"
#include "support/screen_model.h"

namespace dropswap {
namespace {

using testing::ScreenModel;
using Runs = std::vector<std::pair<int, std::string>>;

constexpr int kCyan = 3;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

std::string Take() { return std::string(TakeConsoleOutputForTesting()); }

void OpenCaptured(ConsoleMode mode) {
  OpenConsole(mode);
  CaptureConsoleOutputForTesting();
}

// A banner of two rows, a success line on row 4, a closing line: what a run paints.
std::string PaintSmallScreen(ConsoleMode mode) {
  OpenCaptured(mode);
  ClearScreen();
  SetForegroundColour(Colour::kYellow);
  WriteText("DROPSWAP v0.50");
  SetForegroundColour(Colour::kCyan);
  WriteCharacter(' ');
  WriteText("Drop Swap");
  EndLine();
  SetForegroundColour(Colour::kCyan);
  WriteText("By Nobody");
  EndLine();
  MoveCursor(1, 4);
  SetForegroundColour(Colour::kYellow);
  WriteText("\xFE ");
  SetForegroundColour(Colour::kLightRed);
  WriteText("ERROR");
  SetForegroundColour(Colour::kCyan);
  WriteText(": none.");
  EndLine();
  CloseConsole();
  return Take();
}

TEST(ConsoleTest, AnsiScreenByteForByte) {
  EXPECT_EQ(PaintSmallScreen(ConsoleMode::kAnsi),
            "\x1b[2J\x1b[H"
            "\x1b[93mDROPSWAP v0.50\x1b[36m Drop Swap\r\n"
            "By Nobody\r\n"
            "\x1b[4;1H\x1b[93m\xE2\x96\xA0 \x1b[91mERROR\x1b[36m: none.\r\n"
            "\x1b[0m");
}

TEST(ConsoleTest, PlainScreenByteForByte) {
  const std::string output = PaintSmallScreen(ConsoleMode::kPlain);
  EXPECT_EQ(output,
            "DROPSWAP v0.50 Drop Swap\n"
            "By Nobody\n"
            "\n"
            "\xE2\x96\xA0 ERROR: none.\n");
  EXPECT_EQ(output.find('\x1b'), std::string::npos);
}

TEST(ConsoleTest, EachPcColourHasItsAnsiForeground) {
  const char* expected[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                              "90", "94", "92", "96", "91", "95", "93", "97"};
  for (int number = 0; number < 16; ++number) {
    OpenCaptured(ConsoleMode::kAnsi);
    SetForegroundColour(static_cast<Colour>(number));
    EXPECT_EQ(Take(), std::string("\x1b[") + expected[number] + "m") << "colour " << number;
  }
}

TEST(ConsoleTest, ColourIsWrittenOnlyWhenItChanges) {
  OpenCaptured(ConsoleMode::kAnsi);
  SetForegroundColour(Colour::kYellow);
  SetForegroundColour(Colour::kYellow);
  WriteText("a");
  EndLine();
  SetForegroundColour(Colour::kYellow);
  MoveCursor(5, 5);
  SetForegroundColour(Colour::kCyan);
  SetForegroundColour(Colour::kCyan);
  SetForegroundColour(Colour::kYellow);
  EXPECT_EQ(Take(), "\x1b[93ma\r\n\x1b[5;5H\x1b[36m\x1b[93m");
}

TEST(ConsoleTest, CloseRestoresTheTerminalOnlyAfterAColour) {
  OpenCaptured(ConsoleMode::kAnsi);
  WriteText("x");
  CloseConsole();
  EXPECT_EQ(Take(), "x");

  OpenCaptured(ConsoleMode::kAnsi);
  SetForegroundColour(Colour::kCyan);
  CloseConsole();
  CloseConsole();
  WriteText("after");
  EndLine();
  EXPECT_EQ(Take(), "\x1b[36m\x1b[0m");

  OpenCaptured(ConsoleMode::kPlain);
  SetForegroundColour(Colour::kCyan);
  ClearScreen();
  CloseConsole();
  EXPECT_EQ(Take(), "");
}

TEST(ConsoleTest, PlainMoveCursorOnlyGoesForward) {
  struct Case {
    int from_column, from_row, to_column, to_row;
    std::string expected;
  } cases[] = {
      {1, 3, 1, 4, "\n"},   {1, 1, 1, 4, "\n\n\n"}, {5, 2, 3, 4, "\n\n  "},
      {5, 2, 9, 2, "    "}, {5, 2, 5, 2, ""},       {5, 2, 1, 2, ""},
      {5, 4, 9, 3, ""},     {1, 24, 1, 99, "\n"},   {78, 1, 200, 1, "  "},
  };
  for (const Case& c : cases) {
    OpenCaptured(ConsoleMode::kPlain);
    for (int row = 1; row < c.from_row; ++row) EndLine();
    WriteText(std::string(static_cast<std::size_t>(c.from_column - 1), '.'));
    Take();
    MoveCursor(c.to_column, c.to_row);
    EXPECT_EQ(Take(), c.expected) << "from " << c.from_column << "," << c.from_row << " to "
                                  << c.to_column << "," << c.to_row;
  }
}

TEST(ConsoleTest, PlainClearScreenStartsAFreshLineAndHomesTheCursor) {
  OpenCaptured(ConsoleMode::kPlain);
  ClearScreen();
  EXPECT_EQ(Take(), "");
  WriteText("ab");
  EndLine();
  WriteText("cd");
  ClearScreen();
  MoveCursor(1, 3);
  WriteText("e");
  EXPECT_EQ(Take(), "ab\ncd\n\n\ne");
}

TEST(ConsoleTest, WritingPastColumn80WrapsAsThePcScreenDoes) {
  const std::string eighty(80, 'x');
  OpenCaptured(ConsoleMode::kPlain);
  WriteText(eighty + "yz");
  EndLine();
  WriteText(eighty);
  EndLine();
  MoveCursor(1, 6);
  WriteText("!");
  EXPECT_EQ(Take(), eighty + "\nyz\n" + eighty + "\n\n\n!");

  OpenCaptured(ConsoleMode::kAnsi);
  WriteText(eighty + "yz");
  EXPECT_EQ(Take(), eighty + "\r\nyz");
}

TEST(ConsoleTest, EndLineOnTheLastRowStaysThere) {
  OpenCaptured(ConsoleMode::kPlain);
  for (int i = 0; i < 30; ++i) EndLine();
  Take();
  MoveCursor(3, 25);
  EXPECT_EQ(Take(), "  ");
}

TEST(ConsoleTest, CodePage437GoesOutAsUtf8) {
  struct Case {
    unsigned char character;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},
      {0x7E, "~"},
      {0xFE, "\xE2\x96\xA0"},
      {0x80, "\xC3\x87"},
      {0xE1, "\xC3\x9F"},
      {0xB0, "\xE2\x96\x91"},
      {0xC4, "\xE2\x94\x80"},
      {0xDB, "\xE2\x96\x88"},
      {0x9E, "\xE2\x82\xA7"},
      {0xAB, "\xC2\xBD"},
      {0xE0, "\xCE\xB1"},
      {0xF8, "\xC2\xB0"},
      {0xFF, "\xC2\xA0"},
      {0xCD, "\xE2\x95\x90"},
      {0x01, "\xE2\x98\xBA"},
      {0x7F, "\xE2\x8C\x82"},
      {0x1B, "\xE2\x86\x90"},
      {0x0D, "\xE2\x99\xAA"},
      {0x00, " "},
  };
  for (const Case& c : cases) {
    OpenCaptured(ConsoleMode::kPlain);
    WriteCharacter(static_cast<char>(c.character));
    EXPECT_EQ(Take(), c.utf8) << "character 0x" << std::hex << int{c.character};
  }
}

// Standard error on a scratch file for the length of one test.
class StandardErrorToFile {
 public:
  StandardErrorToFile() : path_(directory_ / "stderr") {
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~StandardErrorToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  std::string Written() const {
    const testing::Bytes bytes = directory_.Read("stderr");
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  testing::ScratchDir directory_;
  std::string path_;
  int saved_ = -1;
};

TEST(ConsoleTest, OutputReachesStandardErrorOnlyWhenFlushed) {
  const std::string line_end = testing::RedirectedLineEnd();
  StandardErrorToFile standard_error;
  OpenConsole();  // a file is no terminal: plain
  SetForegroundColour(Colour::kYellow);
  WriteText("one");
  EndLine();
  EXPECT_EQ(standard_error.Written(), "");
  FlushConsole();
  EXPECT_EQ(standard_error.Written(), "one" + line_end);
  WriteText("two");
  EXPECT_EQ(standard_error.Written(), "one" + line_end);
  CloseConsole();
  EXPECT_EQ(standard_error.Written(), "one" + line_end + "two");
}

TEST(ConsoleTest, AFullBufferGoesOutBeforeMore) {
  const std::string line_end = testing::RedirectedLineEnd();
  StandardErrorToFile standard_error;
  OpenConsole(ConsoleMode::kPlain);
  const std::string row(79, 'r');
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    WriteText(row);
    EndLine();
    expected += row + line_end;
  }
  const std::string early = standard_error.Written();
  EXPECT_FALSE(early.empty());
  EXPECT_LT(early.size(), expected.size());
  CloseConsole();
  EXPECT_EQ(standard_error.Written(), expected);
}

TEST(ConsoleTest, CapturedOutputNeverReachesStandardError) {
  StandardErrorToFile standard_error;
  OpenCaptured(ConsoleMode::kAnsi);
  WriteText("kept");
  FlushConsole();
  SetForegroundColour(Colour::kCyan);
  CloseConsole();
  EXPECT_EQ(Take(), "kept\x1b[36m\x1b[0m");
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(standard_error.Written(), "");
}

TEST(ScreenModelTest, ReproducesTheAnsiScreen) {
  ScreenModel screen;
  screen.Feed(PaintSmallScreen(ConsoleMode::kAnsi));
  EXPECT_EQ(screen.Text(), "DROPSWAP v0.50 Drop Swap\nBy Nobody\n\n\xFE ERROR: none.\n");
  EXPECT_EQ(screen.Runs(1), (Runs{{kYellow, "DROPSWAP v0.50"}, {kCyan, " Drop Swap"}}));
  EXPECT_EQ(screen.Runs(2), (Runs{{kCyan, "By Nobody"}}));
  EXPECT_EQ(screen.Row(3), "");
  EXPECT_EQ(screen.Runs(4), (Runs{{kYellow, "\xFE "}, {kLightRed, "ERROR"}, {kCyan, ": none."}}));
  EXPECT_EQ(screen.CharacterAt(1, 4), '\xFE');
  EXPECT_EQ(screen.ColourAt(2, 4), kYellow);
  EXPECT_EQ(screen.ColourAt(3, 4), kLightRed);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.current_colour(), ScreenModel::kDefaultColour);

  screen.Feed("Runtime error 005 at 0001:00A0.\r\n");
  EXPECT_EQ(screen.Runs(5),
            (Runs{{ScreenModel::kDefaultColour, "Runtime error 005 at 0001:00A0."}}));
  EXPECT_EQ(screen.cursor_row(), 6);
}

TEST(ScreenModelTest, CursorMovesAndBlanksKeepTheirColour) {
  OpenCaptured(ConsoleMode::kAnsi);
  ClearScreen();
  SetForegroundColour(Colour::kYellow);
  MoveCursor(10, 7);
  WriteText("X ");
  SetForegroundColour(Colour::kCyan);
  WriteText("Y");
  MoveCursor(3, 7);
  WriteCharacter('w');
  ScreenModel screen;
  screen.Feed(Take());
  EXPECT_EQ(screen.Row(7), "  w      X Y");
  EXPECT_EQ(screen.Runs(7), (Runs{{ScreenModel::kDefaultColour, "  "},
                                  {kCyan, "w"},
                                  {ScreenModel::kDefaultColour, "      "},
                                  {kYellow, "X "},
                                  {kCyan, "Y"}}));
  EXPECT_EQ(screen.cursor_column(), 4);
  EXPECT_EQ(screen.cursor_row(), 7);
}

TEST(ScreenModelTest, FullRowsWrapAndTheBottomRowScrolls) {
  const std::string eighty(80, 'x');
  OpenCaptured(ConsoleMode::kAnsi);
  ClearScreen();
  WriteText(eighty);
  EndLine();
  WriteText(eighty + "yz");
  EndLine();
  ScreenModel screen;
  screen.Feed(Take());
  EXPECT_EQ(screen.Text(), eighty + "\n\n" + eighty + "\nyz\n");
  EXPECT_EQ(screen.cursor_row(), 5);

  for (int line = 5; line <= 30; ++line) {
    WriteText("line " + std::to_string(line));
    EndLine();
  }
  screen.Feed(Take());
  EXPECT_EQ(screen.Row(1), "line 7");
  EXPECT_EQ(screen.Row(24), "line 30");
  // The line end on row 25 scrolled: the cursor stays on the bottom row.
  EXPECT_EQ(screen.Row(25), "");
  EXPECT_EQ(screen.cursor_row(), 25);
}

TEST(ScreenModelTest, EveryCodePage437CharacterComesBack) {
  std::string all;
  for (int character = 0; character < 256; ++character) all += static_cast<char>(character);
  OpenCaptured(ConsoleMode::kAnsi);
  ClearScreen();
  WriteText(all);
  ScreenModel screen;
  screen.Feed(Take());
  for (int character = 1; character < 256; ++character) {
    EXPECT_EQ(screen.CharacterAt(character % 80 + 1, character / 80 + 1),
              static_cast<char>(character))
        << "character 0x" << std::hex << character;
  }
  // NUL shows as a blank.
  EXPECT_EQ(screen.CharacterAt(1, 1), ' ');
  EXPECT_EQ(screen.cursor_column(), 17);
  EXPECT_EQ(screen.cursor_row(), 4);
}

TEST(ScreenModelTest, FeedMayCutASequence) {
  OpenCaptured(ConsoleMode::kAnsi);
  SetForegroundColour(Colour::kYellow);
  WriteText("\xFE\xC4");
  const std::string bytes = Take();
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    ScreenModel screen;
    screen.Feed(bytes.substr(0, cut));
    screen.Feed(bytes.substr(cut));
    EXPECT_EQ(screen.Runs(1), (Runs{{kYellow, "\xFE\xC4"}})) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace dropswap
