/*
 * Counts file operations as they start and, at a chosen number, kills the process or returns a
 * chosen error so that the operation does not run. The settings and the running count share one
 * static Seam, which the setters fill and StartOperation reads. Trace lines and the final count go
 * straight to write(), so no buffered text is lost in a kill.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/fault_seam.h"
#include "platform/fault_seam_hooks.h"

namespace dropswap::platform::fault {

namespace {

struct Seam {
  std::uint32_t count = 0;
  std::uint32_t fail_at = 0;  // 0: no operation is chosen
  ErrorNumber fail_with{};
  std::uint32_t kill_at = 0;
  bool rename_fallback = false;
  int count_descriptor = -1;
  int trace_descriptor = -1;
};

Seam seam;

// Turns a distance into an absolute number: with 7 operations counted, 2 gives 9, which the second
// call from now reaches. 0 stays 0 and matches nothing, because the first number compared is 1.
std::uint32_t CountedFromNow(std::uint32_t operation) {
  return operation == 0 ? 0 : seam.count + operation;
}

}  // namespace

void FailOperation(std::uint32_t operation, ErrorNumber error) {
  seam.fail_at = CountedFromNow(operation);
  seam.fail_with = error;
}

void KillBeforeOperation(std::uint32_t operation) { seam.kill_at = CountedFromNow(operation); }

void ForceRenameFallback(bool forced) { seam.rename_fallback = forced; }

std::uint32_t OperationCount() { return seam.count; }

// Restarts the count at 0 and forgets both report descriptors without closing them.
void Reset() { seam = Seam{}; }

void ReportCountAtEnd(int descriptor) { seam.count_descriptor = descriptor; }

namespace {

// Test-only output: short writes and failures are not worth more than giving up.
void WriteAll(int descriptor, const char* bytes, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(descriptor, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
}

void WriteDecimal(int descriptor, std::uint32_t value) {
  char text[10];
  // Digits fill the buffer from its end: 305 puts 5, 0, 3 in slots 9, 8, 7. Ten slots hold
  // 4294967295, the largest value.
  std::size_t at = sizeof text;
  do {
    text[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  WriteAll(descriptor, text + at, sizeof text - at);
}

void WriteString(int descriptor, const char* text) {
  WriteAll(descriptor, text, std::strlen(text));
}

}  // namespace

void TraceOperationsTo(int descriptor) { seam.trace_descriptor = descriptor; }

int OpenReportFile(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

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
  // The trace line is already written, so a killed operation is the last one traced. A kill wins
  // over an error chosen for the same number.
  if (number == seam.kill_at) [[unlikely]] {
    ::kill(::getpid(), SIGKILL);
    ::_exit(128 + SIGKILL);
  }
  if (number == seam.fail_at) [[unlikely]]
    return seam.fail_with;
  return kSuccess;
}

bool RenameFallbackForced() { return seam.rename_fallback; }

void WriteCountReport() {
  if (seam.count_descriptor < 0) return;
  WriteDecimal(seam.count_descriptor, seam.count);
  WriteString(seam.count_descriptor, "\n");
}

}  // namespace dropswap::platform::fault
