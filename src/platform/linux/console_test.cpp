// SPDX-License-Identifier: MIT
// The POSIX console backend on a real terminal: a pseudo-terminal in raw mode behind standard
// error, its output read back byte for byte and painted by the tests' screen model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console_backend.h"
#include "support/screen_model.h"
#include "support/small_screen.h"

namespace dropswap {
namespace {

namespace backend = platform::console;
using testing::ScreenModel;
using testing::WriteOnTheBackend;
using testing::WriteWrappedOnTheBackend;
using Runs = std::vector<std::pair<int, std::string>>;

constexpr int kCyan = 3;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

// Standard error on a terminal whose TERM takes sequences, for the length of one test.
class StandardErrorOnATerminal {
 public:
  StandardErrorOnATerminal() {
    const char* term = ::getenv("TERM");
    if (term != nullptr) saved_term_ = term;
    had_term_ = term != nullptr;
    ::setenv("TERM", "xterm", 1);
    EXPECT_EQ(::openpty(&controller_, &terminal_, nullptr, nullptr, nullptr), 0);
    struct termios settings;
    ::tcgetattr(terminal_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(terminal_, TCSANOW, &settings);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(terminal_, STDERR_FILENO);
  }
  ~StandardErrorOnATerminal() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(terminal_);
    ::close(controller_);
    if (had_term_) {
      ::setenv("TERM", saved_term_.c_str(), 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  StandardErrorOnATerminal(const StandardErrorOnATerminal&) = delete;
  StandardErrorOnATerminal& operator=(const StandardErrorOnATerminal&) = delete;

  /// What the terminal received since the last call.
  std::string Take() {
    std::string bytes;
    char buffer[4096];
    pollfd ready{controller_, POLLIN, 0};
    while (::poll(&ready, 1, 50) > 0) {
      const ssize_t got = ::read(controller_, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

 private:
  int controller_ = -1;
  int terminal_ = -1;
  int saved_ = -1;
  bool had_term_ = false;
  std::string saved_term_;
};

class PosixConsole : public ::testing::Test {
 protected:
  static platform::Deadline OutputDeadline() {
    return platform::Deadline(platform::WaitLimitMilliseconds());
  }

  /// Opens the backend, which must find the terminal a screen.
  static void Open() { EXPECT_EQ(backend::Open(OutputDeadline()), backend::Display::kScreen); }

  static void PaintSmallScreen() {
    EXPECT_EQ(testing::PaintSmallScreenOnTheBackend(OutputDeadline()), backend::Display::kScreen);
  }

  /// What the backend wrote out so far, the pending output flushed first.
  std::string Take() {
    backend::Flush();
    return terminal_.Take();
  }

  StandardErrorOnATerminal terminal_;
};

TEST_F(PosixConsole, AnsiScreenByteForByte) {
  PaintSmallScreen();
  EXPECT_EQ(Take(),
            "\x1b[2J\x1b[H"
            "\x1b[93mDROPSWAP v0.50\x1b[36m Drop Swap\r\n"
            "By Nobody\r\n"
            "\x1b[4;1H\x1b[93m\xE2\x96\xA0 \x1b[91mERROR\x1b[36m: none.\r\n"
            "\x1b[0m");
}

TEST_F(PosixConsole, EachPcColourHasItsAnsiForeground) {
  const char* expected[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                              "90", "94", "92", "96", "91", "95", "93", "97"};
  for (int number = 0; number < 16; ++number) {
    Open();
    backend::SetColour(static_cast<std::uint8_t>(number));
    EXPECT_EQ(Take(), std::string("\x1b[") + expected[number] + "m") << "colour " << number;
  }
}

TEST_F(PosixConsole, CloseRestoresTheTerminalOnlyAfterAColour) {
  Open();
  WriteOnTheBackend("x");
  backend::Restore();
  EXPECT_EQ(Take(), "x");

  Open();
  backend::SetColour(kCyan);
  backend::Restore();
  backend::Restore();
  EXPECT_EQ(Take(), "\x1b[36m\x1b[0m");
}

TEST_F(PosixConsole, AFullRowEndsWithItsOwnLineEnd) {
  const std::string eighty(80, 'x');
  Open();
  WriteWrappedOnTheBackend(eighty + "yz");
  EXPECT_EQ(Take(), eighty + "\r\nyz");
}

TEST_F(PosixConsole, TheScreenModelReproducesTheAnsiScreen) {
  PaintSmallScreen();
  ScreenModel screen;
  screen.Feed(Take());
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

TEST_F(PosixConsole, TheScreenModelKeepsTheColourOfCursorMovesAndBlanks) {
  Open();
  backend::Clear();
  backend::SetColour(kYellow);
  backend::MoveCursor(10, 7);
  WriteOnTheBackend("X ");
  backend::SetColour(kCyan);
  WriteOnTheBackend("Y");
  backend::MoveCursor(3, 7);
  WriteOnTheBackend("w");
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

TEST_F(PosixConsole, TheScreenModelWrapsFullRowsAndScrollsTheBottomRow) {
  const std::string eighty(80, 'x');
  Open();
  backend::Clear();
  WriteWrappedOnTheBackend(eighty);
  backend::EndLine();
  WriteWrappedOnTheBackend(eighty + "yz");
  backend::EndLine();
  ScreenModel screen;
  screen.Feed(Take());
  EXPECT_EQ(screen.Text(), eighty + "\n\n" + eighty + "\nyz\n");
  EXPECT_EQ(screen.cursor_row(), 5);

  for (int line = 5; line <= 30; ++line) {
    WriteOnTheBackend("line " + std::to_string(line));
    backend::EndLine();
  }
  screen.Feed(Take());
  EXPECT_EQ(screen.Row(1), "line 7");
  EXPECT_EQ(screen.Row(24), "line 30");
  // The line end on row 25 scrolled: the cursor stays on the bottom row.
  EXPECT_EQ(screen.Row(25), "");
  EXPECT_EQ(screen.cursor_row(), 25);
}

TEST_F(PosixConsole, TheScreenModelGetsEveryCodePage437CharacterBack) {
  std::string all;
  for (int character = 0; character < 256; ++character) all += static_cast<char>(character);
  Open();
  backend::Clear();
  WriteWrappedOnTheBackend(all);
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

TEST_F(PosixConsole, TheScreenModelMayBeFedASequenceInTwoParts) {
  Open();
  backend::SetColour(kYellow);
  WriteOnTheBackend("\xFE\xC4");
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
