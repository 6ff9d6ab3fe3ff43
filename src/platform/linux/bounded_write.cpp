// SPDX-License-Identifier: MIT
#include "platform/linux/bounded_write.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace dropswap::platform::posix {

namespace {

// A pipe that polls writable takes PIPE_BUF bytes whole; a terminal may still hold a piece.
constexpr std::size_t kPieceLength = PIPE_BUF;
// Rings again after the first, so that a signal that came just before the write is not lost.
constexpr std::uint32_t kAlarmRepeatMilliseconds = 10;

extern "C" void IgnoreAlarm(int /*signal*/) {}

// Without SA_RESTART, so that the alarm breaks a write that blocks.
bool AlarmBreaksWrites() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = IgnoreAlarm;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGALRM, &action, nullptr) == 0;
  }();
  return installed;
}

struct timeval Interval(std::uint32_t milliseconds) {
  struct timeval interval {};
  interval.tv_sec = static_cast<time_t>(milliseconds / 1000);
  interval.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
  return interval;
}

// The write of one piece, broken by an interval timer at the deadline.
ssize_t WritePiece(int descriptor, const char* bytes, std::size_t count, std::uint32_t left) {
  struct itimerval alarm {};
  alarm.it_value = Interval(left > 0 ? left : 1);
  alarm.it_interval = Interval(kAlarmRepeatMilliseconds);
  const bool armed = AlarmBreaksWrites() && ::setitimer(ITIMER_REAL, &alarm, nullptr) == 0;
  const ssize_t written = ::write(descriptor, bytes, count);
  const int error = errno;
  if (armed) {
    const struct itimerval off {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
  }
  errno = error;
  return written;
}

// How a write to a descriptor may wait: never (a regular file, a memory device such as
// /dev/null), only for room (a pipe, which takes a piece of PIPE_BUF bytes whole once it
// polls writable), or for anything (a terminal, any other device, a socket).
enum class Waits : std::uint8_t { kNever, kForRoom, kForAnything };

struct Kind {
  Waits waits = Waits::kForAnything;
  bool may_be_terminal = true;
  bool may_break = true;  // a pipe, a FIFO or a socket, which raise SIGPIPE once unread
};

// The character devices of major 1: /dev/null, /dev/zero, /dev/full and their kin.
constexpr unsigned kMemoryDevices = 1;

Kind KindFromStatus(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return {Waits::kNever, false, false};
  if (S_ISFIFO(status.st_mode)) return {Waits::kForRoom, false, true};
  if (S_ISCHR(status.st_mode) && major(status.st_rdev) == kMemoryDevices)
    return {Waits::kNever, false, false};
  return {Waits::kForAnything, S_ISCHR(status.st_mode), S_ISSOCK(status.st_mode)};
}

// Learnt once for each standard descriptor, from one fstat.
Kind KindOf(int descriptor) {
  constexpr int kRemembered = 3;
  static Kind kinds[kRemembered];
  static bool known[kRemembered] = {};
  const bool standard = descriptor >= 0 && descriptor < kRemembered;
  if (standard && known[descriptor]) return kinds[descriptor];
  struct stat status;
  const Kind kind = ::fstat(descriptor, &status) == 0 ? KindFromStatus(status) : Kind{};
  if (standard) {
    kinds[descriptor] = kind;
    known[descriptor] = true;
  }
  return kind;
}

}  // namespace

void IgnoreBrokenPipes() {
  static const bool ignored = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  static_cast<void>(ignored);
}

void WriteBeforeDeadline(int descriptor, const char* bytes, std::size_t count,
                         const Deadline& deadline) {
  const Kind kind = KindOf(descriptor);
  if (kind.may_break && count > 0) IgnoreBrokenPipes();
  const Waits waits = kind.waits;
  // Past the deadline, what goes out at once still goes.
  while (count > 0) {
    const std::uint32_t left = deadline.Left();
    if (waits != Waits::kNever) {
      struct pollfd room {};
      room.fd = descriptor;
      room.events = POLLOUT;
      const int ready = ::poll(&room, 1, left > INT_MAX ? INT_MAX : static_cast<int>(left));
      if (ready < 0 && errno == EINTR && left > 0) continue;
      if (ready <= 0 || (room.revents & POLLNVAL) != 0) return;
    }
    const std::size_t piece = count < kPieceLength ? count : kPieceLength;
    const ssize_t written = waits == Waits::kForAnything
                                ? WritePiece(descriptor, bytes, piece, left)
                                : ::write(descriptor, bytes, piece);
    if (written < 0 && (errno == EINTR || errno == EAGAIN) && left > 0) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

bool MayBeTerminal(int descriptor) { return KindOf(descriptor).may_be_terminal; }

}  // namespace dropswap::platform::posix
