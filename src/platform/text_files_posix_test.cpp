/*
 * Drives the text file calls on real disk files and on /dev/null, then checks the bytes, locks or
 * descriptor flags that result. The disk tests put a file in place through the fixture's
 * directory, open it by name, and read the content back only after the handle is closed. Several
 * open a name in different letter case from the file's own, so they also depend on the lookup
 * ignoring case. Where the calls report nothing themselves, the handle is cast to a descriptor and
 * asked directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/files.h"
#include "platform/posix_test_support.h"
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

// Lines of 100 bytes place a mark on a chosen side of the 128-byte window. With marks at offsets
// 100 and 201 in 302 bytes, the window starts at 174, so only the second is found and 201 bytes
// stay. In the window's first byte case, 100 + 1 + 127 = 228 bytes start the window at 100,
// exactly on the mark.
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

// A device is neither locked nor searched, so the write's result rests on the byte count alone.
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
  // flock belongs to the open file description, so this second open conflicts with the handle
  // under test even within one process.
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
    // Given up again, or the next opener would find the file busy until its wait ran out.
    EXPECT_EQ(::flock(other, LOCK_UN), 0);
  }
  ::close(other);
}

TEST_F(PosixFiles, ReadingProbeOpensForReadingOnly) {
  dir_.WriteText("DOOR.LOG", "event\r\n");
  FileHandle handle = -1;
  ASSERT_EQ(OpenTextFileForReading("door.log", &handle), kSuccess);
  // Written straight to the descriptor, so the refusal comes from its access mode.
  EXPECT_LT(::write(static_cast<int>(handle), "x", 1), 0);
  Close(handle);
  EXPECT_EQ(dir_.Read("DOOR.LOG"), Text("event\r\n"));
}

}  // namespace

}  // namespace dropswap::platform
