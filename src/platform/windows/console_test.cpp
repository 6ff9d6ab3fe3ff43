// SPDX-License-Identifier: MIT
// The Windows console backend on a real console screen buffer behind standard error: the
// cells' characters and attributes read back through the Console API.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "platform/code_page_437.h"
#include "platform/windows/console_interrupt.h"

namespace dropswap {
namespace {

// A console screen buffer of 80 by 25 as standard error for the length of one test; `usable`
// is false where the process has no console (Wine without a display: a console allocated there
// takes seconds to come and has no screen buffer).
class ConsoleBehindStandardError {
 public:
  ConsoleBehindStandardError() {
    saved_ = ::GetStdHandle(STD_ERROR_HANDLE);
    buffer_ = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) return;
    const COORD size{80, 25};
    const SMALL_RECT window{0, 0, 79, 24};
    ::SetConsoleScreenBufferSize(buffer_, size);
    ::SetConsoleWindowInfo(buffer_, TRUE, &window);
    // A blue background under light grey: the foreground changes, the background stays.
    ::SetConsoleTextAttribute(buffer_, kStartAttributes);
    ::SetStdHandle(STD_ERROR_HANDLE, buffer_);
    CONSOLE_SCREEN_BUFFER_INFO information;
    usable_ = ::GetConsoleScreenBufferInfo(buffer_, &information) != 0 &&
              information.dwSize.X >= 80 && information.dwSize.Y >= 25;
  }
  ~ConsoleBehindStandardError() {
    ::SetStdHandle(STD_ERROR_HANDLE, saved_);
    if (buffer_ != INVALID_HANDLE_VALUE) ::CloseHandle(buffer_);
  }
  ConsoleBehindStandardError(const ConsoleBehindStandardError&) = delete;
  ConsoleBehindStandardError& operator=(const ConsoleBehindStandardError&) = delete;

  static constexpr WORD kStartAttributes = 0x17;

  bool usable() const { return usable_; }

  /// The row's characters (1-based), trailing blanks removed.
  std::wstring Row(int row) const {
    wchar_t cells[80];
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(buffer_, cells, 80, COORD{0, static_cast<SHORT>(row - 1)}, &read);
    std::wstring text(cells, read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }

  WORD AttributesAt(int column, int row) const {
    WORD attributes = 0;
    DWORD read = 0;
    ::ReadConsoleOutputAttribute(buffer_, &attributes, 1,
                                 COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)},
                                 &read);
    return attributes;
  }

  COORD Cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    ::GetConsoleScreenBufferInfo(buffer_, &information);
    return information.dwCursorPosition;
  }

  WORD CurrentAttributes() const {
    CONSOLE_SCREEN_BUFFER_INFO information{};
    ::GetConsoleScreenBufferInfo(buffer_, &information);
    return information.wAttributes;
  }

  DWORD Mode() const {
    DWORD mode = 0;
    ::GetConsoleMode(buffer_, &mode);
    return mode;
  }

 private:
  HANDLE saved_ = nullptr;
  HANDLE buffer_ = INVALID_HANDLE_VALUE;
  bool usable_ = false;
};

#define SKIP_WITHOUT_A_CONSOLE(console) \
  if (!(console).usable()) GTEST_SKIP() << "no console screen buffer here"

// The console's screen as the Console API gets it: the cells, their attributes, the cursor.
TEST(WindowsConsoleTest, TheScreenGoesToTheCellsWithItsColours) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  OpenConsole();
  ClearScreen();
  Yellow("\xFE ");
  Cyan("Hi");
  MoveCursor(5, 3);
  WriteFragment(Colour::kLightRed, "\x01");
  FlushConsole();
  EXPECT_EQ(console.Row(1), L"\u25A0 Hi");
  EXPECT_EQ(console.AttributesAt(1, 1), 0x1E);
  EXPECT_EQ(console.AttributesAt(3, 1), 0x13);
  EXPECT_EQ(console.Row(3), L"    \u263A");
  EXPECT_EQ(console.AttributesAt(5, 3), 0x1C);
  EXPECT_EQ(console.Cursor().X, 5);
  EXPECT_EQ(console.Cursor().Y, 2);
  CloseConsole();
  EXPECT_EQ(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
}

// PC colour numbers are the Console API's foreground bits: blue 1, green 2, red 4, bright 8.
TEST(WindowsConsoleTest, EachPcColourIsItsForegroundOnTheConsolesBackground) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  OpenConsole();
  ClearScreen();
  for (int number = 0; number < 16; ++number) {
    SetForegroundColour(static_cast<Colour>(number));
    WriteCharacter('x');
  }
  for (int number = 0; number < 16; ++number)
    EXPECT_EQ(console.AttributesAt(number + 1, 1), 0x10 | number) << "colour " << number;
  CloseConsole();
}

TEST(WindowsConsoleTest, EveryCodePage437CharacterShowsItsGlyph) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  std::string all;
  for (int character = 0; character < 256; ++character) all += static_cast<char>(character);
  OpenConsole();
  ClearScreen();
  WriteText(all);
  FlushConsole();
  for (int character = 0; character < 256; ++character) {
    const std::wstring row = console.Row(character / 80 + 1) + std::wstring(80, L' ');
    EXPECT_EQ(row[static_cast<std::size_t>(character % 80)],
              static_cast<wchar_t>(kCodePage437ToUnicode[static_cast<std::size_t>(character)]))
        << "character 0x" << std::hex << character;
  }
  CloseConsole();
}

TEST(WindowsConsoleTest, AFullRowAndItsLineEndLeaveNoEmptyRowAndTheModeComesBack) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  const DWORD mode = console.Mode();
  OpenConsole();
  ClearScreen();
  WriteText(std::string(80, 'x') + "yz");
  EndLine();
  WriteText("next");
  FlushConsole();
  EXPECT_EQ(console.Row(1), std::wstring(80, L'x'));
  EXPECT_EQ(console.Row(2), L"yz");
  EXPECT_EQ(console.Row(3), L"next");
  CloseConsole();
  EXPECT_EQ(console.Mode(), mode);
}

// Ctrl+C during a wait: the console gets its colour and its line wrap back before the run ends.
TEST(WindowsConsoleTest, CtrlCRestoresTheConsoleBeforeTheRunEnds) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  const DWORD mode = console.Mode();
  OpenConsole();
  Cyan("waiting");
  FlushConsole();
  ASSERT_NE(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
  EXPECT_EQ(platform::console::RestoreOnInterrupt(CTRL_C_EVENT), FALSE);
  EXPECT_EQ(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
  EXPECT_EQ(console.Mode(), mode);
  // Nothing the run does meanwhile changes the console again.
  Yellow("more");
  FlushConsole();
  EXPECT_EQ(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
  CloseConsole();
}

// Without a console to look at, what Restore writes out shows that the handler called it: the
// held text goes out at Ctrl+C and Ctrl+Break, and nothing the run writes afterwards does.
TEST(WindowsConsoleTest, CtrlCWritesOutWhatIsHeldAndEndsTheScreen) {
  struct Case {
    DWORD event;
    const char* expected;
  };
  const Case cases[] = {
      {CTRL_C_EVENT, "held"}, {CTRL_BREAK_EVENT, "held"}, {CTRL_CLOSE_EVENT, "held later"}};
  for (const Case& c : cases) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, folder), 0u);
    ASSERT_NE(::GetTempFileNameW(folder, L"ctc", 0, path), 0u);
    const HANDLE file =
        ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, file);
    OpenConsole();
    WriteText("held");
    EXPECT_EQ(platform::console::RestoreOnInterrupt(c.event), FALSE) << "the run ends";
    WriteText(" later");
    CloseConsole();
    ::SetStdHandle(STD_ERROR_HANDLE, saved);
    char bytes[64];
    DWORD got = 0;
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_NE(::ReadFile(file, bytes, sizeof bytes, &got, nullptr), 0);
    ::CloseHandle(file);
    EXPECT_EQ(std::string(bytes, got), c.expected) << "event " << c.event;
  }
}

}  // namespace
}  // namespace dropswap
