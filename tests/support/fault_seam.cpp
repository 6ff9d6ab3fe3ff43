// SPDX-License-Identifier: MIT
// The fault seam's settings and counting, the same on every platform.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/fault_points.h"
#include "support/fault_seam.h"

namespace dropswap::platform::fault {

namespace {

struct Seam {
  std::uint32_t count = 0;
  std::uint32_t fail_at = 0;  // 0: no operation is chosen
  ErrorNumber fail_with{};
  std::uint32_t fail_after_at = 0;  // 0: no operation is chosen
  ErrorNumber fail_after_with{};
  std::uint32_t kill_at = 0;
  bool replace_in_two_steps = false;
  bool rename_fallback = false;
  bool hard_links_refused = false;
  std::uint32_t wait_milliseconds = 0;
  bool folder_lock_refused = false;
  bool stale_age_shortened = false;
  std::int32_t stale_seconds = 0;
  const char* action_operation = nullptr;
  const char* action_name = nullptr;
  void (*action)() = nullptr;
  bool clock_pinned = false;
  LocalClock clock{};
  int count_descriptor = -1;
  int trace_descriptor = -1;
};

Seam seam;
std::uint32_t generation = 0;  // of the run's waits: each Reset starts them afresh

std::uint32_t CountedFromNow(std::uint32_t operation) {
  return operation == 0 ? 0 : seam.count + operation;
}

void WriteDecimal(int descriptor, std::uint32_t value) {
  char text[10];
  std::size_t at = sizeof text;
  do {
    text[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  WriteReportBytes(descriptor, text + at, sizeof text - at);
}

void WriteString(int descriptor, const char* text) {
  WriteReportBytes(descriptor, text, std::strlen(text));
}

}  // namespace

void FailOperation(std::uint32_t operation, ErrorNumber error) {
  seam.fail_at = CountedFromNow(operation);
  seam.fail_with = error;
}

void FailAfterOperation(std::uint32_t operation, ErrorNumber error) {
  seam.fail_after_at = CountedFromNow(operation);
  seam.fail_after_with = error;
}

void ReplaceInTwoSteps(bool two_steps) { seam.replace_in_two_steps = two_steps; }

void KillBeforeOperation(std::uint32_t operation) { seam.kill_at = CountedFromNow(operation); }

void ForceRenameFallback(bool forced) { seam.rename_fallback = forced; }

void RefuseHardLinks(bool refused) { seam.hard_links_refused = refused; }

void ShortenWaits(std::uint32_t milliseconds) {
  seam.wait_milliseconds = milliseconds;
  // A new limit starts the run's waits afresh.
  ++generation;
}

void RefuseFolderLock(bool refused) { seam.folder_lock_refused = refused; }

void ShortenStaleAge(std::int32_t seconds) {
  seam.stale_seconds = seconds;
  seam.stale_age_shortened = true;
}

void RunBeforeOperation(const char* operation, const char* name, void (*action)()) {
  seam.action_operation = operation;
  seam.action_name = name;
  seam.action = action;
}

void PinClock(const LocalClock& clock) {
  seam.clock = clock;
  seam.clock_pinned = true;
}

std::uint32_t OperationCount() { return seam.count; }

void Reset() {
  seam = Seam{};
  ++generation;
}

std::uint32_t Generation() { return generation; }

void ReportCountAtEnd(int descriptor) { seam.count_descriptor = descriptor; }

void TraceOperationsTo(int descriptor) { seam.trace_descriptor = descriptor; }

ErrorNumber StartOperation(const char* operation, const char* name) {
  const std::uint32_t number = ++seam.count;
  if (seam.trace_descriptor >= 0) [[unlikely]] {
    WriteDecimal(seam.trace_descriptor, number);
    WriteString(seam.trace_descriptor, " ");
    WriteString(seam.trace_descriptor, operation);
    WriteString(seam.trace_descriptor, " ");
    WriteString(seam.trace_descriptor, name != nullptr ? name : "-");
    WriteString(seam.trace_descriptor, "\n");
  }
  if (seam.action != nullptr && std::strcmp(operation, seam.action_operation) == 0 &&
      name != nullptr && std::strcmp(name, seam.action_name) == 0) [[unlikely]] {
    void (*const action)() = seam.action;
    seam.action = nullptr;
    action();
  }
  if (number == seam.kill_at) [[unlikely]]
    EndAbruptly();
  if (number == seam.fail_at) [[unlikely]]
    return seam.fail_with;
  return kSuccess;
}

ErrorNumber ReportedOutcome(ErrorNumber outcome) {
  if (seam.count == seam.fail_after_at && seam.fail_after_at != 0) [[unlikely]]
    return seam.fail_after_with;
  return outcome;
}

bool ReplaceInTwoSteps() { return seam.replace_in_two_steps; }

bool RenameFallbackForced() { return seam.rename_fallback; }

bool HardLinksRefused() { return seam.hard_links_refused; }

std::uint32_t ShortenedWaitMilliseconds() { return seam.wait_milliseconds; }

bool FolderLockRefused() { return seam.folder_lock_refused; }

bool ShortenedStaleAge(std::int32_t* seconds) {
  if (!seam.stale_age_shortened) return false;
  *seconds = seam.stale_seconds;
  return true;
}

bool PinnedClock(LocalClock* clock) {
  if (!seam.clock_pinned) return false;
  *clock = seam.clock;
  return true;
}

void WriteCountReport() {
  if (seam.count_descriptor < 0) return;
  WriteDecimal(seam.count_descriptor, seam.count);
  WriteString(seam.count_descriptor, "\n");
}

}  // namespace dropswap::platform::fault
