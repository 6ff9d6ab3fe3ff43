// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/node_folder.h"
#include "platform/process.h"
#include "platform/record_files.h"
#include "platform/text_files.h"
#include "support/fault_seam.h"
#include "support/linux/layer_test.h"
#include "support/scratch_dir.h"

namespace dropswap::platform {

namespace {

using posix_test::Close;
using posix_test::PosixFiles;
using posix_test::SmallFileSystem;
using posix_test::StatusOfChild;
using posix_test::Text;

// ---------------------------------------------------------------------------------------------
// Disk files and devices.

struct AppendCase {
  const char* label;
  std::string before;
  std::string after;
};

std::vector<AppendCase> AppendCases() {
  const std::string line(100, 'a');
  const std::string mark(1, '\x1A');
  return {
      {"no mark", line + line + line, line + line + line},
      {"empty file", "", ""},
      {"the first of two marks in the window", line + line + "x" + mark + "y" + mark + "z",
       line + line + "x"},
      {"a mark before the window stays", line + mark + line + line, line + mark + line + line},
      {"an earlier mark stays, the later one cuts", line + mark + line + mark + line,
       line + mark + line},
      {"the first byte of the window", line + mark + std::string(127, 'b'), line},
      {"a short file", "ab" + mark + "cd" + mark, "ab"},
      {"a mark alone", mark, ""},
  };
}

TEST_F(PosixFiles, AppendCutsAtTheFirstEndOfFileMarkInTheLastHundredTwentyEightBytes) {
  for (const AppendCase& c : AppendCases()) {
    dir_.WriteText("DOOR.LOG", c.before);
    FileHandle handle = -1;
    ASSERT_EQ(AppendTextFile("door.log", &handle), kSuccess) << c.label;
    EXPECT_EQ(WriteTextFile(handle, "NEW\r\n", 5), kSuccess) << c.label;
    Close(handle);
    EXPECT_EQ(dir_.Read("DOOR.LOG"), Text(c.after + "NEW\r\n")) << c.label;
  }
}

TEST_F(PosixFiles, AppendToACharacterDeviceSearchesNothing) {
  FileHandle handle = -1;
  ASSERT_EQ(AppendTextFile("/dev/null", &handle), kSuccess);
  EXPECT_EQ(WriteTextFile(handle, "NEW\r\n", 5), kSuccess);
  Close(handle);
  ASSERT_EQ(CreateTextFile("/dev/null", &handle), kSuccess);
  EXPECT_EQ(WriteTextFile(handle, "NEW\r\n", 5), kSuccess);
  Close(handle);
}

TEST_F(PosixFiles, TextFilesOnACharacterDeviceBlockAsUsual) {
  ASSERT_EQ(::symlink("/dev/null", "DEVICE"), 0);
  using Opener = ErrorNumber (*)(const char*, FileHandle*);
  for (const Opener opener :
       {Opener{&OpenTextFileForReading}, Opener{&CreateTextFile}, Opener{&AppendTextFile}}) {
    FileHandle handle = -1;
    ASSERT_EQ(opener("device", &handle), kSuccess);
    const int flags = ::fcntl(static_cast<int>(handle), F_GETFL);
    EXPECT_GE(flags, 0);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "a terminal written without blocking loses output";
    Close(handle);
  }
}

TEST_F(PosixFiles, CreateTextFileNeverEmptiesAnExistingFile) {
  dir_.WriteText("door.log", "earlier event\r\n");
  FileHandle handle = -1;
  ASSERT_EQ(CreateTextFile("DOOR.LOG", &handle), kSuccess);
  EXPECT_EQ(WriteTextFile(handle, "later event\r\n", 13), kSuccess);
  Close(handle);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"door.log"});
  EXPECT_EQ(dir_.Read("door.log"), Text("earlier event\r\nlater event\r\n"));
}

TEST_F(PosixFiles, TextFilesAreHeldUnderTheExclusiveLockUntilClosed) {
  dir_.WriteText("DOOR.LOG", "event\r\n");
  const int other = ::open("DOOR.LOG", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  using Opener = ErrorNumber (*)(const char*, FileHandle*);
  for (const Opener opener : {Opener{&CreateTextFile}, Opener{&AppendTextFile}}) {
    FileHandle handle = -1;
    ASSERT_EQ(opener("DOOR.LOG", &handle), kSuccess);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    Close(handle);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(::flock(other, LOCK_UN), 0);
  }
  ::close(other);
}

TEST_F(PosixFiles, ReadingProbeOpensForReadingOnly) {
  dir_.WriteText("DOOR.LOG", "event\r\n");
  FileHandle handle = -1;
  ASSERT_EQ(OpenTextFileForReading("door.log", &handle), kSuccess);
  EXPECT_LT(::write(static_cast<int>(handle), "x", 1), 0);
  Close(handle);
  EXPECT_EQ(dir_.Read("DOOR.LOG"), Text("event\r\n"));
}

// ---------------------------------------------------------------------------------------------
// Waits that never hang a node.

// The lowest free descriptor: the same before and after an operation that closed what it opened.
int LowestFreeDescriptor() {
  const int descriptor = ::dup(0);
  ::close(descriptor);
  return descriptor;
}

TEST_F(PosixFiles, HeldLockIsWaitedForBoundedThenGivesFiveAndChangesNothing) {
  dir_.WriteText("DOOR.LOG", "event\r\n\x1A");
  const int holder = ::open("DOOR.LOG", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  fault::ShortenWaits(100);
  using Opener = ErrorNumber (*)(const char*, FileHandle*);
  for (const Opener opener : {Opener{&CreateTextFile}, Opener{&AppendTextFile}}) {
    const int free_before = LowestFreeDescriptor();
    FileHandle handle = -1;
    EXPECT_EQ(opener("door.log", &handle), kAccessDenied);
    EXPECT_EQ(LowestFreeDescriptor(), free_before) << "the log was left open";
  }
  EXPECT_EQ(dir_.Read("DOOR.LOG"), Text("event\r\n\x1A")) << "not even the mark is cut";

  // A lock released during the wait lets the append go on.
  fault::ShortenWaits(10000);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::flock(holder, LOCK_UN);
  });
  FileHandle handle = -1;
  const ErrorNumber opened = AppendTextFile("door.log", &handle);
  release.join();
  ASSERT_EQ(opened, kSuccess);
  EXPECT_EQ(WriteTextFile(handle, "NEW\r\n", 5), kSuccess);
  Close(handle);
  ::close(holder);
  EXPECT_EQ(dir_.Read("DOOR.LOG"), Text("event\r\nNEW\r\n"));
}

// A run that made the log and then gave it up erases it while another waits for its lock: the
// waiting run must not append to the erased file, where its event would be lost.
TEST_F(PosixFiles, ALogErasedDuringTheWaitForItsLockIsOpenedAfresh) {
  dir_.WriteText("DOOR.LOG", "");
  const int holder = ::open("DOOR.LOG", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  std::thread give_up([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::unlink("DOOR.LOG");
    ::close(holder);
  });
  FileHandle handle = -1;
  const ErrorNumber opened = AppendTextFile("door.log", &handle);
  give_up.join();
  ASSERT_EQ(opened, kSuccess);
  EXPECT_EQ(WriteTextFile(handle, "NEW\r\n", 5), kSuccess);
  Close(handle);
  // Made afresh under the name as given.
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"door.log"});
  EXPECT_EQ(dir_.Read("door.log"), Text("NEW\r\n"));
}

// A failed run takes back what it wrote, but never bytes another program appended after them,
// and a log it made goes again once it is empty.
TEST_F(PosixFiles, AnAbandonedLogLosesOnlyThisRunsOwnEvent) {
  struct Case {
    const char* label;
    bool existed;
    std::string appended_by_another;
    std::vector<std::string> left;
    std::string text;  // of DOOR.LOG, when left
  };
  const std::vector<Case> cases = {
      {"an existing log", true, "", {"DOOR.LOG"}, "earlier\r\n"},
      {"an existing log another program appended to",
       true,
       "RA\r\n",
       {"DOOR.LOG"},
       "earlier\r\nNEW\r\nRA\r\n"},
      {"a log this run made", false, "", {}, ""},
      {"a log this run made, another program appended to",
       false,
       "RA\r\n",
       {"DOOR.LOG"},
       "NEW\r\nRA\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink("DOOR.LOG");
    if (c.existed) dir_.WriteText("DOOR.LOG", "earlier\r\n");
    FileHandle handle = -1;
    ASSERT_EQ(CreateTextFile("DOOR.LOG", &handle), kSuccess);
    ASSERT_EQ(WriteTextFile(handle, "NEW\r\n", 5), kSuccess);
    if (!c.appended_by_another.empty()) {
      const int other = ::open("DOOR.LOG", O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(other, 0);
      ASSERT_EQ(::write(other, c.appended_by_another.data(), c.appended_by_another.size()),
                static_cast<ssize_t>(c.appended_by_another.size()));
      ::close(other);
    }
    const int free_before = LowestFreeDescriptor();
    AbandonTextFile(handle, "DOOR.LOG");
    EXPECT_LT(LowestFreeDescriptor(), free_before) << "the log was left open";
    EXPECT_EQ(dir_.List(), c.left);
    if (!c.left.empty()) {
      EXPECT_EQ(dir_.Read("DOOR.LOG"), Text(c.text));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// FIFOs: a logging process reads them.

const std::string kEvent =
    "> 31-Dec 23:59:59 DROPSWAP Converting EXITINFO.BBS to OLD format.\r\n"
    "> 31-Dec 23:59:59 DROPSWAP v0.50\r\n";

ErrorNumber WriteEvent(FileHandle handle) {
  return WriteTextFile(handle, kEvent.data(), static_cast<std::uint32_t>(kEvent.size()));
}

std::string ReadAvailable(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

TEST_F(PosixFiles, FifoWithAReaderReceivesTheWholeEventAndNoSearch) {
  ASSERT_EQ(::mkfifo("LOG.FIFO", 0644), 0);
  const int reader = ::open("LOG.FIFO", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  using Opener = ErrorNumber (*)(const char*, FileHandle*);
  for (const Opener opener : {Opener{&CreateTextFile}, Opener{&AppendTextFile}}) {
    FileHandle handle = -1;
    ASSERT_EQ(opener("log.fifo", &handle), kSuccess);
    const int flags = ::fcntl(static_cast<int>(handle), F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_WRONLY) << "a writer that also reads never lacks a reader";
    EXPECT_EQ(WriteEvent(handle), kSuccess);
    Close(handle);
    EXPECT_EQ(ReadAvailable(reader), kEvent);
  }
  ::close(reader);
}

TEST_F(PosixFiles, FifoWithoutAReaderGivesFiveAtOnce) {
  ASSERT_EQ(::mkfifo("LOG.FIFO", 0644), 0);
  using Opener = ErrorNumber (*)(const char*, FileHandle*);
  for (const Opener opener :
       {Opener{&OpenTextFileForReading}, Opener{&CreateTextFile}, Opener{&AppendTextFile}}) {
    FileHandle handle = -1;
    EXPECT_EQ(opener("log.fifo", &handle), kAccessDenied);
  }
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"LOG.FIFO"});
}

TEST_F(PosixFiles, FifoWhoseReaderHasGoneGivesFive) {
  ASSERT_EQ(::mkfifo("LOG.FIFO", 0644), 0);
  const int status = StatusOfChild([] {
    PrepareProcess();  // as in the program: the FIFO's open has SIGPIPE ignored
    const int reader = ::open("LOG.FIFO", O_RDONLY | O_NONBLOCK);
    FileHandle handle = -1;
    if (reader < 0 || CreateTextFile("LOG.FIFO", &handle).Failed()) return 2;
    ::close(reader);
    return WriteEvent(handle) == kAccessDenied ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixFiles, FullFifoIsWaitedForBoundedThenGivesFive) {
  ASSERT_EQ(::mkfifo("LOG.FIFO", 0644), 0);
  const int reader = ::open("LOG.FIFO", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int filler = ::open("LOG.FIFO", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  std::size_t filled = 0;
  for (ssize_t stored; (stored = ::write(filler, block.data(), block.size())) > 0;)
    filled += static_cast<std::size_t>(stored);
  ASSERT_EQ(errno, EAGAIN);

  fault::ShortenWaits(100);
  FileHandle handle = -1;
  ASSERT_EQ(CreateTextFile("LOG.FIFO", &handle), kSuccess);
  EXPECT_EQ(WriteEvent(handle), kAccessDenied);

  // A reader that makes room during the wait lets the event through, whole.
  fault::ShortenWaits(10000);
  std::string drained;
  std::thread drain([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drained = ReadAvailable(reader);
  });
  EXPECT_EQ(WriteEvent(handle), kSuccess);
  drain.join();
  Close(handle);
  ::close(filler);
  drained += ReadAvailable(reader);
  ::close(reader);
  EXPECT_EQ(drained, std::string(filled, 'f') + kEvent);
}

// ---------------------------------------------------------------------------------------------
// An event is in the log whole or not at all.

TEST_F(PosixFiles, ShortWriteUnderAFileSizeLimitCutsTheLogBackToItsLength) {
  const std::string earlier = "> 30-Dec 10:00:00 an earlier event\r\n";
  using Opener = ErrorNumber (*)(const char*, FileHandle*);
  for (const Opener opener : {Opener{&CreateTextFile}, Opener{&AppendTextFile}}) {
    dir_.WriteText("DOOR.LOG", earlier);
    const int status = StatusOfChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      // Room for a part of the event only.
      const rlim_t limit = earlier.size() + 40;
      const struct rlimit size_limit { limit, limit };
      if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) return 2;
      FileHandle handle = -1;
      if (opener("door.log", &handle).Failed()) return 3;
      return WriteEvent(handle) == kDiskFull ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir_.Read("DOOR.LOG"), Text(earlier));
  }
}

TEST_F(PosixFiles, ShortWriteOnAFullDiskCutsTheLogBackToItsLength) {
  SmallFileSystem disk(dir_ / "FULL");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  // The last page of the log has room for a part of the event; the disk has no other page.
  const std::string earlier(4096 - 40, 'e');
  dir_.WriteText("FULL/DOOR.LOG", earlier);
  const int filler = ::open("FULL/FILLER", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  ::close(filler);
  FileHandle handle = -1;
  ASSERT_EQ(AppendTextFile("FULL/door.log", &handle), kSuccess);
  EXPECT_EQ(WriteEvent(handle), kDiskFull);
  Close(handle);
  EXPECT_EQ(dir_.Read("FULL/DOOR.LOG"), Text(earlier));
}

// ---------------------------------------------------------------------------------------------
// The log's directories in another letter case.

TEST_F(PosixFiles, LogDirectoriesAreFoundRegardlessOfCaseExactSpellingFirst) {
  ASSERT_EQ(::mkdir("ra", 0755), 0);
  ASSERT_EQ(::mkdir("ra/nodes", 0755), 0);
  // A missing log is made in the directory found, under the last component as typed.
  FileHandle handle = -1;
  ASSERT_EQ(CreateTextFile("RA/Nodes/RA.LOG", &handle), kSuccess);
  EXPECT_EQ(WriteTextFile(handle, "one\r\n", 5), kSuccess);
  Close(handle);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"ra"});
  EXPECT_EQ(dir_.Read("ra/nodes/RA.LOG"), Text("one\r\n"));

  // An existing log in another case is appended to; so is one under an absolute path.
  for (const std::string& name : {std::string("RA/NODES/ra.log"), dir_ / "Ra/nodes/Ra.Log"}) {
    ASSERT_EQ(OpenTextFileForReading(name.c_str(), &handle), kSuccess) << name;
    Close(handle);
    ASSERT_EQ(AppendTextFile(name.c_str(), &handle), kSuccess) << name;
    EXPECT_EQ(WriteTextFile(handle, "two\r\n", 5), kSuccess);
    Close(handle);
  }
  EXPECT_EQ(dir_.Read("ra/nodes/RA.LOG"), Text("one\r\ntwo\r\ntwo\r\n"));

  // The exact spelling of a directory comes first, and a missing one gives 3.
  ASSERT_EQ(::mkdir("RA", 0755), 0);
  ASSERT_EQ(CreateTextFile("RA/RA.LOG", &handle), kSuccess);
  Close(handle);
  EXPECT_TRUE(dir_.Exists("RA/RA.LOG"));
  EXPECT_FALSE(dir_.Exists("ra/RA.LOG"));
  EXPECT_EQ(CreateTextFile("RA/MISSING/RA.LOG", &handle), kPathNotFound);
}

}  // namespace

}  // namespace dropswap::platform
