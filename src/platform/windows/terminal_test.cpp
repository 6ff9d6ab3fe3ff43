// SPDX-License-Identifier: MIT
// Standard output on a Windows console: UTF-8 and escape sequences while exitinfo runs, colour
// only where TERM asks for it, and the console's code page and mode given back at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/terminal.h"
#include "platform/windows/console_interrupt.h"
#include "support/windows/console_screen.h"

namespace dropswap::platform {
namespace {

// A console screen buffer as standard output.
class ConsoleBehindStandardOutput : public dropswap::testing::ConsoleScreen {
 public:
  ConsoleBehindStandardOutput() : ConsoleScreen(STD_OUTPUT_HANDLE) {}
};

TEST(WindowsTerminalTest, ColourOnlyWithAUsefulTermAndTheConsoleComesBackAsItWas) {
  ConsoleBehindStandardOutput console;
  if (!console.usable()) GTEST_SKIP() << "no console screen buffer here";
  struct Case {
    const char* term;  // nullptr: unset
    StandardOutputKind expected;
  };
  const Case cases[] = {{"xterm", StandardOutputKind::kColourTerminal},
                        {"dumb", StandardOutputKind::kPlain},
                        {"", StandardOutputKind::kPlain},
                        {nullptr, StandardOutputKind::kPlain}};
  ASSERT_NE(::SetConsoleOutputCP(437), 0);
  const DWORD mode = console.Mode() & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  for (const Case& c : cases) {
    ::_putenv_s("TERM", c.term != nullptr ? c.term : "");
    EXPECT_EQ(PrepareStandardOutput(), c.expected) << (c.term != nullptr ? c.term : "(unset)");
    EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    RestoreStandardOutput();
    EXPECT_EQ(::GetConsoleOutputCP(), 437u);
    EXPECT_EQ(console.Mode(), mode);
  }
}

// Ctrl+C ends exitinfo without its end: the handler gives the console back what it had.
TEST(WindowsTerminalTest, CtrlCGivesTheConsoleBackItsCodePageAndMode) {
  ConsoleBehindStandardOutput console;
  if (!console.usable()) GTEST_SKIP() << "no console screen buffer here";
  ::_putenv_s("TERM", "xterm");
  for (const DWORD event :
       {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT}}) {
    ASSERT_NE(::SetConsoleOutputCP(437), 0);
    const DWORD mode = console.Mode() & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    ASSERT_NE(::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), mode), 0);
    ASSERT_EQ(PrepareStandardOutput(), StandardOutputKind::kColourTerminal);
    EXPECT_EQ(RestoreStandardOutputOnInterrupt(event), FALSE) << "the program ends";
    EXPECT_EQ(::GetConsoleOutputCP(), 437u) << "event " << event;
    EXPECT_EQ(console.Mode(), mode) << "event " << event;
  }
}

}  // namespace
}  // namespace dropswap::platform
