// SPDX-License-Identifier: MIT
// No wait without a bound: every wait for another process (a lock holder, a FIFO's reader) is
// one loop here around a platform's "try once", given up after 10 seconds. The clock is 32-bit
// milliseconds, which wrap harmlessly and need no 64-bit division on a 16-bit machine.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/folder_lock.h"

namespace dropswap::platform {

/// What one "try once" answered: done, busy (another process holds what it wants: try again),
/// or failed with the system's error number. Busy never leaves the seam: a wait that runs out
/// gives 5, or the violation a held file answered.
struct [[nodiscard]] TryAnswer {
  enum class Kind : std::uint8_t { kDone, kBusy, kFailed };
  Kind kind = Kind::kDone;
  ErrorNumber error;  // kFailed's; a held file's violation while kBusy

  static constexpr TryAnswer Done() { return {}; }
  static constexpr TryAnswer Busy(ErrorNumber violation = kSuccess) {
    return {Kind::kBusy, violation};
  }
  /// Done on success, else failed with `error`.
  static constexpr TryAnswer Gave(ErrorNumber error) {
    return {error.Failed() ? Kind::kFailed : Kind::kDone, error};
  }
  [[nodiscard]] constexpr bool IsBusy() const { return kind == Kind::kBusy; }
};

/// The longest any call waits for another process: 10 seconds, or what the test seam chose.
std::uint32_t WaitLimitMilliseconds();

/// A moment `milliseconds` from now on the monotonic clock; one made without a length has
/// passed already.
class Deadline {
 public:
  constexpr Deadline() = default;
  explicit Deadline(std::uint32_t milliseconds)
      : start_(MonotonicMilliseconds()), length_(milliseconds) {}
  [[nodiscard]] std::uint32_t Left() const {
    const std::uint32_t gone = MonotonicMilliseconds() - start_;
    return gone >= length_ ? 0 : length_ - gone;
  }
  [[nodiscard]] bool Passed() const { return Left() == 0; }

 private:
  std::uint32_t start_ = 0;
  std::uint32_t length_ = 0;
};

/// The deadline every wait of the run shares, made when the run first waits: a wait after
/// another (the log's open, then its create) gets what is left of the one bound.
const Deadline& RunWaitDeadline();

/// Pauses for a moment that grows with each call, never past `deadline`.
class Backoff {
 public:
  void Pause(const Deadline& deadline) {
    const std::uint32_t left = deadline.Left();
    SleepMilliseconds(pause_ < left ? pause_ : left);
    if (pause_ < kLongestPause) pause_ *= 2;
  }

 private:
  static constexpr std::uint32_t kLongestPause = 32;
  std::uint32_t pause_ = 2;
};

/// What a wait waits for, as the run's notice says it.
enum class WaitSubject : std::uint8_t {
  kNothingShown,  // a wait nobody is told of
  kFolder,        // another run's lock on the node folder
  kLog,           // the log: its lock, a FIFO's room, another program that holds it open
  kFile,          // one of the drop files, which another program holds open
};

struct WaitFor {
  WaitSubject subject = WaitSubject::kNothingShown;
  const char* name = nullptr;
};

/// Told once a wait has lasted a second (`waiting` true) and again when that wait ends (false),
/// so that the program can say what it waits for: the platform layer never shows anything itself.
using WaitNotice = void (*)(WaitSubject subject, const char* name, bool waiting);

/// The notice every later wait tells; null for none.
void SetWaitNotice(WaitNotice notice);

/// The one loop of bounded_wait.cpp over a "try once" behind `attempt`: while it answers busy,
/// 5 once the wait limit has passed (the folder's lock this run holds kept fresh meanwhile); or,
/// over an open's attempt, while a file is held open, then the violation it last answered. A
/// wait that runs out is noted, and one that lasts a second is told to the notice.
using Attempt = TryAnswer (*)(void* context);
ErrorNumber WaitInLoop(WaitFor what, Attempt attempt, void* context);
using OpenAttempt = ErrorNumber (*)(void* context);
ErrorNumber WaitInLoopWhileHeldOpen(WaitFor what, OpenAttempt attempt, void* context);

/// Calls `try_once` (giving a TryAnswer) until it answers other than busy: success when done,
/// its error when it failed; 5 once the wait limit has passed with every answer busy. The
/// folder's lock this run holds is kept fresh meanwhile.
template <typename TryOnce>
ErrorNumber WaitWithinBound(WaitFor what, TryOnce try_once) {
  return WaitInLoop(
      what, [](void* context) { return (*static_cast<TryOnce*>(context))(); }, &try_once);
}

template <typename TryOnce>
ErrorNumber WaitWithinBound(TryOnce try_once) {
  return WaitWithinBound(WaitFor{}, try_once);
}

/// Calls `try_once` (giving an ErrorNumber) again while it answers a sharing or lock violation,
/// until the wait limit has passed; then gives its last answer, the violation itself when the
/// holder kept the file.
template <typename TryOnce>
ErrorNumber WaitWhileHeldOpen(WaitFor what, TryOnce try_once) {
  return WaitInLoopWhileHeldOpen(
      what, [](void* context) { return (*static_cast<TryOnce*>(context))(); }, &try_once);
}

template <typename TryOnce>
ErrorNumber WaitWhileHeldOpen(TryOnce try_once) {
  return WaitWhileHeldOpen(WaitFor{}, try_once);
}

}  // namespace dropswap::platform
