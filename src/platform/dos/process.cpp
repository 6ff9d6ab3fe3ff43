// SPDX-License-Identifier: MIT
// The clock, standard output and the end of the process on DOS (platform/files.h), and the
// command tail as the program's arguments (platform/arguments.h).
#include <cstdint>

#include "platform/arguments.h"
#include "platform/dos/dos.h"
#include "platform/dos/open_files.h"
#include "platform/files.h"

namespace dropswap::platform {

namespace {

constexpr dos::Handle kStandardOutput = 1;

// The tail holds at most 127 characters: at most 64 words, and the program's name before them.
char program_name[] = "DROPSWAP";
char words[128];
char* word_starts[66];

}  // namespace

void WriteStandardOutput(const char* bytes, std::uint32_t count) {
  while (count > 0) {
    std::uint16_t done = 0;
    if (dos::Write(kStandardOutput, bytes, static_cast<std::uint16_t>(count), &done).Failed() ||
        done == 0)
      return;
    bytes += done;
    count -= done;
  }
}

LocalClock ReadClock() {
  // A date read on each side of the time: when they differ, midnight passed in between and
  // the time is read again, so that date and time belong to one moment.
  dos::Date date = dos::ReadDate();
  dos::Time time = dos::ReadTime();
  const dos::Date after = dos::ReadDate();
  if (after.day != date.day || after.month != date.month || after.year != date.year) {
    date = after;
    time = dos::ReadTime();
  }
  return LocalClock{TimeOfDay{time.hour, time.minute, time.second, time.hundredths},
                    CalendarDate{date.year, date.month, date.day, date.weekday}};
}

// The start-up has done what DOS needs: the critical-error and Ctrl+C handlers.
void PrepareProcess() {}

void EndProcess(std::uint8_t status) {
  dos::UnlockEveryFile();
  dos::Exit(status);
}

ProgramArguments ReadProgramArguments(int /*count*/, char** /*values*/) {
  // Words are separated by characters of code 0x20 and below; nothing quotes.
  const std::uint8_t length = dos::CommandTailLength();
  const char* tail = dos::CommandTailText();
  int count = 0;
  word_starts[count++] = program_name;
  std::uint8_t kept = 0;
  std::uint8_t at = 0;
  while (at < length && tail[at] != '\r') {
    if (static_cast<std::uint8_t>(tail[at]) <= 0x20) {
      ++at;
      continue;
    }
    word_starts[count++] = words + kept;
    while (at<length&& static_cast<std::uint8_t>(tail[at])> 0x20) words[kept++] = tail[at++];
    words[kept++] = '\0';
  }
  word_starts[count] = nullptr;
  return ProgramArguments{count, word_starts, word_starts};
}

}  // namespace dropswap::platform
