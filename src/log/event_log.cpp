// SPDX-License-Identifier: MIT
#include "log/event_log.h"

#include <cstring>
#include <string_view>

#include "base/version.h"
#include "base/ways_out.h"
#include "console/console.h"
#include "platform/clock.h"
#include "platform/record_files.h"
#include "platform/text_files.h"

namespace dropswap {

namespace {

constexpr StopLocation kCreateLog{0x0003, 0x0010};
constexpr StopLocation kCloseProbe{0x0003, 0x0018};
constexpr StopLocation kOpenForAppending{0x0003, 0x0020};
constexpr StopLocation kWriteLines{0x0003, 0x0028};
constexpr StopLocation kCloseLog{0x0003, 0x0030};

// The log TakeLog holds until the end of the run.
struct TakenLog {
  bool taken = false;
  platform::FileHandle handle = -1;
  const char* name = nullptr;
};

TakenLog taken_log;

constexpr std::string_view kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr std::size_t kLogLinePrefixLength = 17;

void PutTwoDigits(char* at, std::uint8_t value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// "> DD-Mon HH:MM:SS"
ShortText LogLinePrefix(platform::TimeOfDay time, platform::CalendarDate date) {
  char prefix[kLogLinePrefixLength] = {'>', ' ', '0', '0', '-', '?', '?', '?', ' ',
                                       '0', '0', ':', '0', '0', ':', '0', '0'};
  PutTwoDigits(prefix + 2, date.day);
  // The clock never gives another month; a damaged one must not read past the table.
  if (date.month >= 1 && date.month <= 12)
    std::memcpy(prefix + 5, kMonthAbbreviations[date.month - 1].data(), 3);
  PutTwoDigits(prefix + 9, time.hour);
  PutTwoDigits(prefix + 12, time.minute);
  PutTwoDigits(prefix + 15, time.second);
  return MakeShortText(std::string_view(prefix, kLogLinePrefixLength));
}

std::size_t PutLine(const ShortText& line, char* at) {
  const std::string_view characters = ShortTextView(line);
  std::memcpy(at, characters.data(), characters.size());
  at[characters.size()] = '\r';
  at[characters.size() + 1] = '\n';
  return characters.size() + 2;
}

}  // namespace

std::size_t FormatLogEvent(char mode_letter, const ShortText& message, platform::TimeOfDay time,
                           platform::CalendarDate date, char (&event)[kLogEventCapacity]) {
  const ShortText prefix = LogLinePrefix(time, date);

  ShortText first = prefix;
  switch (mode_letter) {
    case 'O':
      AppendShortText(first, MakeShortText(" DROPSWAP Converting EXITINFO.BBS to OLD format."));
      break;
    case 'N':
      AppendShortText(first, MakeShortText(" DROPSWAP Converting EXITINFO.BBS to NEW format."));
      break;
    default:
      AppendShortText(first, MakeShortText(" DROPSWAP ERROR: "));
      AppendShortText(first, message);
      break;
  }

  ShortText second = prefix;
  AppendShortText(second, MakeShortText(" DROPSWAP v"));
  AppendShortText(second, MakeShortText(kProgramVersion));

  std::size_t length = PutLine(first, event);
  length += PutLine(second, event + length);
  return length;
}

namespace {

std::size_t FormatEventNow(char mode_letter, const ShortText& message,
                           char (&event)[kLogEventCapacity]) {
  const platform::LocalClock now = platform::ReadClock();
  return FormatLogEvent(mode_letter, message, now.time, now.date, event);
}

platform::FileHandle OpenLog(const char* name) {
  // The log may keep the run waiting for its lock or its reader: the screen is shown first.
  FlushConsole();
  platform::FileHandle log;
  platform::FileHandle probe;
  // Any failure of the probe, not only a missing file, means the log is to be created.
  if (platform::OpenTextFileForReading(name, &probe).Failed()) {
    StopIfFailed(platform::CreateTextFile(name, &log), kCreateLog);
  } else {
    StopIfFailed(platform::CloseFile(probe), kCloseProbe);
    StopIfFailed(platform::AppendTextFile(name, &log), kOpenForAppending);
  }
  return log;
}

// Both lines in one request, so that concurrent runs never interleave their events.
platform::ErrorNumber WriteEvent(platform::FileHandle log, char mode_letter,
                                 const ShortText& message) {
  char event[kLogEventCapacity];
  const std::size_t length = FormatEventNow(mode_letter, message, event);
  return platform::WriteTextFile(log, event, static_cast<std::uint32_t>(length));
}

}  // namespace

void WriteLogEvent(const char* name, char mode_letter, const ShortText& message) {
  // Taken for the write at least, so that a stop there leaves no empty log this run made.
  if (!taken_log.taken) TakeLog(name);
  const platform::FileHandle log = taken_log.handle;
  StopIfFailed(WriteEvent(log, mode_letter, message), kWriteLines);
  taken_log = TakenLog{};
  StopIfFailed(platform::CloseFile(log), kCloseLog);
}

void TakeLog(const char* name) {
  const platform::FileHandle log = OpenLog(name);
  taken_log = TakenLog{true, log, name};
}

platform::ErrorNumber WriteConversionEvent(char mode_letter) {
  return WriteEvent(taken_log.handle, mode_letter, ShortText{});
}

platform::ErrorNumber CommitConversionEvent() { return platform::CommitTextFile(taken_log.handle); }

void ReleaseLog() {
  if (!taken_log.taken) return;
  const platform::FileHandle log = taken_log.handle;
  taken_log = TakenLog{};
  static_cast<void>(platform::CloseFile(log));
}

void AbandonLog() {
  if (!taken_log.taken) return;
  const TakenLog log = taken_log;
  taken_log = TakenLog{};
  platform::AbandonTextFile(log.handle, log.name);
}

}  // namespace dropswap
