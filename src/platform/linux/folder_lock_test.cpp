// SPDX-License-Identifier: MIT
// The folder lock's shared rules over the POSIX primitives, with another run's steps slipped in
// between this run's. Each case runs in a child process: the lock is the run's own state.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/bounded_wait.h"
#include "platform/errors.h"
#include "platform/node_folder.h"
#include "platform/record_files.h"
#include "support/fault_seam.h"
#include "support/linux/layer_test.h"
#include "support/scratch_dir.h"

namespace dropswap::platform {

namespace {

using posix_test::InDirectory;
using posix_test::StatusOfChild;
using testing::ScratchDir;

const std::string kAnotherRunsLock = "a lock another run holds\n";
const std::string kThirdRunsLock = "a lock a third run made\n";

// A lock as a run that holds it with the file alone writes it, and one of a run that had the
// kernel's lock.
const std::string kFileOnlyLock = "0000BEEF 00001234 F\r\n";
const std::string kKernelLock = "0000BEEF 00001234 K\r\n";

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
TEST(FolderLockTakeOverTest, AFreshLockTheRenameTookGoesBackAndTheRunWaitsForIt) {
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock(kLockFileName, kFileOnlyLock));
    ASSERT_TRUE(Age(kLockFileName, 120));
  }
  ExpectInChild(dir, [] {
    fault::RefuseFolderLock(true);
    fault::ShortenWaits(300);
    fault::RunBeforeOperation("RenameFile", kLockFileName, [] {
      ASSERT_EQ(::rename(kLockFileName, "WINNER.LCK"), 0);
      ASSERT_EQ(::unlink("WINNER.LCK"), 0);
      ASSERT_TRUE(WriteLock(kLockFileName, kAnotherRunsLock));
    });
    EXPECT_EQ(TakeFolderLock(), kAccessDenied) << "the run took the winner's lock";
  });
  EXPECT_EQ(Content((dir / kLockFileName).c_str()), kAnotherRunsLock);
  EXPECT_EQ(OtherEntries(dir, kLockFileName), "");
}

// The same moment, where the winner made its lock and a third run made one too before the
// lock this run moved could go back: the moved one goes, nothing is left under another name,
// and its holder finds its lock lost before its next change.
TEST(FolderLockTakeOverTest, AMovedLiveLockThatCannotGoBackLeavesNothingBehind) {
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock(kLockFileName, kFileOnlyLock));
    ASSERT_TRUE(Age(kLockFileName, 120));
  }
  ExpectInChild(dir, [] {
    fault::RefuseFolderLock(true);
    fault::ShortenWaits(300);
    fault::RunBeforeOperation("RenameFile", kLockFileName, [] {
      ASSERT_EQ(::unlink(kLockFileName), 0);
      ASSERT_TRUE(WriteLock(kLockFileName, kAnotherRunsLock));
      // Just before the moved lock goes back, a third run makes its own.
      static char own[13];
      std::snprintf(own, sizeof own, "%08X.LCK", static_cast<unsigned>(::getpid()));
      fault::RunBeforeOperation("RenameFile", own,
                                [] { ASSERT_TRUE(WriteLock(kLockFileName, kThirdRunsLock)); });
    });
    EXPECT_EQ(TakeFolderLock(), kAccessDenied);
  });
  EXPECT_EQ(Content((dir / kLockFileName).c_str()), kThirdRunsLock);
  EXPECT_EQ(OtherEntries(dir, kLockFileName), "");
}

// Of two runs taking over one stale lock, the one whose rename comes second finds it gone
// and makes its own lock only once the name is free.
TEST(FolderLockTakeOverTest, TheRunWhoseRenameLosesTakesTheFreedName) {
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock(kLockFileName, kFileOnlyLock));
    ASSERT_TRUE(Age(kLockFileName, 120));
  }
  ExpectInChild(dir, [] {
    fault::RefuseFolderLock(true);
    fault::RunBeforeOperation("RenameFile", kLockFileName,
                              [] { ASSERT_EQ(::rename(kLockFileName, "WINNER.LCK"), 0); });
    EXPECT_EQ(TakeFolderLock(), kSuccess);
    EXPECT_EQ(Content("WINNER.LCK"), kFileOnlyLock) << "the winner's to erase";
    ReleaseFolderLock();
    EXPECT_FALSE(::access(kLockFileName, F_OK) == 0);
  });
}

struct LeftLockCase {
  const char* name;
  const std::string* content;
  int age_seconds;
  bool kernel_lock;    // the kernel grants this run its lock
  bool taken_at_once;  // else the run waits out the bound
};

void PrintTo(const LeftLockCase& c, std::ostream* out) { *out << c.name; }

class LeftLockTest : public ::testing::TestWithParam<LeftLockCase> {};

// A lock whose holder had the kernel's lock is a killed run's once the kernel grants it: taken
// at once. One whose holder had the file alone is judged by its age, whatever this run holds:
// NFS without a lock manager on the holder's client may grant this client a lock of its own.
TEST_P(LeftLockTest, IsTakenOrWaitedForByWhatItsHolderHad) {
  static const LeftLockCase* current;
  current = &GetParam();
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock(kLockFileName, *current->content));
    ASSERT_TRUE(Age(kLockFileName, current->age_seconds));
  }
  ExpectInChild(dir, [] {
    fault::RefuseFolderLock(!current->kernel_lock);
    fault::ShortenWaits(300);
    EXPECT_EQ(TakeFolderLock(), current->taken_at_once ? kSuccess : kAccessDenied);
    if (current->taken_at_once) {
      EXPECT_NE(Content(kLockFileName), *current->content);
      EXPECT_EQ(CheckFolderLockKept(), kSuccess);
    }
    ReleaseFolderLock();
  });
  if (current->taken_at_once) {
    EXPECT_EQ(dir.List().size(), 0u) << OtherEntries(dir, "");
  } else {
    EXPECT_EQ(Content((dir / kLockFileName).c_str()), *current->content);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachHolder, LeftLockTest,
    ::testing::Values(
        LeftLockCase{"KernelHolderKilledNow", &kKernelLock, 0, true, true},
        LeftLockCase{"FileOnlyHolderLive", &kFileOnlyLock, 5, true, false},
        LeftLockCase{"FileOnlyHolderStale", &kFileOnlyLock, 120, true, true},
        LeftLockCase{"ForeignContentLive", &kAnotherRunsLock, 5, true, false},
        LeftLockCase{"KernelHolderSeenWithoutKernelLock", &kKernelLock, 5, false, false},
        LeftLockCase{"FileOnlyStaleWithoutKernelLock", &kFileOnlyLock, 120, false, true},
        LeftLockCase{"DatedInTheFuture", &kFileOnlyLock, -120, false, true}),
    [](const ::testing::TestParamInfo<LeftLockCase>& param) {
      return std::string(param.param.name);
    });

// Another process holds the kernel's lock on EXITINFO.LCK: waited for within the bound, and
// nothing of the holder's file changes.
TEST(FolderLockKernelTest, AHeldKernelLockIsWaitedForThenGives5) {
  ScratchDir dir;
  const std::string lock = dir / kLockFileName;
  ASSERT_TRUE(WriteLock(lock.c_str(), kKernelLock));
  const int held = ::open(lock.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ExpectInChild(dir, [] {
    fault::ShortenWaits(300);
    EXPECT_EQ(TakeFolderLock(), kAccessDenied);
  });
  ::close(held);
  EXPECT_EQ(Content(lock.c_str()), kKernelLock);
}

// The run whose lock was erased by its holder at its end, after this run had opened it, holds
// a lock no one else sees: it takes the name afresh.
TEST(FolderLockKernelTest, ALockErasedByItsHolderIsMadeAfresh) {
  ScratchDir dir;
  ExpectInChild(dir, [] {
    ASSERT_TRUE(WriteLock(kLockFileName, kKernelLock));
    fault::RunBeforeOperation("LockFile", kLockFileName,
                              [] { ASSERT_EQ(::unlink(kLockFileName), 0); });
    ASSERT_EQ(TakeFolderLock(), kSuccess);
    EXPECT_EQ(CheckFolderLockKept(), kSuccess) << "the lock held is not under the name";
    EXPECT_TRUE(::access(kLockFileName, F_OK) == 0);
    ReleaseFolderLock();
    EXPECT_FALSE(::access(kLockFileName, F_OK) == 0);
  });
}

struct LostCase {
  const char* name;
  bool kernel_lock;
  bool erase;  // else another run's content under the name
};

void PrintTo(const LostCase& c, std::ostream* out) { *out << c.name; }

class LostLockTest : public ::testing::TestWithParam<LostCase> {};

// A holder paused past the stale age whose lock another run took over finds it lost before its
// next change, and its end erases nothing of the other run's.
TEST_P(LostLockTest, IsFoundBeforeTheNextChange) {
  static const LostCase* current;
  current = &GetParam();
  ScratchDir dir;
  ExpectInChild(dir, [] {
    fault::RefuseFolderLock(!current->kernel_lock);
    ASSERT_EQ(TakeFolderLock(), kSuccess);
    EXPECT_EQ(CheckFolderLockKept(), kSuccess);
    ASSERT_EQ(::unlink(kLockFileName), 0);
    if (!current->erase) {
      ASSERT_TRUE(WriteLock(kLockFileName, kAnotherRunsLock));
    }
    EXPECT_EQ(CheckFolderLockKept(), kAccessDenied);
    ReleaseFolderLock();
    if (!current->erase) {
      EXPECT_EQ(Content(kLockFileName), kAnotherRunsLock);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(EachWay, LostLockTest,
                         ::testing::Values(LostCase{"KernelLockErased", true, true},
                                           LostCase{"KernelLockReplaced", true, false},
                                           LostCase{"FileOnlyErased", false, true},
                                           LostCase{"FileOnlyReplaced", false, false}),
                         [](const ::testing::TestParamInfo<LostCase>& param) {
                           return std::string(param.param.name);
                         });

// A umask that clears owner-write must not make the lock one that no run may write or erase;
// nor may the lock be more open than the folder.
TEST(FolderLockModeTest, TheLockTakesTheFoldersClassesWhateverTheUmask) {
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0775), 0);
  ExpectInChild(dir, [] {
    ::umask(0222);
    ASSERT_EQ(TakeFolderLock(), kSuccess);
    struct stat status {};
    ASSERT_EQ(::stat(kLockFileName, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    ReleaseFolderLock();
    EXPECT_FALSE(::access(kLockFileName, F_OK) == 0) << "the run's own lock stayed";
  });
}

// A read-only stale lock (restored from a backup, ATTRIB +R on DOS) is a lock all the same.
TEST(FolderLockModeTest, AReadOnlyStaleLockIsTakenOverAndNothingIsLeft) {
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock(kLockFileName, kFileOnlyLock));
    ASSERT_EQ(::chmod(kLockFileName, 0444), 0);
    ASSERT_TRUE(Age(kLockFileName, 120));
  }
  ExpectInChild(dir, [] {
    fault::RefuseFolderLock(true);
    ASSERT_EQ(TakeFolderLock(), kSuccess);
    ReleaseFolderLock();
  });
  EXPECT_EQ(dir.List().size(), 0u) << OtherEntries(dir, "");
}

// A run that holds the lock and waits for something else keeps its lock's time near now.
TEST(FolderLockFreshnessTest, AWaitRewritesTheRunsOwnLockAndNoOtherRunsLock) {
  ScratchDir dir;
  ExpectInChild(dir, [] {
    fault::RefuseFolderLock(true);
    fault::ShortenStaleAge(1);
    ASSERT_EQ(TakeFolderLock(), kSuccess);
    const std::string own = Content(kLockFileName);
    ASSERT_TRUE(Age(kLockFileName, 100));
    const Deadline busy_for(700);
    EXPECT_EQ(
        WaitWithinBound([&] { return busy_for.Passed() ? TryAnswer::Done() : TryAnswer::Busy(); }),
        kSuccess);
    EXPECT_LE(AgeOf(kLockFileName), 1) << "the lock was not rewritten during the wait";
    EXPECT_EQ(Content(kLockFileName), own);

    // Another run took it over meanwhile: its lock keeps its content and time.
    ASSERT_EQ(::unlink(kLockFileName), 0);
    ASSERT_TRUE(WriteLock(kLockFileName, kAnotherRunsLock));
    ASSERT_TRUE(Age(kLockFileName, 100));
    const Deadline busy_again(700);
    EXPECT_EQ(WaitWithinBound(
                  [&] { return busy_again.Passed() ? TryAnswer::Done() : TryAnswer::Busy(); }),
              kSuccess);
    EXPECT_EQ(Content(kLockFileName), kAnotherRunsLock);
    EXPECT_GE(AgeOf(kLockFileName), 99);
    ReleaseFolderLock();
    EXPECT_EQ(Content(kLockFileName), kAnotherRunsLock);
  });
}

struct UnmadeCase {
  const char* name;
  bool read_only_file_system;  // else a directory under the lock's name
  ErrorNumber error;
};

void PrintTo(const UnmadeCase& c, std::ostream* out) { *out << c.name; }

class FolderLockUnmadeTest : public ::testing::TestWithParam<UnmadeCase> {};

// No lock can be made there: the create's own error at once, not the wait's 5 after the bound.
TEST_P(FolderLockUnmadeTest, GivesTheCreatesErrorWithoutWaiting) {
  const UnmadeCase& c = GetParam();
  ScratchDir dir;
  const std::string folder = dir / "node";
  posix_test::SmallFileSystem file_system(folder);
  if (!file_system.mounted()) ::mkdir(folder.c_str(), 0777);
  if (c.read_only_file_system) {
    if (!file_system.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  } else {
    ASSERT_EQ(::mkdir((folder + "/" + kLockFileName).c_str(), 0777), 0);
  }
  const int status = StatusOfChild([&] {
    fault::Reset();
    fault::ShortenWaits(10000);
    InDirectory in_dir(folder);
    EXPECT_EQ(TakeFolderLock(), c.error);
    EXPECT_LE(fault::OperationCount(), 2u) << "the run waited for a lock that is not there";
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(EachFolder, FolderLockUnmadeTest,
                         ::testing::Values(UnmadeCase{"AReadOnlyFileSystem", true, kWriteProtected},
                                           UnmadeCase{"ADirectoryUnderItsName", false,
                                                      kAccessDenied}),
                         [](const ::testing::TestParamInfo<UnmadeCase>& param) {
                           return std::string(param.param.name);
                         });

// The names a run announces, its lock's among them: its first attempt makes EXITINFO.LCK before
// the one reading of the folder.
void ExpectTheRunsNames() {
  const char* const names[] = {"EXITINFO.BBS", "EXITINFO.N$$", "EXITINFO.$$$", kLockFileName};
  ExpectNames(names);
}

// A DOS program over a share may have made the lock in lower case: that file is the folder's
// lock, waited for while another holds it and taken when it is free, and no second lock under
// the exact spelling stays beside it.
TEST(FolderLockSpellingTest, ALockUnderAnotherSpellingIsTheFoldersLock) {
  static bool held;
  for (const bool holder : {true, false}) {
    SCOPED_TRACE(holder ? "held" : "free");
    held = holder;
    ScratchDir dir;
    {
      InDirectory in_dir(dir.path());
      ASSERT_TRUE(WriteLock("exitinfo.lck", kKernelLock));
    }
    ExpectInChild(dir, [] {
      ExpectTheRunsNames();
      const int other = ::open("exitinfo.lck", O_RDWR | O_CLOEXEC);
      ASSERT_GE(other, 0);
      if (held) {
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
      }
      fault::ShortenWaits(300);
      EXPECT_EQ(TakeFolderLock(), held ? kAccessDenied : kSuccess);
      EXPECT_NE(::access(kLockFileName, F_OK), 0) << "a second lock beside the folder's own";
      if (!held) {
        EXPECT_NE(Content("exitinfo.lck"), kKernelLock) << "the killed run's lock was not taken";
        ReleaseFolderLock();
        EXPECT_NE(::access("exitinfo.lck", F_OK), 0);
      }
      ::close(other);
    });
  }
}

// Under its own lock a run knows the folder from its one reading; another program that is no
// run may still change it meanwhile, and the calls that do the work tell: the link and the
// create refuse a name that came, the open of a file that went answers that it is missing.
TEST(FolderLockMemoryTest, TheCallsThatDoTheWorkAnswerForWhatTheReadingCannotKnow) {
  ScratchDir dir;
  {
    InDirectory in_dir(dir.path());
    ASSERT_TRUE(WriteLock("EXITINFO.BBS", kAnotherRunsLock));
  }
  ExpectInChild(dir, [] {
    ExpectTheRunsNames();
    ASSERT_EQ(TakeFolderLock(), kSuccess);
    ASSERT_TRUE(WriteLock("EXITINFO.N$$", kThirdRunsLock));
    EXPECT_EQ(LinkFile("EXITINFO.BBS", "EXITINFO.N$$"), kAccessDenied);
    EXPECT_EQ(Content("EXITINFO.N$$"), kThirdRunsLock) << "the link replaced a file";
    FileHandle handle = -1;
    EXPECT_EQ(CreateNewFile("EXITINFO.N$$", "EXITINFO.BBS", &handle), kAccessDenied);
    ASSERT_EQ(::unlink("EXITINFO.BBS"), 0);
    EXPECT_EQ(OpenExistingFile("EXITINFO.BBS", &handle), kFileNotFound);
    EXPECT_EQ(EraseFile("EXITINFO.BBS"), kFileNotFound);
    ReleaseFolderLock();
    EXPECT_EQ(Content("EXITINFO.N$$"), kThirdRunsLock);
  });
}

}  // namespace

}  // namespace dropswap::platform
