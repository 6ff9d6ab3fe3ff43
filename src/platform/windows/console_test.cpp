// SPDX-License-Identifier: MIT
// The Windows console backend on a real console screen buffer behind standard error: the
// cells' characters and attributes read back through the Console API.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/code_page_437.h"
#include "platform/console_backend.h"
#include "platform/windows/console_interrupt.h"
#include "support/small_screen.h"
#include "support/windows/console_screen.h"

namespace dropswap {
namespace {

namespace backend = platform::console;
using testing::WriteOnTheBackend;
using testing::WriteWrappedOnTheBackend;

constexpr std::uint8_t kCyan = 3;
constexpr std::uint8_t kLightRed = 12;
constexpr std::uint8_t kYellow = 14;

backend::Display Open() {
  return backend::Open(platform::Deadline(platform::WaitLimitMilliseconds()));
}

// The screen: a console screen buffer behind standard error.
class ConsoleBehindStandardError : public dropswap::testing::ConsoleScreen {
 public:
  ConsoleBehindStandardError() : ConsoleScreen(STD_ERROR_HANDLE) {}
};

#define SKIP_WITHOUT_A_CONSOLE(console) \
  if (!(console).usable()) GTEST_SKIP() << "no console screen buffer here"

// The console's screen as the Console API gets it: the cells, their attributes, the cursor.
TEST(WindowsConsoleTest, TheScreenGoesToTheCellsWithItsColours) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  ASSERT_EQ(Open(), backend::Display::kScreen);
  backend::Clear();
  backend::SetColour(kYellow);
  WriteOnTheBackend("\xFE ");
  backend::SetColour(kCyan);
  WriteOnTheBackend("Hi");
  backend::MoveCursor(5, 3);
  backend::SetColour(kLightRed);
  WriteOnTheBackend("\x01");
  backend::Flush();
  EXPECT_EQ(console.Row(1), L"\u25A0 Hi");
  EXPECT_EQ(console.AttributesAt(1, 1), 0x1E);
  EXPECT_EQ(console.AttributesAt(3, 1), 0x13);
  EXPECT_EQ(console.Row(3), L"    \u263A");
  EXPECT_EQ(console.AttributesAt(5, 3), 0x1C);
  EXPECT_EQ(console.Cursor().X, 5);
  EXPECT_EQ(console.Cursor().Y, 2);
  backend::Restore();
  EXPECT_EQ(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
}

// PC colour numbers are the Console API's foreground bits: blue 1, green 2, red 4, bright 8.
TEST(WindowsConsoleTest, EachPcColourIsItsForegroundOnTheConsolesBackground) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  ASSERT_EQ(Open(), backend::Display::kScreen);
  backend::Clear();
  for (int number = 0; number < 16; ++number) {
    backend::SetColour(static_cast<std::uint8_t>(number));
    WriteOnTheBackend("x");
  }
  for (int number = 0; number < 16; ++number)
    EXPECT_EQ(console.AttributesAt(number + 1, 1), 0x10 | number) << "colour " << number;
  backend::Restore();
}

TEST(WindowsConsoleTest, EveryCodePage437CharacterShowsItsGlyph) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  std::string all;
  for (int character = 0; character < 256; ++character) all += static_cast<char>(character);
  ASSERT_EQ(Open(), backend::Display::kScreen);
  backend::Clear();
  WriteWrappedOnTheBackend(all);
  backend::Flush();
  for (int character = 0; character < 256; ++character) {
    const std::wstring row = console.Row(character / 80 + 1) + std::wstring(80, L' ');
    EXPECT_EQ(row[static_cast<std::size_t>(character % 80)],
              static_cast<wchar_t>(kCodePage437ToUnicode[static_cast<std::size_t>(character)]))
        << "character 0x" << std::hex << character;
  }
  backend::Restore();
}

TEST(WindowsConsoleTest, AFullRowAndItsLineEndLeaveNoEmptyRowAndTheModeComesBack) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  const DWORD mode = console.Mode();
  ASSERT_EQ(Open(), backend::Display::kScreen);
  backend::Clear();
  WriteWrappedOnTheBackend(std::string(80, 'x') + "yz");
  backend::EndLine();
  WriteOnTheBackend("next");
  backend::Flush();
  EXPECT_EQ(console.Row(1), std::wstring(80, L'x'));
  EXPECT_EQ(console.Row(2), L"yz");
  EXPECT_EQ(console.Row(3), L"next");
  backend::Restore();
  EXPECT_EQ(console.Mode(), mode);
}

// Ctrl+C during a wait: the console gets its colour and its line wrap back before the run ends.
TEST(WindowsConsoleTest, CtrlCRestoresTheConsoleBeforeTheRunEnds) {
  ConsoleBehindStandardError console;
  SKIP_WITHOUT_A_CONSOLE(console);
  const DWORD mode = console.Mode();
  ASSERT_EQ(Open(), backend::Display::kScreen);
  backend::SetColour(kCyan);
  WriteOnTheBackend("waiting");
  backend::Flush();
  ASSERT_NE(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
  EXPECT_EQ(backend::RestoreOnInterrupt(CTRL_C_EVENT), FALSE);
  EXPECT_EQ(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
  EXPECT_EQ(console.Mode(), mode);
  // Nothing the run does meanwhile changes the console again.
  backend::SetColour(kYellow);
  WriteOnTheBackend("more");
  backend::Flush();
  EXPECT_EQ(console.CurrentAttributes(), ConsoleBehindStandardError::kStartAttributes);
  backend::Restore();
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
    EXPECT_EQ(Open(), backend::Display::kText);
    WriteOnTheBackend("held");
    EXPECT_EQ(backend::RestoreOnInterrupt(c.event), FALSE) << "the run ends";
    WriteOnTheBackend(" later");
    backend::Restore();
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
