// SPDX-License-Identifier: MIT
// The dot-lock's shared rules over the POSIX primitives, with another run's steps slipped in
// between this run's. Each case runs in a child process: the dot-lock is the run's own state.
#include "platform/dot_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/bounded_wait.h"
#include "platform/errors.h"
#include "support/fault_seam.h"
#include "support/posix/layer_test.h"
#include "support/scratch_dir.h"

namespace dropswap::platform {

namespace {

using posix_test::InDirectory;
using posix_test::StatusOfChild;
using testing::ScratchDir;

const std::string kAnotherRunsLock = "a lock another run holds\n";

bool WriteLock(const char* name, const std::string& content) {
  const int descriptor = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (descriptor < 0) return false;
  const bool written =
      ::write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return ::close(descriptor) == 0 && written;
}

// Dates `name` `age_seconds` before now.
bool Age(const char* name, int age_seconds) {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  now.tv_sec -= age_seconds;
  const timespec times[2] = {now, now};
  return ::utimensat(AT_FDCWD, name, times, 0) == 0;
}

std::string Content(const char* name) {
  std::string content;
  if (FILE* file = std::fopen(name, "rb")) {
    for (int c; (c = std::fgetc(file)) != EOF;) content += static_cast<char>(c);
    std::fclose(file);
  }
  return content;
}

int AgeOf(const char* name) {
  struct stat status {};
  if (::stat(name, &status) != 0) return -1;
  return static_cast<int>(::time(nullptr) - status.st_mtim.tv_sec);
}

// The folder's entries other than `kept`, as a failure message would list them.
std::string OtherEntries(const ScratchDir& dir, const std::string& kept) {
  std::string others;
  for (const std::string& name : dir.List())
    if (name != kept) others += name + " ";
  return others;
}

// In a child with a clean seam, in `dir`: a failed expectation there fails the child.
void ExpectInChild(const ScratchDir& dir, void (*body)()) {
  const int status = StatusOfChild([&] {
    fault::Reset();
    InDirectory in_dir(dir.path());
    body();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Another run took the stale lock over between this run's look at it and its rename, and made
// its own: the rename takes that fresh lock, which must go back rather than be erased.
TEST(DotLockTakeOverTest, AFreshLockTheRenameTookGoesBackAndTheRunWaitsForIt) {
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock(kDotLockName, "a killed run's lock\n"));
    ASSERT_TRUE(Age(kDotLockName, 120));
  }
  ExpectInChild(dir, [] {
    fault::ShortenWaits(300);
    fault::RunBeforeOperation("RenameFile", kDotLockName, [] {
      ASSERT_EQ(::rename(kDotLockName, "WINNER.LCK"), 0);
      ASSERT_EQ(::unlink("WINNER.LCK"), 0);
      ASSERT_TRUE(WriteLock(kDotLockName, kAnotherRunsLock));
    });
    EXPECT_EQ(TakeDotLock(), kAccessDenied) << "the run took the winner's lock";
  });
  EXPECT_EQ(Content((dir / kDotLockName).c_str()), kAnotherRunsLock);
  EXPECT_EQ(OtherEntries(dir, kDotLockName), "");
}

// Of two runs taking over one stale lock, the one whose rename comes second finds it gone
// and makes its own lock only once the name is free.
TEST(DotLockTakeOverTest, TheRunWhoseRenameLosesTakesTheFreedName) {
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock(kDotLockName, "a killed run's lock\n"));
    ASSERT_TRUE(Age(kDotLockName, 120));
  }
  ExpectInChild(dir, [] {
    fault::RunBeforeOperation("RenameFile", kDotLockName,
                              [] { ASSERT_EQ(::rename(kDotLockName, "WINNER.LCK"), 0); });
    EXPECT_EQ(TakeDotLock(), kSuccess);
    EXPECT_EQ(Content("WINNER.LCK"), "a killed run's lock\n") << "the winner's to erase";
    ReleaseDotLock();
    EXPECT_FALSE(::access(kDotLockName, F_OK) == 0);
  });
}

// A run that holds the lock and waits for something else keeps its lock's time near now.
TEST(DotLockFreshnessTest, AWaitRewritesTheRunsOwnLockAndNoOtherRunsLock) {
  ScratchDir dir;
  ExpectInChild(dir, [] {
    fault::ShortenStaleAge(1);
    ASSERT_EQ(TakeDotLock(), kSuccess);
    const std::string own = Content(kDotLockName);
    ASSERT_TRUE(Age(kDotLockName, 100));
    const Deadline busy_for(700);
    EXPECT_EQ(WaitWithinBound([&] { return busy_for.Passed() ? kSuccess : kBusy; }), kSuccess);
    EXPECT_LE(AgeOf(kDotLockName), 1) << "the lock was not rewritten during the wait";
    EXPECT_EQ(Content(kDotLockName), own);

    // Another run took it over meanwhile (a clock moved): its lock keeps its content and time.
    ASSERT_EQ(::unlink(kDotLockName), 0);
    ASSERT_TRUE(WriteLock(kDotLockName, kAnotherRunsLock));
    ASSERT_TRUE(Age(kDotLockName, 100));
    const Deadline busy_again(700);
    EXPECT_EQ(WaitWithinBound([&] { return busy_again.Passed() ? kSuccess : kBusy; }), kSuccess);
    EXPECT_EQ(Content(kDotLockName), kAnotherRunsLock);
    EXPECT_GE(AgeOf(kDotLockName), 99);
    ReleaseDotLock();
    EXPECT_EQ(Content(kDotLockName), kAnotherRunsLock);
  });
}

struct UnmadeCase {
  const char* name;
  bool read_only_file_system;  // else a directory under the lock's name
  ErrorNumber error;
};

void PrintTo(const UnmadeCase& c, std::ostream* out) { *out << c.name; }

class DotLockUnmadeTest : public ::testing::TestWithParam<UnmadeCase> {};

// No lock can be made there: the create's own error at once, not the wait's 5 after the bound.
TEST_P(DotLockUnmadeTest, GivesTheCreatesErrorWithoutWaiting) {
  const UnmadeCase& c = GetParam();
  ScratchDir dir;
  const std::string folder = dir / "node";
  posix_test::SmallFileSystem file_system(folder);
  if (!file_system.mounted()) ::mkdir(folder.c_str(), 0777);
  if (c.read_only_file_system) {
    if (!file_system.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    ASSERT_EQ(::mkdir((folder + "/" + kDotLockName).c_str(), 0777), 0);
  }
  const int status = StatusOfChild([&] {
    fault::Reset();
    fault::ShortenWaits(10000);
    InDirectory in_dir(folder);
    EXPECT_EQ(TakeDotLock(), c.error);
    EXPECT_LE(fault::OperationCount(), 2u) << "the run waited for a lock that is not there";
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(EachFolder, DotLockUnmadeTest,
                         ::testing::Values(UnmadeCase{"AReadOnlyFileSystem", true, kWriteProtected},
                                           UnmadeCase{"ADirectoryUnderItsName", false,
                                                      kAccessDenied}),
                         [](const ::testing::TestParamInfo<UnmadeCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace

}  // namespace dropswap::platform
