// SPDX-License-Identifier: MIT
// The process on POSIX: standard descriptors, signals, the clocks and the way out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/clock.h"
#include "platform/linux/bounded_write.h"
#include "platform/linux/names.h"
#include "platform/primitives.h"
#include "platform/process.h"

namespace dropswap::platform {

namespace {

struct LocalTime {
  struct tm fields;
  long nanoseconds;
};

LocalTime ReadLocalTime() {
  LocalTime now{};
  struct timespec clock;
  if (::clock_gettime(CLOCK_REALTIME, &clock) != 0) return now;
  if (::localtime_r(&clock.tv_sec, &now.fields) == nullptr) return LocalTime{};
  now.nanoseconds = clock.tv_nsec;
  return now;
}

std::uint8_t Narrow(int value) { return static_cast<std::uint8_t>(value); }

}  // namespace

std::uint32_t MonotonicMilliseconds() {
  struct timespec now;
  if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  // Modulo 2^32: only differences are used.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                                    static_cast<std::uint64_t>(now.tv_nsec / 1000000));
}

void SleepMilliseconds(std::uint32_t milliseconds) {
  struct timespec pause {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000
  };
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

LocalClock native::ReadClock() {
  const LocalTime now = ReadLocalTime();
  return LocalClock{
      TimeOfDay{Narrow(now.fields.tm_hour), Narrow(now.fields.tm_min), Narrow(now.fields.tm_sec),
                Narrow(static_cast<int>(now.nanoseconds / 10000000))},
      CalendarDate{static_cast<std::uint16_t>(now.fields.tm_year + 1900),
                   Narrow(now.fields.tm_mon + 1), Narrow(now.fields.tm_mday),
                   Narrow(now.fields.tm_wday)}};
}

void WriteStandardOutput(const char* bytes, std::uint32_t count, const Deadline& deadline) {
  posix::WriteBeforeDeadline(STDOUT_FILENO, bytes, count, deadline);
}

void PrepareProcess() {
  // A drop file must never receive descriptor 1 or 2 and then take the console's output.
  // One look at the three: a closed one answers POLLNVAL.
  struct pollfd standards[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  while (::poll(standards, 3, 0) < 0 && errno == EINTR) {
  }
  for (int standard = 0; standard <= 2; ++standard) {
    if ((standards[standard].revents & POLLNVAL) == 0) continue;
    int opened = ::open("/dev/null", O_RDWR);
    // A chroot may have no /dev/null: a descriptor that reads and writes nothing holds the place.
    if (opened < 0) opened = ::open("/", O_PATH);
    if (opened >= 0 && opened != standard) {
      ::dup2(opened, standard);
      ::close(opened);
    }
  }
  // A file size limit gives an error number, never a silent death; so does a closed pipe, from
  // the first write that may meet one (posix::IgnoreBrokenPipes).
  ::signal(SIGXFSZ, SIG_IGN);
}

void native::EndProcess(std::uint8_t status) { ::_exit(status); }

}  // namespace dropswap::platform
