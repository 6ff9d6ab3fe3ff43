// SPDX-License-Identifier: MIT
// A node folder that cannot be locked is still one run at a time: where the folder's mode lets
// some class write it but not read it (0733), every run takes the dot-lock EXITINFO.LCK
// instead, waits for a live one within the bound, takes over a stale one and erases only its
// own. The runs go as the BBS's own user, who cannot open the folder, and as root, who can.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/linux/node_folder.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"
#include "support/small_file_system.h"

namespace dropswap::testing {
namespace {

constexpr int kBbsUser = 4321;  // owns the drop files; not root
constexpr int kRoot = 0;
constexpr mode_t kWritableNotReadable = 0733;
constexpr char kDotLock[] = "EXITINFO.LCK";
const std::string kAnotherRunsLock = "a lock another run holds\n";

// The node folder as the BBS's user gets it: writable and searchable, but not readable.
class UnreadableFolder {
 public:
  explicit UnreadableFolder(char mode) {
    WriteModeInput(dir_.path(), mode);
    for (const std::string& name : dir_.List())
      EXPECT_EQ(::chown((dir_ / name).c_str(), kBbsUser, kBbsUser), 0);
    EXPECT_EQ(::chmod(dir_.path().c_str(), kWritableNotReadable), 0);
  }

  const ScratchDir& dir() const { return dir_; }

  /// A dot-lock of another run whose time is `age_seconds` before now (after, when negative).
  void HoldDotLock(int age_seconds) const {
    const std::string lock = dir_ / kDotLock;
    ASSERT_TRUE(WriteFile(lock, Bytes(kAnotherRunsLock.begin(), kAnotherRunsLock.end())));
    ASSERT_EQ(::chown(lock.c_str(), kBbsUser, kBbsUser), 0);
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= age_seconds;
    const timespec times[2] = {now, now};
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

 private:
  ScratchDir dir_;
};

bool IsRoot() { return ::geteuid() == 0; }

#define REQUIRE_ROOT() \
  if (!IsRoot()) GTEST_SKIP() << "running as another user needs root"

// The shipped program, or with `settings` the fault runner, as `user`.
RunResult RunAs(const std::string& folder, int user, const std::vector<std::string>& arguments,
                const std::vector<std::string>& settings = {}) {
  RunOptions options;
  options.directory = folder;
  options.user_id = user;
  options.group_id = user;
  options.arguments = arguments;
  options.timeout_seconds = 60;
  if (!settings.empty()) {
    options.program = DROPSWAP_FAULT_RUNNER;
    options.arguments = settings;
    options.arguments.push_back("--");
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  }
  return RunProgram(options);
}

FolderContents WithAnotherRunsLock(FolderContents contents) {
  contents[kDotLock] = kAnotherRunsLock;
  return contents;
}

struct PairCase {
  const char* name;
  char mode;
  int users[2];
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class UnlockableFolderPairTest : public ::testing::TestWithParam<PairCase> {};

// Unlocked, the second run erased the first one's temporary file mid-write, then its "stale"
// EXITINFO.N$$: the copy the first had just made.
TEST_P(UnlockableFolderPairTest, TwoRunsAtOnceConvertOnceAndLoseNothing) {
  REQUIRE_ROOT();
  const PairCase& c = GetParam();
  constexpr int kPairs = 150;
  const int second_status = c.mode == 'O' ? 7 : 4;
  for (int pair = 0; pair < kPairs; ++pair) {
    UnreadableFolder folder(c.mode);
    RunResult results[2];
    std::barrier start(2);
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
      runs[i] = std::thread([&, i] {
        start.arrive_and_wait();
        results[i] = RunAs(folder.dir().path(), c.users[i], {std::string(1, c.mode)});
      });
    for (std::thread& run : runs) run.join();
    SCOPED_TRACE("pair " + std::to_string(pair));
    EXPECT_EQ(std::min(results[0].exit_status, results[1].exit_status), 0);
    EXPECT_EQ(std::max(results[0].exit_status, results[1].exit_status), second_status);
    EXPECT_EQ(results[0].standard_output + results[1].standard_output, "");
    EXPECT_EQ(Contents(folder.dir()), c.mode == 'O' ? ConvertedO() : ConvertedN());
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachMode, UnlockableFolderPairTest,
    ::testing::Values(PairCase{"ModeOAsTheBbsUser", 'O', {kBbsUser, kBbsUser}},
                      PairCase{"ModeNAsTheBbsUser", 'N', {kBbsUser, kBbsUser}},
                      // Root can read the folder, yet must take the same dot-lock.
                      PairCase{"ModeOAsRootAndTheBbsUser", 'O', {kRoot, kBbsUser}}),
    CaseName<PairCase>);

struct LockAgeCase {
  const char* name;
  int user;
  int age_seconds;  // before now; negative: after now
};

void PrintTo(const LockAgeCase& c, std::ostream* out) { *out << c.name; }

class HeldDotLockTest : public ::testing::TestWithParam<LockAgeCase> {};

TEST_P(HeldDotLockTest, IsWaitedForWithinTheBoundThenTheRunStopsWith5AndChangesNothing) {
  REQUIRE_ROOT();
  const LockAgeCase& c = GetParam();
  for (const char mode : {'O', 'N'}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    UnreadableFolder folder(mode);
    folder.HoldDotLock(c.age_seconds);
    const FolderContents before = Contents(folder.dir());
    const RunResult result =
        RunAs(folder.dir().path(), c.user, {std::string(1, mode)}, {"--wait-limit", "300"});
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(result.standard_output.rfind(StopLineStart(5), 0), 0u) << result.standard_output;
    EXPECT_EQ(result.standard_error, kBanner + "\n" + HeldFolderCause("0.3"));
    EXPECT_EQ(Contents(folder.dir()), before);
  }
}

// A live lock is refreshed while its run waits, so one within a minute of now is live.
INSTANTIATE_TEST_SUITE_P(EachAge, HeldDotLockTest,
                         ::testing::Values(LockAgeCase{"JustMadeAsTheBbsUser", kBbsUser, 0},
                                           LockAgeCase{"JustMadeAsRoot", kRoot, 0},
                                           LockAgeCase{"FiftySecondsOld", kBbsUser, 50},
                                           LockAgeCase{"FiftySecondsAhead", kBbsUser, -50}),
                         CaseName<LockAgeCase>);

class StaleDotLockTest : public ::testing::TestWithParam<LockAgeCase> {};

// A killed run blocks its node for a minute at most.
TEST_P(StaleDotLockTest, IsTakenOverAndTheRunConverts) {
  REQUIRE_ROOT();
  const LockAgeCase& c = GetParam();
  for (const char mode : {'O', 'N'}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    UnreadableFolder folder(mode);
    folder.HoldDotLock(c.age_seconds);
    const RunResult result = RunAs(folder.dir().path(), c.user, {std::string(1, mode)});
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    EXPECT_EQ(Contents(folder.dir()), mode == 'O' ? ConvertedO() : ConvertedN());
  }
}

INSTANTIATE_TEST_SUITE_P(EachAge, StaleDotLockTest,
                         ::testing::Values(LockAgeCase{"TwoMinutesOld", kBbsUser, 120},
                                           LockAgeCase{"TwoMinutesAhead", kBbsUser, -120},
                                           LockAgeCase{"ADayOldAsRoot", kRoot, 86400}),
                         CaseName<LockAgeCase>);

// "--lock-stale-seconds N" shortens the minute, so that the sweeps' next run after a kill need
// not wait for it.
TEST(StaleDotLockTest, TheSeamShortensTheStaleAge) {
  REQUIRE_ROOT();
  UnreadableFolder stale('O');
  stale.HoldDotLock(5);
  const RunResult taken = RunAs(stale.dir().path(), kBbsUser, {"O"}, {"--lock-stale-seconds", "2"});
  EXPECT_EQ(taken.exit_status, 0) << taken.standard_error;
  EXPECT_EQ(Contents(stale.dir()), ConvertedO());

  UnreadableFolder live('O');
  live.HoldDotLock(0);
  const FolderContents before = Contents(live.dir());
  const RunResult waited = RunAs(live.dir().path(), kBbsUser, {"O"},
                                 {"--lock-stale-seconds", "2", "--wait-limit", "300"});
  EXPECT_EQ(waited.exit_status, 5) << waited.standard_error;
  EXPECT_EQ(Contents(live.dir()), before);
}

// NFS without a lock manager refuses flock (ENOLCK): "--folder-lock-refused" makes the
// folder's lock answer so, and the runs take the dot-lock instead.
TEST(FolderLockRefusedTest, TwoRunsAtOnceConvertOnceAndLoseNothing) {
  constexpr int kPairs = 150;
  for (int pair = 0; pair < kPairs; ++pair) {
    ScratchDir dir;
    WriteModeInput(dir.path(), 'O');
    RunResult results[2];
    std::barrier start(2);
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
      runs[i] = std::thread([&, i] {
        start.arrive_and_wait();
        results[i] = RunFaultRunner(dir.path(), {"--folder-lock-refused"}, {"O"});
      });
    for (std::thread& run : runs) run.join();
    SCOPED_TRACE("pair " + std::to_string(pair));
    EXPECT_EQ(std::min(results[0].exit_status, results[1].exit_status), 0)
        << results[0].standard_error;
    EXPECT_EQ(std::max(results[0].exit_status, results[1].exit_status), 7);
    EXPECT_EQ(Contents(dir), ConvertedO());
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(FolderLockRefusedTest, AHeldDotLockIsWaitedForThenTheRunStopsWith5) {
  ScratchDir dir;
  WriteModeInput(dir.path(), 'O');
  ASSERT_TRUE(WriteFile(dir / kDotLock, Bytes(kAnotherRunsLock.begin(), kAnotherRunsLock.end())));
  const FolderContents before = Contents(dir);
  const RunResult result =
      RunFaultRunner(dir.path(), {"--folder-lock-refused", "--wait-limit", "300"}, {"O"});
  EXPECT_EQ(result.exit_status, 5) << result.standard_error;
  EXPECT_EQ(Contents(dir), before);
}

// No lock can be made on a read-only file system, so no run could convert there either: the
// create's own error (150), at once and before anything changes, not the wait's 5.
TEST(FolderLockRefusedTest, WhereTheLockCannotBeMadeTheRunStopsWithTheCreatesError) {
  SmallFileSystem file_system;
  if (!file_system.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string folder = file_system.root().path();
  WriteModeInput(folder, 'O');
  ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const FolderContents before = Contents(file_system.root());
  const RunResult result =
      RunFaultRunner(folder, {"--folder-lock-refused", "--wait-limit", "60000"}, {"O"});
  EXPECT_EQ(result.exit_status, 150) << result.standard_error;
  EXPECT_EQ(result.standard_output.rfind(StopLineStart(150), 0), 0u) << result.standard_output;
  EXPECT_EQ(result.standard_error,
            kBanner + "\n" + CauseLine("EXITINFO.LCK", "the disk is write-protected"));
  EXPECT_EQ(Contents(file_system.root()), before);
}

// A folder the BBS's user may not write (root's, 0755): no lock can be made there, and the line
// below the banner says so rather than a bare "Runtime error".
TEST(UnwritableFolderTest, TheRunStopsWith5NamingTheLockThatCannotBeMade) {
  REQUIRE_ROOT();
  ScratchDir dir;
  WriteModeInput(dir.path(), 'O');
  for (const std::string& name : dir.List())
    ASSERT_EQ(::chown((dir / name).c_str(), kBbsUser, kBbsUser), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const FolderContents before = Contents(dir);
  const RunResult result = RunAs(dir.path(), kBbsUser, {"O"});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0004:0010.\r\n");
  EXPECT_EQ(result.standard_error,
            kBanner + "\n" + CauseLine("EXITINFO.LCK", "access denied (it cannot be made there)"));
  EXPECT_EQ(Contents(dir), before);
}

// A folder whose mode bits read 0775 through an ACL entry that lets the BBS's user write and
// search it but not read it (0755 with u:BBS:wx): root can open it, the BBS's user cannot. Both
// must take the one lock all the same.
class AclFolder {
 public:
  explicit AclFolder(char mode) {
    WriteModeInput(dir_.path(), mode);
    for (const std::string& name : dir_.List())
      EXPECT_EQ(::chown((dir_ / name).c_str(), kBbsUser, kBbsUser), 0);
    // The POSIX ACL as the kernel stores it: version 2, then tag, permissions and id each.
    struct Entry {
      std::uint16_t tag, permissions;
      std::uint32_t id;
    };
    constexpr std::uint32_t kVersion = 2, kNoId = 0xFFFFFFFF;
    const Entry entries[] = {{0x01, 7, kNoId},
                             {0x02, 3, kBbsUser},
                             {0x04, 5, kNoId},
                             {0x10, 7, kNoId},
                             {0x20, 5, kNoId}};
    std::string acl(reinterpret_cast<const char*>(&kVersion), sizeof kVersion);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    applied_ =
        ::setxattr(dir_.path().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  }
  const ScratchDir& dir() const { return dir_; }
  bool applied() const { return applied_; }

 private:
  ScratchDir dir_;
  bool applied_ = false;
};

// Root opened the folder and locked it while the BBS's user, refused the open, took a file:
// nothing kept them apart, and RA's record was lost.
TEST(AclFolderTest, RootAndTheBbsUserAtOnceConvertOnceAndLoseNothing) {
  REQUIRE_ROOT();
  for (const char mode : {'O', 'N'}) {
    const int second_status = mode == 'O' ? 7 : 4;
    for (int pair = 0; pair < 100; ++pair) {
      AclFolder folder(mode);
      if (!folder.applied()) GTEST_SKIP() << "no POSIX ACLs on this file system";
      struct stat status {};
      ASSERT_EQ(::stat(folder.dir().path().c_str(), &status), 0);
      ASSERT_EQ(status.st_mode & 0777, 0775u) << "the ACL's mask shows as the group's bits";
      RunResult results[2];
      std::barrier start(2);
      std::thread runs[2];
      for (int i = 0; i < 2; ++i)
        runs[i] = std::thread([&, i] {
          start.arrive_and_wait();
          results[i] =
              RunAs(folder.dir().path(), i == 0 ? kRoot : kBbsUser, {std::string(1, mode)});
        });
      for (std::thread& run : runs) run.join();
      SCOPED_TRACE(std::string("mode ") + mode + ", pair " + std::to_string(pair));
      EXPECT_EQ(std::min(results[0].exit_status, results[1].exit_status), 0)
          << results[0].standard_output << results[1].standard_output;
      EXPECT_EQ(std::max(results[0].exit_status, results[1].exit_status), second_status);
      EXPECT_EQ(Contents(folder.dir()), mode == 'O' ? ConvertedO() : ConvertedN());
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// One run's kernel refuses the lock (ENOLCK, a client without a lock manager), the other's
// grants it: the file made exclusively still keeps them apart.
TEST(FolderLockRefusedTest, ARunWithoutTheKernelsLockAndOneWithItConvertOnce) {
  for (const char mode : {'O', 'N'}) {
    const int second_status = mode == 'O' ? 7 : 4;
    for (int pair = 0; pair < 100; ++pair) {
      ScratchDir dir;
      WriteModeInput(dir.path(), mode);
      RunResult results[2];
      std::barrier start(2);
      std::thread runs[2];
      for (int i = 0; i < 2; ++i)
        runs[i] = std::thread([&, i] {
          start.arrive_and_wait();
          results[i] = RunFaultRunner(dir.path(),
                                      i == 0 ? std::vector<std::string>{"--folder-lock-refused"}
                                             : std::vector<std::string>{},
                                      {std::string(1, mode)});
        });
      for (std::thread& run : runs) run.join();
      SCOPED_TRACE(std::string("mode ") + mode + ", pair " + std::to_string(pair));
      EXPECT_EQ(std::min(results[0].exit_status, results[1].exit_status), 0)
          << results[0].standard_output << results[1].standard_output;
      EXPECT_EQ(std::max(results[0].exit_status, results[1].exit_status), second_status);
      EXPECT_EQ(Contents(dir), mode == 'O' ? ConvertedO() : ConvertedN());
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Held by the test, so that a run waits for it while it holds the folder.
class HeldLog {
 public:
  explicit HeldLog(const std::string& path)
      : descriptor_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    locked_ = descriptor_ >= 0 && ::fchown(descriptor_, kBbsUser, kBbsUser) == 0 &&
              ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLog() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  HeldLog(const HeldLog&) = delete;
  HeldLog& operator=(const HeldLog&) = delete;

  bool locked() const { return locked_; }
  void Release() const { ::flock(descriptor_, LOCK_UN); }

 private:
  int descriptor_;
  bool locked_ = false;
};

// A run that took over this run's lock as stale (a holder paused past the stale age) now holds
// the folder: this run changes nothing more, and its end must not free the other's lock.
TEST(DotLockTest, ARunWhoseLockWasTakenOverChangesNothingMoreAndErasesNothing) {
  REQUIRE_ROOT();
  UnreadableFolder folder('O');
  ScratchDir logs;
  HeldLog log(logs / "ra.log");
  ASSERT_TRUE(log.locked());
  RunResult result;
  std::thread run([&] { result = RunAs(folder.dir().path(), kBbsUser, {"O", logs / "ra.log"}); });
  // The run waits for the log while it holds the folder; a loaded machine may be slow to start.
  bool locked = false;
  for (int wait = 0; wait < 1000 && !locked; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    locked = folder.dir().Exists(kDotLock);
  }
  EXPECT_TRUE(locked) << "the run made no " << kDotLock << " while it held the folder";
  if (locked) {
    const std::string replacement = folder.dir() / "another run's lock";
    ASSERT_TRUE(WriteFile(replacement, Bytes(kAnotherRunsLock.begin(), kAnotherRunsLock.end())));
    ASSERT_EQ(::rename(replacement.c_str(), (folder.dir() / kDotLock).c_str()), 0);
  }
  log.Release();
  run.join();
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0001:006C.\r\n");
  EXPECT_EQ(Contents(folder.dir()), WithAnotherRunsLock(Contents(UnreadableFolder('O').dir())));
}

}  // namespace
}  // namespace dropswap::testing
