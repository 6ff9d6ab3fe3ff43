// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console_backend.h"
#include "platform/errors.h"
#include "platform/linux/errors.h"
#include "platform/node_folder.h"
#include "platform/process.h"
#include "platform/record_files.h"
#include "platform/text_files.h"
#include "support/fault_seam.h"
#include "support/linux/layer_test.h"
#include "support/scratch_dir.h"

namespace dropswap::platform {

namespace {

using dropswap::testing::Bytes;
using dropswap::testing::ScratchDir;
using dropswap::testing::SeededBytes;
using posix_test::Close;
using posix_test::InDirectory;
using posix_test::PosixFiles;
using posix_test::SmallFileSystem;
using posix_test::StatusOfChild;
using posix_test::Text;

constexpr uid_t kNobody = 65534;
constexpr uid_t kSomeOrdinaryUser = 12345;

struct stat StatusOf(const std::string& name) {
  struct stat status {};
  EXPECT_EQ(::lstat(name.c_str(), &status), 0) << name;
  return status;
}

void MakeReadOnly(const std::string& name) { ASSERT_EQ(::chmod(name.c_str(), 0444), 0); }

void MakeSocket(const std::string& name) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(socket);
}

Bytes ReadThrough(FileHandle handle, std::uint32_t count) {
  Bytes bytes(count);
  EXPECT_EQ(ReadFile(handle, bytes.data(), count), kSuccess);
  return bytes;
}

/// Runs `body` in a forked child and gives the text it returned there.
std::string TextOfChild(const std::function<std::string()>& body) {
  int pipe_ends[2];
  EXPECT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    const std::string text = body();
    if (::write(pipe_ends[1], text.data(), text.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return text;
}

// ---------------------------------------------------------------------------------------------
// The errno table.

TEST(PosixErrors, MapsEveryErrnoToItsDosNumber) {
  using posix::Directory;
  using posix::ErrorFromErrno;
  using posix::Request;
  struct Case {
    int code;
    Directory directory;
    Request request;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {ENOENT, Directory::kExists, Request::kOther, 2},
      {ENOENT, Directory::kMissing, Request::kOther, 3},
      {ENOTDIR, Directory::kExists, Request::kOther, 3},
      {ENAMETOOLONG, Directory::kExists, Request::kOther, 3},
      {ELOOP, Directory::kExists, Request::kOther, 3},
      {EMFILE, Directory::kExists, Request::kOther, 4},
      {ENFILE, Directory::kExists, Request::kOther, 4},
      {EACCES, Directory::kExists, Request::kOther, 5},
      {EPERM, Directory::kExists, Request::kOther, 5},
      {EISDIR, Directory::kExists, Request::kOther, 5},
      {EEXIST, Directory::kExists, Request::kOther, 5},
      {ETXTBSY, Directory::kExists, Request::kOther, 5},
      {EBUSY, Directory::kExists, Request::kOther, 5},
      {EROFS, Directory::kExists, Request::kOther, 150},
      {EIO, Directory::kExists, Request::kOther, 162},
      {EIO, Directory::kExists, Request::kWrite, 162},
      {ENOSPC, Directory::kExists, Request::kWrite, 101},
      {EDQUOT, Directory::kExists, Request::kWrite, 101},
      {ENOSPC, Directory::kExists, Request::kOther, 5},
      {EDQUOT, Directory::kExists, Request::kOther, 5},
      {ENXIO, Directory::kExists, Request::kOther, 5},
      {EINVAL, Directory::kExists, Request::kOther, 5},
      {EXDEV, Directory::kExists, Request::kOther, 5},
      {EFBIG, Directory::kExists, Request::kWrite, 101},
      {EFBIG, Directory::kExists, Request::kOther, 5},
      {EACCES, Directory::kMissing, Request::kOther, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorFromErrno(c.code, c.directory, c.request).value, c.expected)
        << std::strerror(c.code) << (c.directory == Directory::kMissing ? ", no directory" : "")
        << (c.request == Request::kWrite ? ", writing" : "");
  }
}

// ---------------------------------------------------------------------------------------------
// Missing files and directories.

/// One operation on a name, with whatever it opened closed again.
using NameOperation = std::function<ErrorNumber(const char*)>;

struct NamedOperation {
  const char* label;
  NameOperation run;
};

// By reference: the handle is read after the operation that set it has run.
ErrorNumber CloseIfOpened(ErrorNumber error, const FileHandle& handle) {
  if (!error.Failed()) static_cast<void>(CloseFile(handle));
  return error;
}

std::vector<NamedOperation> OperationsOnExistingNames() {
  return {
      {"OpenExistingFile",
       [](const char* name) {
         FileHandle handle = -1;
         return CloseIfOpened(OpenExistingFile(name, &handle), handle);
       }},
      {"EraseFile", [](const char* name) { return EraseFile(name); }},
      {"RenameFile", [](const char* name) { return RenameFile(name, "RENAMED"); }},
      {"OpenTextFileForReading",
       [](const char* name) {
         FileHandle handle = -1;
         return CloseIfOpened(OpenTextFileForReading(name, &handle), handle);
       }},
      {"AppendTextFile",
       [](const char* name) {
         FileHandle handle = -1;
         return CloseIfOpened(AppendTextFile(name, &handle), handle);
       }},
  };
}

std::vector<NamedOperation> OperationsThatCreate() {
  return {
      {"CreateNewFile",
       [](const char* name) {
         FileHandle handle = -1;
         return CloseIfOpened(CreateNewFile(name, nullptr, &handle), handle);
       }},
      {"CreateTextFile",
       [](const char* name) {
         FileHandle handle = -1;
         return CloseIfOpened(CreateTextFile(name, &handle), handle);
       }},
  };
}

TEST_F(PosixFiles, MissingFileGivesTwo) {
  for (const NamedOperation& operation : OperationsOnExistingNames())
    EXPECT_EQ(operation.run("MISSING.BBS"), kFileNotFound) << operation.label;
  EXPECT_EQ(ReplaceExistingFile("MISSING.TMP", "MISSING.BBS"), kFileNotFound);
  EXPECT_TRUE(dir_.List().empty());
}

TEST_F(PosixFiles, MissingDirectoryOnTheWayGivesThree) {
  dir_.WriteText("PLAIN", "a file, not a directory");
  std::vector<NamedOperation> operations = OperationsOnExistingNames();
  for (NamedOperation& creating : OperationsThatCreate()) operations.push_back(creating);
  for (const char* name : {"NODIR/FILE.BBS", "NODIR/DEEPER/FILE.BBS", "PLAIN/FILE.BBS"}) {
    for (const NamedOperation& operation : operations)
      EXPECT_EQ(operation.run(name), kPathNotFound) << operation.label << " " << name;
  }
  dir_.WriteText("FILE.BBS", "x");
  EXPECT_EQ(RenameFile("FILE.BBS", "NODIR/FILE.BBS"), kPathNotFound);
  EXPECT_EQ(ReplaceExistingFile("FILE.BBS", "NODIR/FILE.BBS"), kPathNotFound);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"FILE.BBS", "PLAIN"}));
}

// ---------------------------------------------------------------------------------------------
// The read-only attribute.

/// What each operation on `name` did wrong to the read-only file `actual` holding `content`;
/// empty when every one was refused with 5 and the file stayed as it was.
std::string ReadOnlyViolations(const std::string& name, const std::string& actual,
                               const Bytes& content) {
  std::string violations;
  const auto expect_denied = [&](const char* label, ErrorNumber error) {
    if (error != kAccessDenied)
      violations += std::string(label) + " gave " + std::to_string(error.value) + "; ";
  };
  FileHandle handle = -1;
  expect_denied("OpenExistingFile", CloseIfOpened(OpenExistingFile(name.c_str(), &handle), handle));
  expect_denied("EraseFile", EraseFile(name.c_str()));
  expect_denied("AppendTextFile", CloseIfOpened(AppendTextFile(name.c_str(), &handle), handle));
  expect_denied("CreateTextFile", CloseIfOpened(CreateTextFile(name.c_str(), &handle), handle));
  // Reading alone is allowed: the log's probe must see the file.
  const ErrorNumber read = OpenTextFileForReading(name.c_str(), &handle);
  if (read.Failed())
    violations += "OpenTextFileForReading gave " + std::to_string(read.value);
  else
    static_cast<void>(CloseFile(handle));

  FILE* file = std::fopen(actual.c_str(), "rb");
  if (file == nullptr) return violations + "the file is gone";
  Bytes now(content.size() + 1);
  now.resize(std::fread(now.data(), 1, now.size(), file));
  std::fclose(file);
  if (now != content) violations += "the content changed";
  return violations;
}

const Bytes kReadOnlyContent = SeededBytes(1493, 7);

TEST_F(PosixFiles, ReadOnlyFileIsRefusedWithFiveAndLeftUnchanged) {
  dir_.Write("EXITINFO.BBS", kReadOnlyContent);
  MakeReadOnly("EXITINFO.BBS");
  EXPECT_EQ(ReadOnlyViolations("EXITINFO.BBS", "EXITINFO.BBS", kReadOnlyContent), "");
  EXPECT_EQ(ReadOnlyViolations("exitinfo.bbs", "EXITINFO.BBS", kReadOnlyContent), "")
      << "found in another case";
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"});
}

TEST_F(PosixFiles, ReadOnlyFileIsRefusedForAnUnprivilegedUserToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
  dir_.Write("EXITINFO.BBS", kReadOnlyContent);
  MakeReadOnly("EXITINFO.BBS");
  ASSERT_EQ(::chown("EXITINFO.BBS", kNobody, kNobody), 0);
  const std::string violations = TextOfChild([] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      return std::string("cannot drop to nobody");
    return ReadOnlyViolations("EXITINFO.BBS", "EXITINFO.BBS", kReadOnlyContent);
  });
  EXPECT_EQ(violations, "");
}

// ---------------------------------------------------------------------------------------------
// Directories, FIFOs, sockets and devices under a file's name.

TEST_F(PosixFiles, OnlyRegularFilesAreRecordFilesAndNothingHangs) {
  ASSERT_EQ(::mkdir("DIRECTORY", 0777), 0);
  ASSERT_EQ(::mkfifo("FIFO", 0666), 0);
  MakeSocket("SOCKET");
  ASSERT_EQ(::symlink("/dev/null", "DEVICE"), 0);
  // A FIFO opened the ordinary way would block here; the alarm turns a hang into a failure.
  ::alarm(20);
  for (const char* name : {"DIRECTORY", "FIFO", "SOCKET", "DEVICE"}) {
    FileHandle handle = -1;
    EXPECT_EQ(CloseIfOpened(OpenExistingFile(name, &handle), handle), kAccessDenied) << name;
    EXPECT_EQ(CloseIfOpened(CreateNewFile(name, nullptr, &handle), handle), kAccessDenied) << name;
    // Text files may be character devices, nothing else.
    const ErrorNumber text = std::strcmp(name, "DEVICE") == 0 ? kSuccess : kAccessDenied;
    EXPECT_EQ(CloseIfOpened(OpenTextFileForReading(name, &handle), handle), text) << name;
    EXPECT_EQ(CloseIfOpened(CreateTextFile(name, &handle), handle), text) << name;
    EXPECT_EQ(CloseIfOpened(AppendTextFile(name, &handle), handle), text) << name;
    // Never a leftover of ours either.
    EXPECT_EQ(EraseFile(name), kAccessDenied) << name;
  }
  ::alarm(0);
  EXPECT_TRUE(S_ISDIR(StatusOf("DIRECTORY").st_mode));
  EXPECT_TRUE(S_ISFIFO(StatusOf("FIFO").st_mode));
  EXPECT_TRUE(S_ISSOCK(StatusOf("SOCKET").st_mode));
  EXPECT_TRUE(S_ISLNK(StatusOf("DEVICE").st_mode));
}

// ---------------------------------------------------------------------------------------------
// Reading, writing and measuring.

TEST_F(PosixFiles, ReadsAndWritesWholeRecordsAndAShortReadGivesOneHundred) {
  const Bytes record = SeededBytes(2363, 1);
  FileHandle handle = -1;
  ASSERT_EQ(CreateNewFile("EXITINFO.BBS", nullptr, &handle), kSuccess);
  ASSERT_EQ(WriteFile(handle, record.data(), 1000), kSuccess);
  ASSERT_EQ(WriteFile(handle, record.data() + 1000, 1363), kSuccess);
  Close(handle);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), record);

  ASSERT_EQ(OpenExistingFile("EXITINFO.BBS", &handle), kSuccess);
  EXPECT_EQ(ReadThrough(handle, 2000), Bytes(record.begin(), record.begin() + 2000));
  Bytes rest(1493);
  EXPECT_EQ(ReadFile(handle, rest.data(), 1493), kReadPastEnd);
  EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 363), Bytes(record.begin() + 2000, record.end()))
      << "the bytes that came stay";
  Close(handle);
}

TEST_F(PosixFiles, MeasuresAllThirtyTwoBitsWithoutMovingThePosition) {
  const Bytes content = SeededBytes(2363 + 65536, 2);
  dir_.Write("EXITINFO.BBS", content);
  FileHandle handle = -1;
  ASSERT_EQ(OpenExistingFile("EXITINFO.BBS", &handle), kSuccess);
  EXPECT_EQ(ReadThrough(handle, 10), Bytes(content.begin(), content.begin() + 10));
  std::int32_t size = 0;
  ASSERT_EQ(MeasureFile(handle, &size), kSuccess);
  EXPECT_EQ(size, 67899);
  EXPECT_EQ(ReadThrough(handle, 10), Bytes(content.begin() + 10, content.begin() + 20));
  Close(handle);
}

TEST_F(PosixFiles, HugeFileMeasuresAsTheLargestSize) {
  FileHandle handle = -1;
  ASSERT_EQ(CreateNewFile("HUGE.BBS", nullptr, &handle), kSuccess);
  if (::ftruncate(static_cast<int>(handle), off_t{3} << 30) != 0) {
    Close(handle);
    GTEST_SKIP() << "this file system has no room for a sparse 3 GiB file";
  }
  std::int32_t size = 0;
  EXPECT_EQ(MeasureFile(handle, &size), kSuccess);
  EXPECT_EQ(size, INT32_MAX);
  Close(handle);
}

TEST_F(PosixFiles, FullDiskGivesOneHundredOne) {
  SmallFileSystem disk(dir_ / "FULL");
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  const Bytes big = SeededBytes(128 * 1024, 3);
  const auto size = static_cast<std::uint32_t>(big.size());
  // The first write stores what fits and comes back short; the next one finds no room at all.
  FileHandle log = -1;
  ASSERT_EQ(CreateTextFile("FULL/DOOR.LOG", &log), kSuccess);
  EXPECT_EQ(WriteTextFile(log, reinterpret_cast<const char*>(big.data()), size), kDiskFull);
  Close(log);
  FileHandle record = -1;
  ASSERT_EQ(CreateNewFile("FULL/EXITINFO.BBS", nullptr, &record), kSuccess);
  EXPECT_EQ(WriteFile(record, big.data(), size), kDiskFull);
  Close(record);
}

// ---------------------------------------------------------------------------------------------
// Renames and replacements.

class PosixRename : public PosixFiles, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PosixFiles::SetUp();
    fault::ForceRenameFallback(GetParam());
  }
};

TEST_P(PosixRename, MovesTheFileToAFreeNameSpelledAsGiven) {
  dir_.WriteText("EXITINFO.BBS", "RA's record");
  const ino_t inode = StatusOf("EXITINFO.BBS").st_ino;
  EXPECT_EQ(RenameFile("exitinfo.bbs", "Exitinfo.N$$"), kSuccess);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"Exitinfo.N$$"});
  EXPECT_EQ(StatusOf("Exitinfo.N$$").st_ino, inode);
  EXPECT_EQ(RenameFile("EXITINFO.BBS", "OTHER"), kFileNotFound);
}

TEST_P(PosixRename, NeverReplacesAnExistingNameInAnyCase) {
  for (const char* existing : {"EXITINFO.N$$", "exitinfo.n$$", "ExitInfo.N$$"}) {
    ScratchDir dir;
    InDirectory in_dir(dir.path());
    dir.WriteText("EXITINFO.BBS", "new record");
    dir.WriteText(existing, "saved copy");
    EXPECT_EQ(RenameFile("EXITINFO.BBS", "EXITINFO.N$$"), kAccessDenied) << existing;
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), Text("new record"));
    EXPECT_EQ(dir.Read(existing), Text("saved copy"));
    EXPECT_EQ(dir.List().size(), 2u);
  }
}

TEST_P(PosixRename, MovesASymbolicLinkItself) {
  dir_.WriteText("TARGET", "door's record");
  ASSERT_EQ(::symlink("TARGET", "EXITINFO.BBS"), 0);
  EXPECT_EQ(RenameFile("EXITINFO.BBS", "EXITINFO.N$$"), kSuccess);
  EXPECT_TRUE(S_ISLNK(StatusOf("EXITINFO.N$$").st_mode));
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.N$$", "TARGET"}));
  EXPECT_EQ(dir_.Read("TARGET"), Text("door's record"));
}

// Only rename() moves a directory, so this shows which path the seam chose.
TEST_P(PosixRename, OnlyRenameNoReplaceMovesADirectory) {
  ASSERT_EQ(::mkdir("DOORDIR", 0777), 0);
  EXPECT_EQ(RenameFile("DOORDIR", "MOVED"), GetParam() ? kAccessDenied : kSuccess);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{GetParam() ? "DOORDIR" : "MOVED"});
}

INSTANTIATE_TEST_SUITE_P(RenameAndLinkThenUnlink, PosixRename, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& forced) {
                           return forced.param ? "LinkThenUnlink" : "RenameNoReplace";
                         });

TEST_F(PosixFiles, ReplaceAtomicallyPutsTheTemporaryFileInTheFoundEntrysPlace) {
  dir_.WriteText("exitinfo.bbs", "door's record");
  dir_.WriteText("EXITINFO.$$$", "merged record");
  const ino_t temporary = StatusOf("EXITINFO.$$$").st_ino;
  EXPECT_EQ(ReplaceExistingFile("EXITINFO.$$$", "EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"exitinfo.bbs"});
  EXPECT_EQ(StatusOf("exitinfo.bbs").st_ino, temporary) << "renamed, not copied";
  EXPECT_EQ(dir_.Read("exitinfo.bbs"), Text("merged record"));

  dir_.WriteText("EXITINFO.$$$", "no target");
  EXPECT_EQ(ReplaceExistingFile("EXITINFO.$$$", "EXITINFO.N$$"), kFileNotFound);
  EXPECT_EQ(dir_.Read("EXITINFO.$$$"), Text("no target"));
}

TEST_F(PosixFiles, ReplaceActsOnASymbolicLinkItself) {
  dir_.WriteText("TARGET", "door's record");
  ASSERT_EQ(::symlink("TARGET", "EXITINFO.BBS"), 0);
  dir_.WriteText("EXITINFO.$$$", "merged record");
  EXPECT_EQ(ReplaceExistingFile("EXITINFO.$$$", "EXITINFO.BBS"), kSuccess);
  EXPECT_TRUE(S_ISREG(StatusOf("EXITINFO.BBS").st_mode));
  EXPECT_EQ(dir_.Read("TARGET"), Text("door's record"));
}

TEST_F(PosixFiles, LinkGivesTheFileASecondNameSpelledAsGivenAndNeverReplaces) {
  dir_.WriteText("exitinfo.bbs", "RA's record");
  EXPECT_EQ(LinkFile("EXITINFO.BBS", "EXITINFO.N$$"), kSuccess);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.N$$", "exitinfo.bbs"}));
  EXPECT_EQ(StatusOf("EXITINFO.N$$").st_ino, StatusOf("exitinfo.bbs").st_ino);

  for (const char* existing : {"EXITINFO.N$$", "exitinfo.n$$"}) {
    ScratchDir dir;
    InDirectory in_dir(dir.path());
    dir.WriteText("EXITINFO.BBS", "RA's record");
    dir.WriteText(existing, "stale copy");
    EXPECT_EQ(LinkFile("EXITINFO.BBS", "EXITINFO.N$$"), kAccessDenied) << existing;
    EXPECT_EQ(dir.Read(existing), Text("stale copy"));
    EXPECT_EQ(dir.List().size(), 2u);
  }
  EXPECT_EQ(LinkFile("MISSING", "OTHER"), kFileNotFound);
}

TEST_F(PosixFiles, LinkOnAFileSystemWithoutHardLinksIsAnInvalidFunction) {
  dir_.WriteText("EXITINFO.BBS", "RA's record");
  fault::RefuseHardLinks(true);
  EXPECT_EQ(LinkFile("EXITINFO.BBS", "EXITINFO.N$$"), kInvalidFunction);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"});
}

// ---------------------------------------------------------------------------------------------
// Looks that change nothing: a file's identity and the spelling of its entry.

TEST_F(PosixFiles, AFilesIdentityIsTheSameUnderTheNameARenameGaveIt) {
  FileHandle handle = -1;
  ASSERT_EQ(CreateNewFile("EXITINFO.$$$", nullptr, &handle), kSuccess);
  FileIdentity of_handle, of_name, of_other;
  Close(handle);
  ASSERT_EQ(IdentifyFile("EXITINFO.$$$", &of_handle), kSuccess);
  ASSERT_EQ(RenameFile("EXITINFO.$$$", "exitinfo.bbs"), kSuccess);
  ASSERT_EQ(IdentifyFile("EXITINFO.BBS", &of_name), kSuccess);
  EXPECT_EQ(of_name, of_handle);
  EXPECT_EQ(IdentifyFile("EXITINFO.$$$", &of_other), kFileNotFound);
  EXPECT_EQ(IdentifyFile("MISSING/EXITINFO.BBS", &of_other), kPathNotFound);
  // A symbolic link is an entry of its own, never the file it reaches.
  ASSERT_EQ(::symlink("exitinfo.bbs", "EXITINFO.N$$"), 0);
  ASSERT_EQ(IdentifyFile("EXITINFO.N$$", &of_other), kSuccess);
  EXPECT_NE(of_other, of_handle);
}

TEST_F(PosixFiles, TheSpellingLearntIsTheEntrysOrElseTheNameAsGiven) {
  char spelling[sizeof "EXITINFO.BBS"];
  LearnSpelling("EXITINFO.BBS", spelling, sizeof spelling);
  EXPECT_STREQ(spelling, "EXITINFO.BBS") << "nothing found";
  dir_.WriteText("exitinfo.bbs", "RA's record");
  LearnSpelling("EXITINFO.BBS", spelling, sizeof spelling);
  EXPECT_STREQ(spelling, "exitinfo.bbs");
  EXPECT_EQ(fault::OperationCount(), 0u) << "a look is no file operation";
}

// ---------------------------------------------------------------------------------------------
// Names found regardless of case.

TEST_F(PosixFiles, LowerCaseFileIsFoundUnderTheUpperCaseName) {
  ASSERT_EQ(::mkdir("sub", 0777), 0);
  dir_.WriteText("exitinfo.bbs", "here");
  dir_.WriteText("sub/exitinfo.bbs", "below");
  for (const std::string& name :
       {std::string("EXITINFO.BBS"), std::string("sub/EXITINFO.BBS"), dir_ / "ExitInfo.Bbs"}) {
    FileHandle handle = -1;
    ASSERT_EQ(OpenExistingFile(name.c_str(), &handle), kSuccess) << name;
    EXPECT_EQ(ReadThrough(handle, 4), Text(name.rfind("sub/", 0) == 0 ? "belo" : "here")) << name;
    Close(handle);
  }
  FileHandle handle = -1;
  ASSERT_EQ(OpenExistingFile("SUB/exitinfo.bbs", &handle), kSuccess)
      << "directories on the way are found regardless of case too";
  EXPECT_EQ(ReadThrough(handle, 4), Text("belo"));
  Close(handle);
  EXPECT_EQ(OpenExistingFile("OTHER/exitinfo.bbs", &handle), kPathNotFound);
}

TEST_F(PosixFiles, FirstMatchInNameOrderWinsAndAnExactNameComesFirst) {
  dir_.WriteText("exitinfo.BBS", "third");
  dir_.WriteText("Exitinfo.bbs", "first");
  dir_.WriteText("eXITINFO.bbs", "second");
  FileHandle handle = -1;
  ASSERT_EQ(OpenExistingFile("EXITINFO.BBS", &handle), kSuccess);
  EXPECT_EQ(ReadThrough(handle, 5), Text("first"));
  Close(handle);
  ASSERT_EQ(OpenExistingFile("exitinfo.BBS", &handle), kSuccess);
  EXPECT_EQ(ReadThrough(handle, 5), Text("third")) << "the exact name beats an earlier match";
  Close(handle);
  ASSERT_EQ(EraseFile("EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"eXITINFO.bbs", "exitinfo.BBS"}));
}

TEST_F(PosixFiles, OnlyAsciiLettersMatchRegardlessOfCase) {
  dir_.WriteText("\xC4XIT.BBS", "x");  // Latin-1 A with diaeresis, upper case
  FileHandle handle = -1;
  EXPECT_EQ(OpenExistingFile("\xE4XIT.BBS", &handle), kFileNotFound);
  EXPECT_EQ(OpenExistingFile("\xC4xit.bbs", &handle), kSuccess);
  Close(handle);
}

TEST_F(PosixFiles, MatchesAreFoundInADirectoryTooLargeForOneRead) {
  // Long names spread the entries over many reads of the directory, in the file system's order.
  const auto filler = [](int number) {
    return "record-" + std::to_string(1000 + number) + "-" + std::string(180, 'x');
  };
  for (int number = 0; number < 1000; ++number) dir_.WriteText(filler(number), filler(number));
  dir_.WriteText("R" + filler(500).substr(1), "first in name order");
  dir_.WriteText("rECORD" + filler(500).substr(6), "later in name order");
  for (int number = 0; number < 1000; number += 50) {
    std::string upper = filler(number);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    FileHandle handle = -1;
    ASSERT_EQ(OpenExistingFile(upper.c_str(), &handle), kSuccess) << number;
    const std::string expected = number == 500 ? "first in name order" : filler(number);
    EXPECT_EQ(ReadThrough(handle, static_cast<std::uint32_t>(expected.size())), Text(expected))
        << number;
    Close(handle);
  }
  FileHandle handle = -1;
  EXPECT_EQ(OpenExistingFile("RECORD-NONE", &handle), kFileNotFound);
}

TEST_F(PosixFiles, CreatingOverAFoundNameUsesThatEntry) {
  dir_.WriteText("door.log", "old old old");
  FileHandle handle = -1;
  ASSERT_EQ(CreateTextFile("DOOR.LOG", &handle), kSuccess);
  ASSERT_EQ(WriteTextFile(handle, " new", 4), kSuccess);
  Close(handle);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"door.log"});
  EXPECT_EQ(dir_.Read("door.log"), Text("old old old new"));
}

TEST_F(PosixFiles, CreatedFilesKeepTheGivenSpelling) {
  FileHandle handle = -1;
  ASSERT_EQ(CreateNewFile("ExitInfo.$$$", nullptr, &handle), kSuccess);
  Close(handle);
  ASSERT_EQ(CreateTextFile("Door.Log", &handle), kSuccess);
  Close(handle);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"Door.Log", "ExitInfo.$$$"}));
}

// ---------------------------------------------------------------------------------------------
// Symbolic links.

// A record file is the program's own: a link under its name is neither opened nor erased,
// whatever it leads to.
TEST_F(PosixFiles, ASymbolicLinkIsNeverARecordFile) {
  dir_.WriteText("TARGET", "RA's record");
  dir_.WriteText("READONLY", "kept");
  MakeReadOnly("READONLY");
  for (const char* target : {"TARGET", "READONLY", "NOWHERE"}) {
    ASSERT_EQ(::symlink(target, "EXITINFO.BBS"), 0);
    FileHandle handle = -1;
    EXPECT_EQ(CloseIfOpened(OpenExistingFile("exitinfo.bbs", &handle), handle), kAccessDenied)
        << target;
    EXPECT_EQ(EraseFile("EXITINFO.BBS"), kAccessDenied) << target;
    EXPECT_EQ(CloseIfOpened(CreateNewFile("EXITINFO.BBS", nullptr, &handle), handle), kAccessDenied)
        << target;
    EXPECT_TRUE(S_ISLNK(StatusOf("EXITINFO.BBS").st_mode)) << target;
    ASSERT_EQ(::unlink("EXITINFO.BBS"), 0);
  }
  EXPECT_EQ(dir_.Read("TARGET"), Text("RA's record"));
  EXPECT_EQ(dir_.Read("READONLY"), Text("kept"));
}

// A second hard link is a regular file like the first.
TEST_F(PosixFiles, ASecondHardLinkIsARecordFile) {
  dir_.WriteText("EXITINFO.BBS", "RA's record");
  ASSERT_EQ(::link("EXITINFO.BBS", "EXITINFO.N$$"), 0);
  FileHandle handle = -1;
  ASSERT_EQ(OpenExistingFile("EXITINFO.N$$", &handle), kSuccess);
  EXPECT_EQ(ReadThrough(handle, 4), Text("RA's"));
  Close(handle);
  EXPECT_EQ(EraseFile("EXITINFO.N$$"), kSuccess);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"});
}

// ---------------------------------------------------------------------------------------------
// The temporary file of a safe write.

TEST_F(PosixFiles, CreateNewFileRefusesAnyExistingEntry) {
  dir_.WriteText("exitinfo.$$$", "left over");
  FileHandle handle = -1;
  EXPECT_EQ(CreateNewFile("EXITINFO.$$$", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(CreateNewFile("exitinfo.$$$", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"exitinfo.$$$"});
  EXPECT_EQ(dir_.Read("exitinfo.$$$"), Text("left over"));
}

TEST_F(PosixFiles, CreateNewFileTakesTheModelsPermissionBits) {
  for (const mode_t bits : {mode_t{0640}, mode_t{0604}, mode_t{0444}}) {
    ScratchDir dir;
    InDirectory in_dir(dir.path());
    dir.WriteText("EXITINFO.BBS", "RA's record");
    ASSERT_EQ(::chmod("EXITINFO.BBS", bits), 0);
    FileHandle handle = -1;
    ASSERT_EQ(CreateNewFile("EXITINFO.$$$", "exitinfo.bbs", &handle), kSuccess);
    EXPECT_EQ(WriteFile(handle, "written", 7), kSuccess) << "the handle writes whatever the bits";
    Close(handle);
    EXPECT_EQ(StatusOf("EXITINFO.$$$").st_mode & 07777, bits);
  }
}

TEST_F(PosixFiles, CreateNewFileWithoutAModelTakesTheUsualBits) {
  const mode_t old_mask = ::umask(027);
  FileHandle handle = -1;
  EXPECT_EQ(CreateNewFile("FIRST.$$$", nullptr, &handle), kSuccess);
  Close(handle);
  EXPECT_EQ(CreateNewFile("SECOND.$$$", "MISSING.BBS", &handle), kSuccess);
  Close(handle);
  ::umask(old_mask);
  EXPECT_EQ(StatusOf("FIRST.$$$").st_mode & 07777, 0640u);
  EXPECT_EQ(StatusOf("SECOND.$$$").st_mode & 07777, 0640u);
}

TEST_F(PosixFiles, CreateNewFileTakesTheModelsOwnerWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
  dir_.WriteText("EXITINFO.BBS", "RA's record");
  ASSERT_EQ(::chown("EXITINFO.BBS", kNobody, kNobody), 0);
  FileHandle handle = -1;
  ASSERT_EQ(CreateNewFile("EXITINFO.$$$", "EXITINFO.BBS", &handle), kSuccess);
  Close(handle);
  EXPECT_EQ(StatusOf("EXITINFO.$$$").st_uid, kNobody);
  EXPECT_EQ(StatusOf("EXITINFO.$$$").st_gid, kNobody);
  // An ordinary user in the model's group keeps the file but gives it that group.
  const std::string outcome = TextOfChild([] {
    const gid_t groups[] = {kNobody};
    if (::setgroups(1, groups) != 0 || ::setgid(kSomeOrdinaryUser) != 0 ||
        ::setuid(kSomeOrdinaryUser) != 0)
      return std::string("cannot drop privileges");
    FileHandle child_handle = -1;
    const ErrorNumber error = CreateNewFile("OTHER.$$$", "EXITINFO.BBS", &child_handle);
    return error.Failed() ? "CreateNewFile gave " + std::to_string(error.value) : std::string();
  });
  EXPECT_EQ(outcome, "");
  EXPECT_EQ(StatusOf("OTHER.$$$").st_uid, kSomeOrdinaryUser);
  EXPECT_EQ(StatusOf("OTHER.$$$").st_gid, kNobody);
}

// ---------------------------------------------------------------------------------------------
// The fault seam.

TEST_F(PosixFiles, SeamFailsTheChosenOperationWithoutRunningIt) {
  FileHandle handle = -1;
  fault::FailOperation(3, kWriteProtected);
  ASSERT_EQ(CreateNewFile("EXITINFO.BBS", nullptr, &handle), kSuccess);
  EXPECT_EQ(WriteFile(handle, "abc", 3), kSuccess);
  EXPECT_EQ(WriteFile(handle, "def", 3), kWriteProtected);
  Close(handle);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), Text("abc")) << "the failed write stored nothing";
  EXPECT_EQ(fault::OperationCount(), 4u);

  // Counted from the moment the failure is chosen.
  fault::FailOperation(1, kGeneralFailure);
  EXPECT_EQ(EraseFile("EXITINFO.BBS"), kGeneralFailure);
  EXPECT_TRUE(dir_.Exists("EXITINFO.BBS"));
  EXPECT_EQ(EraseFile("EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(fault::OperationCount(), 6u);

  // The console, standard output and the clock are no file operations.
  static_cast<void>(console::Open(Deadline{}));
  WriteStandardOutput("", 0, Deadline(1000));
  console::Write("", 0);
  console::Restore();
  static_cast<void>(ReadClock());
  EXPECT_EQ(fault::OperationCount(), 6u);
  fault::Reset();
  EXPECT_EQ(fault::OperationCount(), 0u);
}

TEST_F(PosixFiles, SeamCanReportFailureAfterTheOperationRan) {
  dir_.WriteText("EXITINFO.$$$", "old layout");
  fault::FailAfterOperation(1, kGeneralFailure);
  EXPECT_EQ(RenameFile("EXITINFO.$$$", "EXITINFO.BBS"), kGeneralFailure);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"}) << "the rename ran";
  EXPECT_EQ(EraseFile("EXITINFO.BBS"), kSuccess) << "only the chosen operation";
}

TEST_F(PosixFiles, SeamCanTakeTheAtomicReplaceAway) {
  dir_.WriteText("EXITINFO.BBS", "door's record");
  dir_.WriteText("EXITINFO.$$$", "merged record");
  fault::ReplaceInTwoSteps(true);
  EXPECT_EQ(ReplaceExistingFile("EXITINFO.$$$", "EXITINFO.BBS"), kInvalidFunction);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), Text("door's record")) << "nothing replaced";
  EXPECT_EQ(fault::OperationCount(), 1u);
}

TEST_F(PosixFiles, SeamCountsEveryFileOperation) {
  dir_.WriteText("A", "record");
  FileHandle handle = -1;
  char byte;
  std::int32_t size;
  const std::vector<NamedOperation> operations = {
      {"OpenExistingFile", [&](const char*) { return OpenExistingFile("A", &handle); }},
      {"CreateNewFile", [&](const char*) { return CreateNewFile("B", "A", &handle); }},
      {"ReadFile", [&](const char*) { return ReadFile(-1, &byte, 1); }},
      {"WriteFile", [&](const char*) { return WriteFile(-1, "x", 1); }},
      {"MeasureFile", [&](const char*) { return MeasureFile(-1, &size); }},
      {"CloseFile", [&](const char*) { return CloseFile(-1); }},
      {"EraseFile", [&](const char*) { return EraseFile("A"); }},
      {"RenameFile", [&](const char*) { return RenameFile("A", "C"); }},
      {"ReplaceExistingFile", [&](const char*) { return ReplaceExistingFile("A", "A"); }},
      {"LinkFile", [&](const char*) { return LinkFile("A", "D"); }},
      {"LockCurrentDirectory", [&](const char*) { return LockCurrentDirectory(); }},
      {"CheckNoNameReachesAnother", [&](const char*) { return CheckNoNameReachesAnother({}); }},
      {"CheckNotAmong", [&](const char*) { return CheckNotAmong("A", {}); }},
      {"OpenTextFileForReading", [&](const char*) { return OpenTextFileForReading("A", &handle); }},
      {"CreateTextFile", [&](const char*) { return CreateTextFile("A", &handle); }},
      {"AppendTextFile", [&](const char*) { return AppendTextFile("A", &handle); }},
      {"WriteTextFile", [&](const char*) { return WriteTextFile(-1, "x", 1); }},
  };
  for (const NamedOperation& operation : operations) {
    fault::Reset();
    fault::FailOperation(1, ErrorNumber{77});
    EXPECT_EQ(operation.run(nullptr), ErrorNumber{77}) << operation.label;
    EXPECT_EQ(fault::OperationCount(), 1u) << operation.label;
  }
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"A"});
  EXPECT_EQ(dir_.Read("A"), Text("record"));
}

TEST_F(PosixFiles, SeamKillsTheProcessBeforeTheChosenOperationRuns) {
  const int status = StatusOfChild([] {
    fault::Reset();
    fault::KillBeforeOperation(2);
    FileHandle handle = -1;
    if (CreateNewFile("FIRST", nullptr, &handle).Failed()) return 1;
    static_cast<void>(CreateNewFile("SECOND", nullptr, &handle));
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"FIRST"});
}

TEST_F(PosixFiles, EndProcessReportsTheCountAndEndsWithTheStatus) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int status = StatusOfChild([&]() -> int {
    ::close(pipe_ends[0]);
    fault::Reset();
    fault::ReportCountAtEnd(pipe_ends[1]);
    FileHandle handle = -1;
    static_cast<void>(OpenExistingFile("MISSING", &handle));
    static_cast<void>(EraseFile("MISSING"));
    static_cast<void>(EraseFile("MISSING"));
    EndProcess(7);
  });
  ::close(pipe_ends[1]);
  char report[16] = {};
  EXPECT_EQ(::read(pipe_ends[0], report, sizeof report - 1), 2);
  ::close(pipe_ends[0]);
  EXPECT_STREQ(report, "3\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// ---------------------------------------------------------------------------------------------
// Process, standard output and the console.

bool IsNullDevice(int descriptor) {
  struct stat status, null_device;
  return ::fstat(descriptor, &status) == 0 && ::stat("/dev/null", &null_device) == 0 &&
         S_ISCHR(status.st_mode) && status.st_rdev == null_device.st_rdev;
}

TEST(PosixProcess, PrepareProcessPutsTheNullDeviceOnClosedStandardDescriptors) {
  const int status = StatusOfChild([] {
    ::close(1);
    ::close(2);
    PrepareProcess();
    if (!IsNullDevice(1) || !IsNullDevice(2)) return 1;
    const int next = ::open("/dev/null", O_RDONLY);
    if (next < 3) return 2;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A pipe and a socket whose reader has gone: the write gives an error, never SIGPIPE's death.
TEST(PosixProcess, WritesToAClosedPipeChangeNothing) {
  for (const bool socket : {false, true}) {
    const int status = StatusOfChild([socket] {
      int pipe_ends[2];
      if ((socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, pipe_ends) : ::pipe(pipe_ends)) != 0)
        return 1;
      ::close(pipe_ends[0]);
      ::dup2(pipe_ends[1], 1);
      ::dup2(pipe_ends[1], 2);
      PrepareProcess();
      WriteStandardOutput("Runtime error 005 at 0000:0000.\r\n", 33, Deadline(1000));
      static_cast<void>(console::Open(Deadline{}));
      console::Write("text", 4);
      console::Restore();
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << (socket ? "socket" : "pipe") << ": status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(PosixProcess, StandardOutputReceivesEveryByte) {
  ScratchDir dir;
  const std::string path = dir / "stdout";
  const std::string line = "Runtime error 100 at 0001:0002.\r\n";
  const int status = StatusOfChild([&] {
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file < 0 || ::dup2(file, 1) != 1) return 1;
    WriteStandardOutput(line.data(), static_cast<std::uint32_t>(line.size()), Deadline(1000));
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.Read("stdout"), Text(line));
}

TEST(PosixProcess, AnsiOnlyOnATerminalWithAUsefulTerm) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  const std::string follower = ::ptsname(terminal);
  struct Case {
    bool on_terminal;
    const char* term;  // nullptr: unset
    bool expected;
  };
  const Case cases[] = {{true, "xterm", true},
                        {true, "dumb", false},
                        {true, "", false},
                        {true, nullptr, false},
                        {false, "xterm", false}};
  for (const Case& c : cases) {
    const int status = StatusOfChild([&] {
      const int device =
          c.on_terminal ? ::open(follower.c_str(), O_RDWR | O_NOCTTY) : ::open("/dev/null", O_RDWR);
      if (device < 0 || ::dup2(device, 2) != 2) return 2;
      if (c.term != nullptr)
        ::setenv("TERM", c.term, 1);
      else
        ::unsetenv("TERM");
      return console::Open(Deadline{}) == console::Display::kScreen ? 1 : 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.expected ? 1 : 0)
        << (c.on_terminal ? "terminal, TERM=" : "no terminal, TERM=")
        << (c.term != nullptr ? c.term : "(unset)");
  }
  ::close(terminal);
}

// Sakamoto's method: the weekday of a Gregorian date, 0 for Sunday.
int WeekdayOf(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

TEST(PosixProcess, ClockGivesTheLocalTimeAndDateInDosForm) {
  const LocalClock now = ReadClock();
  const TimeOfDay time = now.time;
  const CalendarDate date = now.date;
  EXPECT_LT(time.hour, 24);
  EXPECT_LT(time.minute, 60);
  EXPECT_LT(time.second, 61);
  EXPECT_LT(time.hundredths, 100);
  EXPECT_GE(date.year, 2024);
  EXPECT_GE(date.month, 1);
  EXPECT_LE(date.month, 12);
  EXPECT_GE(date.day, 1);
  EXPECT_LE(date.day, 31);
  EXPECT_EQ(int{date.weekday}, WeekdayOf(date.year, date.month, date.day));
}

}  // namespace

}  // namespace dropswap::platform
