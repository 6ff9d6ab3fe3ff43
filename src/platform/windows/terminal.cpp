// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

namespace dropswap::platform {

StandardOutputKind PrepareStandardOutput() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // A redirected output is no console: the UTF-8 bytes go to the file as they are.
  if (output == INVALID_HANDLE_VALUE || output == nullptr || ::GetConsoleMode(output, &mode) == 0)
    return StandardOutputKind::kPlain;
  // The console would read the bytes in its OEM code page otherwise.
  if (::SetConsoleOutputCP(CP_UTF8) == 0) return StandardOutputKind::kPlain;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return StandardOutputKind::kPlain;
  // Consoles before Windows 10 refuse the escape sequences; they get plain text.
  if (::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0)
    return StandardOutputKind::kPlain;
  return StandardOutputKind::kColourTerminal;
}

}  // namespace dropswap::platform
