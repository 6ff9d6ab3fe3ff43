// SPDX-License-Identifier: MIT
// The command tail as the program's arguments (platform/arguments.h).
#include <cstddef>
#include <cstdint>

#include "platform/arguments.h"
#include "platform/dos/dos.h"

namespace dropswap::platform {

namespace {

// The program segment prefix holds at most 127 characters of the tail, whatever its length
// byte says: at most 64 words, and the program's name before them.
constexpr std::uint8_t kLongestTail = 127;
char program_name[] = "DROPSWAP";
constexpr std::size_t kLongestWords = kLongestTail + 1;
constexpr std::size_t kMostWordStarts = 2 + kLongestWords / 2;  // the name, the words, a null
char words[kLongestWords];
char* word_starts[kMostWordStarts];

// Words are separated by characters of code 0x20 and below; nothing quotes.
bool IsSeparator(char character) { return static_cast<std::uint8_t>(character) <= 0x20; }

}  // namespace

ProgramArguments ReadProgramArguments(int /*count*/, char** /*values*/) {
  const std::uint8_t given = dos::CommandTailLength();
  const std::uint8_t length = given < kLongestTail ? given : kLongestTail;
  const char* tail = dos::CommandTailText();
  std::size_t count = 0;
  word_starts[count++] = program_name;
  std::size_t kept = 0;
  std::uint8_t at = 0;
  // The first CR ends the tail.
  while (at < length && tail[at] != '\r') {
    if (IsSeparator(tail[at])) {
      ++at;
      continue;
    }
    // Room for the word's start and the closing null, and for a character and its NUL.
    if (count + 2 > kMostWordStarts || kept + 2 > kLongestWords) break;
    word_starts[count++] = words + kept;
    while (at < length && !IsSeparator(tail[at]) && kept + 1 < kLongestWords)
      words[kept++] = tail[at++];
    words[kept++] = '\0';
  }
  word_starts[count] = nullptr;
  return ProgramArguments{static_cast<int>(count), word_starts, word_starts};
}

}  // namespace dropswap::platform
