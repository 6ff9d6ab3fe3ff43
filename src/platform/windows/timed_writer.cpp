// SPDX-License-Identifier: MIT
#include "platform/windows/timed_writer.h"

#include <cstddef>
#include <cstring>

namespace dropswap::platform::windows {

namespace {

constexpr std::size_t kJobBytes = 4096;
constexpr std::size_t kJobUnits = kJobBytes / sizeof(wchar_t);
// Past the deadline the writer's thread still gets this long for a write that goes at once.
constexpr DWORD kAtOnceMilliseconds = 50;

// One write, copied, since a job that outlives its deadline may still read it later.
struct Job {
  HANDLE handle = nullptr;
  bool console = false;
  DWORD count = 0;  // bytes, or UTF-16 units for a console
  char bytes[kJobBytes];
  wchar_t units[kJobUnits];
};

struct Writer {
  HANDLE stream = nullptr;  // the handle of the last job
  HANDLE thread = nullptr;
  HANDLE job_ready = nullptr;
  HANDLE job_done = nullptr;
  bool stuck = false;  // a job outlived its deadline and holds the thread
  Job job;
};

// Enough for standard output and standard error each to get stuck, and one more to write on.
Writer writers[3];

// Writes from the Ctrl+C handler's thread and the run's take turns.
SRWLOCK writers_lock = SRWLOCK_INIT;

class Locked {
 public:
  Locked() { ::AcquireSRWLockExclusive(&writers_lock); }
  ~Locked() { ::ReleaseSRWLockExclusive(&writers_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void RunJob(Job& job) {
  DWORD done = 0;
  while (done < job.count) {
    DWORD written = 0;
    const BOOL ok =
        job.console
            ? ::WriteConsoleW(job.handle, job.units + done, job.count - done, &written, nullptr)
            : ::WriteFile(job.handle, job.bytes + done, job.count - done, &written, nullptr);
    if (ok == 0 || written == 0) return;
    done += written;
  }
}

DWORD WINAPI RunJobs(LPVOID parameter) {
  Writer& writer = *static_cast<Writer*>(parameter);
  while (::WaitForSingleObject(writer.job_ready, INFINITE) == WAIT_OBJECT_0) {
    RunJob(writer.job);
    ::SetEvent(writer.job_done);
  }
  return 0;
}

bool Start(Writer& writer) {
  if (writer.thread != nullptr) return true;
  if (writer.job_ready == nullptr)
    writer.job_ready = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (writer.job_done == nullptr) writer.job_done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (writer.job_ready == nullptr || writer.job_done == nullptr) return false;
  writer.thread = ::CreateThread(nullptr, 64 * 1024, RunJobs, &writer,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  return writer.thread != nullptr;
}

// A free writer for `stream`; none once a write to it got stuck, so that a stream nobody reads
// costs the run its deadline once.
Writer* WriterFor(HANDLE stream) {
  for (const Writer& writer : writers)
    if (writer.stuck && writer.stream == stream) return nullptr;
  for (Writer& writer : writers) {
    if (!writer.stuck) {
      writer.stream = stream;
      return &writer;
    }
  }
  return nullptr;
}

// The writer's job, made on its thread; false once it did not end by the deadline.
bool RunBeforeDeadline(Writer& writer, const Deadline& deadline) {
  if (!Start(writer)) {
    // A process that cannot start a thread is short of memory; the screen still goes out.
    RunJob(writer.job);
    return true;
  }
  ::SetEvent(writer.job_ready);
  const DWORD left = deadline.Left();
  if (::WaitForSingleObject(writer.job_done,
                            left > kAtOnceMilliseconds ? left : kAtOnceMilliseconds) ==
      WAIT_OBJECT_0)
    return true;
  writer.stuck = true;
  return false;
}

}  // namespace

namespace {

// Hands `count` elements to the handle's writer in pieces its job holds, each within the
// deadline; a writer stuck once takes no more.
template <typename Element, std::size_t kCapacity>
void WriteInPieces(HANDLE handle, const Element* data, std::size_t count, bool console,
                   Element (Job::*buffer)[kCapacity], const Deadline& deadline) {
  if (handle == nullptr || count == 0) return;
  const Locked locked;
  Writer* const writer = WriterFor(handle);
  if (writer == nullptr) return;
  while (count > 0 && !writer->stuck) {
    const std::size_t piece = count < kCapacity ? count : kCapacity;
    writer->job.handle = handle;
    writer->job.console = console;
    writer->job.count = static_cast<DWORD>(piece);
    std::memcpy(writer->job.*buffer, data, piece * sizeof(Element));
    if (!RunBeforeDeadline(*writer, deadline)) return;
    data += piece;
    count -= piece;
  }
}

}  // namespace

void WriteFileBeforeDeadline(HANDLE handle, const char* bytes, std::size_t count,
                             const Deadline& deadline) {
  WriteInPieces(handle, bytes, count, false, &Job::bytes, deadline);
}

void WriteConsoleBeforeDeadline(HANDLE handle, const wchar_t* units, std::size_t count,
                                const Deadline& deadline) {
  WriteInPieces(handle, units, count, true, &Job::units, deadline);
}

}  // namespace dropswap::platform::windows
