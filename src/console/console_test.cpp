// SPDX-License-Identifier: MIT
// The console's screen as the display backend is asked to paint it (the recording backend);
// the backends' own output is pinned beside them in src/platform/.
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/recording_console.h"
#include "support/scratch_dir.h"
#include "support/small_screen.h"

namespace dropswap {
namespace {

using platform::console::Display;
using testing::TakeConsoleRecording;

std::string Take() { return TakeConsoleRecording(); }

void OpenRecorded(Display display) {
  testing::RecordConsoleAs(display);
  OpenConsole();
  Take();
}

std::string PaintSmallScreen(Display display) {
  testing::RecordConsoleAs(display);
  testing::PaintSmallScreen();
  return Take();
}

TEST(ConsoleTest, ScreenRequestsOneByOne) {
  EXPECT_EQ(PaintSmallScreen(Display::kScreen),
            "[clear][colour 14]DROPSWAP v0.50[colour 3] Drop Swap\n"
            "By Nobody\n"
            "[move 1,4][colour 14]\xFE [colour 12]ERROR[colour 3]: none.\n"
            "[restore]");
}

// The backends' tests paint the small screen on the backend directly: the same requests.
TEST(ConsoleTest, TheBackendsTestsAskForTheSmallScreenAsTheConsoleDoes) {
  const std::string through_console = PaintSmallScreen(Display::kScreen);
  EXPECT_EQ(testing::PaintSmallScreenOnTheBackend(platform::Deadline(1000)), Display::kScreen);
  EXPECT_EQ(Take(), through_console);
}

TEST(ConsoleTest, TextDisplayGetsNoColourClearOrMove) {
  EXPECT_EQ(PaintSmallScreen(Display::kText),
            "DROPSWAP v0.50 Drop Swap\n"
            "By Nobody\n"
            "\n"
            "\xFE ERROR: none.\n"
            "[restore]");
}

TEST(ConsoleTest, ColourIsAskedForOnlyWhenItChanges) {
  OpenRecorded(Display::kScreen);
  SetForegroundColour(Colour::kYellow);
  SetForegroundColour(Colour::kYellow);
  WriteText("a");
  EndLine();
  SetForegroundColour(Colour::kYellow);
  MoveCursor(5, 5);
  SetForegroundColour(Colour::kCyan);
  SetForegroundColour(Colour::kCyan);
  SetForegroundColour(Colour::kYellow);
  EXPECT_EQ(Take(), "[colour 14]a\n[move 5,5][colour 3][colour 14]");
}

TEST(ConsoleTest, EachPcColourReachesTheBackendAsItsNumber) {
  for (int number = 0; number < 16; ++number) {
    OpenRecorded(Display::kScreen);
    SetForegroundColour(static_cast<Colour>(number));
    EXPECT_EQ(Take(), "[colour " + std::to_string(number) + "]") << "colour " << number;
  }
}

TEST(ConsoleTest, CloseRestoresOnceAndNothingFollows) {
  OpenRecorded(Display::kScreen);
  SetForegroundColour(Colour::kCyan);
  CloseConsole();
  CloseConsole();
  WriteText("after");
  EndLine();
  ClearScreen();
  FlushConsole();
  EXPECT_EQ(Take(), "[colour 3][restore]");
}

TEST(ConsoleTest, MovesClampToTheScreen) {
  OpenRecorded(Display::kScreen);
  MoveCursor(0, 0);
  MoveCursor(81, 26);
  MoveCursor(200, -3);
  EXPECT_EQ(Take(), "[move 1,1][move 80,25][move 80,1]");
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
    OpenRecorded(Display::kText);
    for (int row = 1; row < c.from_row; ++row) EndLine();
    WriteText(std::string(static_cast<std::size_t>(c.from_column - 1), '.'));
    Take();
    MoveCursor(c.to_column, c.to_row);
    EXPECT_EQ(Take(), c.expected) << "from " << c.from_column << "," << c.from_row << " to "
                                  << c.to_column << "," << c.to_row;
  }
}

TEST(ConsoleTest, PlainClearScreenStartsAFreshLineAndHomesTheCursor) {
  OpenRecorded(Display::kText);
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
  OpenRecorded(Display::kText);
  WriteText(eighty + "yz");
  EndLine();
  WriteText(eighty);
  EndLine();
  MoveCursor(1, 6);
  WriteText("!");
  EXPECT_EQ(Take(), eighty + "\nyz\n" + eighty + "\n\n\n!");

  OpenRecorded(Display::kScreen);
  WriteText(eighty + "yz");
  EXPECT_EQ(Take(), eighty + "\nyz");
  EndLine();
  WriteText(std::string(79, 'a'));
  WriteCharacter('b');
  WriteCharacter('c');
  WriteCharacter('d');
  EXPECT_EQ(Take(), "\n" + std::string(79, 'a') + "b\ncd");
}

TEST(ConsoleTest, EndLineOnTheLastRowStaysThere) {
  OpenRecorded(Display::kText);
  for (int i = 0; i < 30; ++i) EndLine();
  Take();
  MoveCursor(3, 25);
  EXPECT_EQ(Take(), "  ");
}

TEST(ConsoleTest, CodePage437CharactersReachTheBackendAsTheyAre) {
  std::string all;
  for (int character = 0; character < 256; ++character) all += static_cast<char>(character);
  OpenRecorded(Display::kScreen);
  WriteText(all);
  EXPECT_EQ(Take(), all.substr(0, 80) + "\n" + all.substr(80, 80) + "\n" + all.substr(160, 80) +
                        "\n" + all.substr(240));
}

TEST(ConsoleTest, NothingReachesStandardErrorButThroughTheBackend) {
  testing::ScratchDir directory;
  const std::string path = directory / "stderr";
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  PaintSmallScreen(Display::kScreen);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  EXPECT_TRUE(directory.Read("stderr").empty());
}

}  // namespace
}  // namespace dropswap
