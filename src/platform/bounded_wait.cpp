// SPDX-License-Identifier: MIT
#include "platform/bounded_wait.h"

#include "platform/failure_notes.h"
#include "platform/fault_points.h"

namespace dropswap::platform {

namespace {

constexpr std::uint32_t kWaitLimitMilliseconds = 10000;

struct RunWait {
  bool started = false;
  std::uint32_t seam_generation = 0;
  Deadline deadline;
};

RunWait run_wait;

WaitNotice wait_notice = nullptr;

// Tells the notice of one wait once it has lasted a second, and again at its end.
class WaitTeller {
 public:
  explicit WaitTeller(WaitFor what) : what_(what) {}
  ~WaitTeller() {
    if (told_ && wait_notice != nullptr) wait_notice(what_.subject, what_.name, false);
  }
  WaitTeller(const WaitTeller&) = delete;
  WaitTeller& operator=(const WaitTeller&) = delete;

  void Held() {
    constexpr std::uint32_t kQuietMilliseconds = 1000;
    if (told_ || what_.subject == WaitSubject::kNothingShown || wait_notice == nullptr) return;
    if (!started_) {
      started_ = true;
      since_ = MonotonicMilliseconds();
      return;
    }
    if (MonotonicMilliseconds() - since_ < kQuietMilliseconds) return;
    told_ = true;
    wait_notice(what_.subject, what_.name, true);
  }

 private:
  WaitFor what_;
  bool started_ = false;
  bool told_ = false;
  std::uint32_t since_ = 0;
};

}  // namespace

void SetWaitNotice(WaitNotice notice) { wait_notice = notice; }

namespace {

enum class WaitWhile : std::uint8_t { kAnswerIsBusy, kHeldOpen };

ErrorNumber Loop(WaitWhile kind, WaitFor what, Attempt attempt, void* context) {
  Backoff backoff;
  WaitTeller teller(what);
  for (;;) {
    const TryAnswer answer = attempt(context);
    if (!answer.IsBusy()) return answer.error;
    const Deadline& deadline = RunWaitDeadline();
    if (deadline.Passed()) {
      const ErrorNumber given = kind == WaitWhile::kAnswerIsBusy ? kAccessDenied : answer.error;
      NoteWaitRanOut(given);
      return given;
    }
    if (kind == WaitWhile::kAnswerIsBusy) KeepFolderLockFresh();
    teller.Held();
    backoff.Pause(deadline);
  }
}

// An open's attempt, whose sharing or lock violation is a held file's: busy.
struct OpenTry {
  OpenAttempt attempt;
  void* context;
};

TryAnswer TryOpen(void* context) {
  const auto* open = static_cast<const OpenTry*>(context);
  const ErrorNumber error = open->attempt(open->context);
  return error == kSharingViolation || error == kLockViolation ? TryAnswer::Busy(error)
                                                               : TryAnswer::Gave(error);
}

}  // namespace

ErrorNumber WaitInLoop(WaitFor what, Attempt attempt, void* context) {
  return Loop(WaitWhile::kAnswerIsBusy, what, attempt, context);
}

ErrorNumber WaitInLoopWhileHeldOpen(WaitFor what, OpenAttempt attempt, void* context) {
  OpenTry open{attempt, context};
  return Loop(WaitWhile::kHeldOpen, what, TryOpen, &open);
}

const Deadline& RunWaitDeadline() {
  // A test that starts the seam afresh starts the run's waits afresh too.
  if (!run_wait.started || run_wait.seam_generation != fault::Generation()) {
    run_wait.started = true;
    run_wait.seam_generation = fault::Generation();
    run_wait.deadline = Deadline(WaitLimitMilliseconds());
  }
  return run_wait.deadline;
}

std::uint32_t WaitLimitMilliseconds() {
  const std::uint32_t shortened = fault::ShortenedWaitMilliseconds();
  return shortened != 0 ? shortened : kWaitLimitMilliseconds;
}

}  // namespace dropswap::platform
