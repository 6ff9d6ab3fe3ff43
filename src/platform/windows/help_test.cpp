// SPDX-License-Identifier: MIT
// The help text on a Windows console as standard output: the characters themselves, whatever
// the console's code page, each row ended.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/help.h"

namespace dropswap::platform {
namespace {

std::wstring Row(HANDLE console, SHORT row, DWORD length) {
  std::wstring cells(length, L' ');
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(console, cells.data(), length, COORD{0, row}, &read);
  cells.resize(read);
  return cells;
}

// A suite that the stage runs once more on a pseudo-terminal, where Wine gives a console.
TEST(WindowsTerminalTest, HelpTextReachesAConsoleAsItsCharactersWhateverItsCodePage) {
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE console =
      ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || ::GetConsoleMode(console, &mode) == 0) {
    if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
    GTEST_SKIP() << "no console screen buffer here";
  }
  const UINT code_page = ::GetConsoleOutputCP();
  // In code page 1252 the byte 0xFE would show as a thorn.
  ASSERT_NE(::SetConsoleOutputCP(1252), 0);
  ::SetStdHandle(STD_OUTPUT_HANDLE, console);
  ::SetConsoleCursorPosition(console, COORD{0, 0});
  WriteStandardOutputText("\xFE Use : \x82\nnext", Deadline(5000));
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  EXPECT_EQ(Row(console, 0, 9), L"\u25A0 Use : \u00E9");
  EXPECT_EQ(Row(console, 1, 4), L"next");
  CONSOLE_SCREEN_BUFFER_INFO information;
  ASSERT_NE(::GetConsoleScreenBufferInfo(console, &information), 0);
  EXPECT_EQ(information.dwCursorPosition.X, 4);
  EXPECT_EQ(information.dwCursorPosition.Y, 1);
  ::SetConsoleOutputCP(code_page);
  ::CloseHandle(console);
}

}  // namespace
}  // namespace dropswap::platform
