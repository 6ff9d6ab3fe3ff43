// SPDX-License-Identifier: MIT
// The command tail as the program's arguments (platform/arguments.h).
#include <cstdint>

#include "platform/arguments.h"
#include "platform/dos/dos.h"

namespace dropswap::platform {

namespace {

// The tail holds at most 127 characters: at most 64 words, and the program's name before them.
char program_name[] = "DROPSWAP";
char words[128];
char* word_starts[66];

// Words are separated by characters of code 0x20 and below; nothing quotes.
bool IsSeparator(char character) { return static_cast<std::uint8_t>(character) <= 0x20; }

}  // namespace

ProgramArguments ReadProgramArguments(int /*count*/, char** /*values*/) {
  const std::uint8_t length = dos::CommandTailLength();
  const char* tail = dos::CommandTailText();
  int count = 0;
  word_starts[count++] = program_name;
  std::uint8_t kept = 0;
  std::uint8_t at = 0;
  while (at < length && tail[at] != '\r') {
    if (IsSeparator(tail[at])) {
      ++at;
      continue;
    }
    word_starts[count++] = words + kept;
    while (at < length && !IsSeparator(tail[at])) words[kept++] = tail[at++];
    words[kept++] = '\0';
  }
  word_starts[count] = nullptr;
  return ProgramArguments{count, word_starts, word_starts};
}

}  // namespace dropswap::platform
