// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "platform/windows/console_interrupt.h"

namespace dropswap::platform {

namespace {

// What the console had before the first PrepareStandardOutput, given back at the end.
struct ConsoleOutput {
  bool prepared = false;
  StandardOutputKind kind = StandardOutputKind::kPlain;
  UINT code_page = 0;  // 0: not changed
  HANDLE output = nullptr;
  DWORD mode = 0;
  bool mode_changed = false;
};

ConsoleOutput console_output;

bool IsConsole(HANDLE handle, DWORD* mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, mode) != 0;
}

bool TermAllowsColour() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

StandardOutputKind Prepare() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  DWORD error_mode = 0;
  const bool output_is_console = IsConsole(output, &mode);
  // The console would read the bytes in its OEM code page otherwise; standard error's names too.
  if (output_is_console || IsConsole(::GetStdHandle(STD_ERROR_HANDLE), &error_mode)) {
    const UINT code_page = ::GetConsoleOutputCP();
    if (code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0)
      console_output.code_page = code_page;
  }
  // A redirected output is no console: the UTF-8 bytes go to the file as they are.
  if (!output_is_console || ::GetConsoleOutputCP() != CP_UTF8 || !TermAllowsColour())
    return StandardOutputKind::kPlain;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return StandardOutputKind::kColourTerminal;
  // Consoles before Windows 10 refuse the escape sequences; they get plain text.
  if (::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0)
    return StandardOutputKind::kPlain;
  console_output.output = output;
  console_output.mode = mode;
  console_output.mode_changed = true;
  return StandardOutputKind::kColourTerminal;
}

}  // namespace

BOOL WINAPI RestoreStandardOutputOnInterrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
    RestoreStandardOutput();
  return FALSE;
}

StandardOutputKind PrepareStandardOutput() {
  if (!console_output.prepared) {
    console_output.kind = Prepare();
    console_output.prepared = true;
    // Ctrl+C ends the program without its end: the console must not keep what was changed.
    if (console_output.code_page != 0 || console_output.mode_changed)
      ::SetConsoleCtrlHandler(RestoreStandardOutputOnInterrupt, TRUE);
  }
  return console_output.kind;
}

void RestoreStandardOutput() {
  // The handler's thread and the program's end may both come here: the first takes the changes.
  static volatile LONG restoring = 0;
  if (::InterlockedExchange(&restoring, 1) != 0) return;
  if (console_output.mode_changed) ::SetConsoleMode(console_output.output, console_output.mode);
  if (console_output.code_page != 0) ::SetConsoleOutputCP(console_output.code_page);
  console_output = ConsoleOutput{};
  ::InterlockedExchange(&restoring, 0);
}

}  // namespace dropswap::platform
