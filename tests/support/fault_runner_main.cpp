// SPDX-License-Identifier: MIT
// The program with the file layer's fault seam set from its command line, for tests only:
//   dropswap_fault_runner [--fail N ERROR] [--fail-after N ERROR] [--kill N]
//                         [--rename-fallback] [--no-hard-links] [--replace-in-two-steps]
//                         [--count-file PATH] [--trace-file PATH] [--wait-limit MILLISECONDS]
//                         [--clock YYYY-MM-DDTHH:MM:SS.hh] [--folder-lock-refused]
//                         [--lock-stale-seconds N] -- PROGRAM-ARGUMENTS...
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "platform/arguments.h"
#include "support/fault_seam.h"

namespace {

// Sakamoto's method: the weekday of a Gregorian date, 0 for Sunday.
int WeekdayOf(int year, int month, int day) {
  // Day shift of the month's start modulo 7, with January and February counted as the end of the
  // previous year. For 2024-03-01 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5,
  // a Friday.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // A leap day then counts only for dates from March on.
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

// Writes *clock only on success. The month is range-checked because it indexes the weekday table;
// the other numbers are taken as scanned.
bool ParseClock(const char* text, dropswap::platform::LocalClock* clock) {
  int year, month, day, hour, minute, second, hundredths;
  if (std::sscanf(text, "%d-%d-%dT%d:%d:%d.%d", &year, &month, &day, &hour, &minute, &second,
                  &hundredths) != 7 ||
      month < 1 || month > 12)
    return false;
  // Braced initialization rejects an implicit int to 8-bit conversion, so the cast has to be
  // explicit.
  const auto narrow = [](int value) { return static_cast<std::uint8_t>(value); };
  *clock = {{narrow(hour), narrow(minute), narrow(second), narrow(hundredths)},
            {static_cast<std::uint16_t>(year), narrow(month), narrow(day),
             narrow(WeekdayOf(year, month, day))}};
  return true;
}

}  // namespace

// Collects the settings into locals, then clears the seam, applies them and enters the program. A
// bad command line therefore ends with status 126 before a fault is armed. A setting given twice
// keeps its last value.
int main(int count, char** values) {
  namespace fault = dropswap::platform::fault;
  // The settings are ASCII; the program's own arguments keep both of their forms.
  const dropswap::platform::ProgramArguments arguments =
      dropswap::platform::ReadProgramArguments(count, values);
  const int argc = arguments.count;
  char** argv = arguments.texts;
  int at = 1;
  // -1 means no report, which is also what a failed open gives: the run then goes on without that
  // report.
  int count_descriptor = -1;
  int trace_descriptor = -1;
  // Operations are numbered from 1, so 0 can stand for "not asked for".
  std::uint32_t fail_at = 0, kill_at = 0;
  std::uint16_t fail_with = 0;
  std::uint32_t fail_after_at = 0;
  std::uint16_t fail_after_with = 0;
  bool replace_in_two_steps = false;
  bool rename_fallback = false;
  bool no_hard_links = false;
  std::uint32_t wait_limit = 0;
  bool clock_pinned = false;
  dropswap::platform::LocalClock clock{};
  bool folder_lock_refused = false;
  // Negative means not given, since 0 seconds is a usable setting.
  long stale_seconds = -1;
  // Stops at the first "--", so a later one reaches the program as an ordinary argument.
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    // Without two more arguments the test fails and the setting ends up in the unknown-setting
    // branch.
    if (std::strcmp(argv[at], "--fail") == 0 && at + 2 < argc) {
      fail_at = static_cast<std::uint32_t>(std::strtoul(argv[++at], nullptr, 10));
      fail_with = static_cast<std::uint16_t>(std::strtoul(argv[++at], nullptr, 10));
    } else if (std::strcmp(argv[at], "--fail-after") == 0 && at + 2 < argc) {
      fail_after_at = static_cast<std::uint32_t>(std::strtoul(argv[++at], nullptr, 10));
      fail_after_with = static_cast<std::uint16_t>(std::strtoul(argv[++at], nullptr, 10));
    } else if (std::strcmp(argv[at], "--replace-in-two-steps") == 0) {
      replace_in_two_steps = true;
    } else if (std::strcmp(argv[at], "--kill") == 0 && at + 1 < argc) {
      kill_at = static_cast<std::uint32_t>(std::strtoul(argv[++at], nullptr, 10));
    } else if (std::strcmp(argv[at], "--rename-fallback") == 0) {
      rename_fallback = true;
    } else if (std::strcmp(argv[at], "--no-hard-links") == 0) {
      no_hard_links = true;
    } else if (std::strcmp(argv[at], "--count-file") == 0 && at + 1 < argc) {
      // The path comes from names, which shares its index with texts. The file is created or
      // emptied here, even if a later setting is refused.
      count_descriptor = fault::OpenReportFile(arguments.names[++at]);
    } else if (std::strcmp(argv[at], "--trace-file") == 0 && at + 1 < argc) {
      trace_descriptor = fault::OpenReportFile(arguments.names[++at]);
    } else if (std::strcmp(argv[at], "--wait-limit") == 0 && at + 1 < argc) {
      wait_limit = static_cast<std::uint32_t>(std::strtoul(argv[++at], nullptr, 10));
    } else if (std::strcmp(argv[at], "--folder-lock-refused") == 0) {
      folder_lock_refused = true;
    } else if (std::strcmp(argv[at], "--lock-stale-seconds") == 0 && at + 1 < argc) {
      stale_seconds = std::strtol(argv[++at], nullptr, 10);
    } else if (std::strcmp(argv[at], "--clock") == 0 && at + 1 < argc) {
      clock_pinned = ParseClock(argv[++at], &clock);
      if (!clock_pinned) {
        // The index already stands on the value, so the message shows the rejected time.
        std::fprintf(stderr, "dropswap_fault_runner: bad clock %s\n", argv[at]);
        return 126;
      }
    } else {
      std::fprintf(stderr, "dropswap_fault_runner: unknown setting %s\n", argv[at]);
      return 126;
    }
  }
  // The loop ran off the end without meeting "--". With "--kill 3 -- a b" it stops at index 3 of
  // 6, and the program gets 3 arguments: "--", "a" and "b".
  if (at >= argc) {
    std::fprintf(stderr, "dropswap_fault_runner: missing --\n");
    return 126;
  }
  // Has to come before the calls below, because it wipes the settings and the report descriptors
  // along with the count.
  fault::Reset();
  if (fail_at != 0) fault::FailOperation(fail_at, dropswap::platform::ErrorNumber{fail_with});
  if (fail_after_at != 0)
    fault::FailAfterOperation(fail_after_at, dropswap::platform::ErrorNumber{fail_after_with});
  if (kill_at != 0) fault::KillBeforeOperation(kill_at);
  // Plain switches can be passed on unconditionally: false is what Reset left.
  fault::ReplaceInTwoSteps(replace_in_two_steps);
  fault::ForceRenameFallback(rename_fallback);
  fault::RefuseHardLinks(no_hard_links);
  if (count_descriptor >= 0) fault::ReportCountAtEnd(count_descriptor);
  if (trace_descriptor >= 0) fault::TraceOperationsTo(trace_descriptor);
  fault::ShortenWaits(wait_limit);
  if (clock_pinned) fault::PinClock(clock);
  fault::RefuseFolderLock(folder_lock_refused);
  if (stale_seconds >= 0) fault::ShortenStaleAge(static_cast<std::int32_t>(stale_seconds));
  // The program sees "--" as its own name, so its first argument is the one after it.
  dropswap::RunProgramEntry(argc - at, argv + at, arguments.names + at);
}
