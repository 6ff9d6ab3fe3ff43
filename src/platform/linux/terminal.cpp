// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

namespace dropswap::platform {

StandardOutputKind PrepareStandardOutput() {
  if (::isatty(STDOUT_FILENO) != 1) return StandardOutputKind::kPlain;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0)
    return StandardOutputKind::kPlain;
  return StandardOutputKind::kColourTerminal;
}

void RestoreStandardOutput() {}

}  // namespace dropswap::platform
