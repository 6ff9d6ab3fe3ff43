// SPDX-License-Identifier: MIT
// The node folder as careless door scripts and hostile folders leave it: runs that overlap, names
// that reach one another, a log named as a drop file, ACLs and a file size limit. Every record
// stays whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

// Runs the program on scratch folders laid out one way per test, then compares its exit status,
// its output and the folder's contents with what is expected. All tests share one set of records,
// built once; each of its fields is made from the ones above it, so their order matters.
// WriteModeInput lays down the starting files for mode O or N, and Snapshot turns a folder into a
// map that is compared with ConvertedO, ConvertedN or a Snapshot taken before the run. Tests of
// refusals and failures expect that map unchanged, so a stray, lost or altered file fails them.
struct Records {
  Bytes sample = SampleNewRecord();
  Bytes old = ExpectedOldRecord(sample);
  Bytes door = DoorRecord(old);
  Bytes merged = ExpectedNewRecord(door, sample);

  // Works on its own copy, so `old` keeps its value. It is static because it is called while the
  // object's fields are still being initialised.
  static Bytes DoorRecord(Bytes record) {
    PutWord(record, kOldTimeLeftOffset, 7);
    return record;
  }
};

// Built on the first call and constant afterwards, so tests can share it in whatever order they
// run.
const Records& TheRecords() {
  static const Records records;
  return records;
}

// Each entry's kind and bytes; a symbolic link shows its target instead.
std::map<std::string, std::string> Snapshot(const ScratchDir& dir) {
  // The map sorts by name, so comparing two snapshots does not depend on the order in which the
  // folder is listed.
  std::map<std::string, std::string> contents;
  for (const std::string& name : dir.List()) {
    const std::string path = dir / name;
    struct stat status;
    // lstat looks at the link itself, so a dangling link is still recorded. A name that has gone
    // since the listing is left out.
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
      contents[name] = "link to " + std::string(target, static_cast<std::size_t>(length));
    } else if (S_ISREG(status.st_mode)) {
      const Bytes bytes = dir.Read(name);
      contents[name] = std::string(bytes.begin(), bytes.end());
    } else {
      contents[name] = "other";
    }
  }
  return contents;
}

// Gives expected files the same form as Snapshot, so one equality check catches a missing, an
// extra and an altered file alike.
std::map<std::string, std::string> Files(const std::map<std::string, Bytes>& files) {
  std::map<std::string, std::string> contents;
  for (const auto& [name, bytes] : files) contents[name] = std::string(bytes.begin(), bytes.end());
  return contents;
}

// Mode O leaves the old form under the drop file's name and the untouched sample as the saved
// copy. With no third entry, a leftover EXITINFO.$$$ fails the comparison.
std::map<std::string, std::string> ConvertedO() {
  return Files({{"EXITINFO.BBS", TheRecords().old}, {"EXITINFO.N$$", TheRecords().sample}});
}

// After mode N the merged record stands alone: the saved copy has been used up.
std::map<std::string, std::string> ConvertedN() {
  return Files({{"EXITINFO.BBS", TheRecords().merged}});
}

// Any mode but 'O' gets the input of mode N, which needs two files: the door's version as the drop
// file and the sample as the saved copy.
void WriteModeInput(const ScratchDir& dir, char mode) {
  if (mode == 'O') {
    dir.Write("EXITINFO.BBS", TheRecords().sample);
    return;
  }
  dir.Write("EXITINFO.BBS", TheRecords().door);
  dir.Write("EXITINFO.N$$", TheRecords().sample);
}

// Pads the number to three digits: 5 gives "005" and 101 stays "101". The error must have no more
// than three digits, as the subtraction is unsigned.
std::string StopLine(int error, const char* location) {
  const std::string digits = std::to_string(error);
  return "Runtime error " + std::string(3 - digits.size(), '0') + digits + " at " + location +
         ".\r\n";
}

// Works for any case type with a `name` field. GoogleTest needs these names to be unique within a
// suite and made of letters and digits.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

//
// Runs that overlap in one folder.
//

// Two runs started together: one converts, the other waits and then meets the result.
TEST(FolderLockTest, TwoRunsStartedTogetherConvertOnceAndLoseNothing) {
  // Whether two runs really overlap is up to the scheduler, so many pairs are tried in each mode.
  constexpr int kPairs = 40;
  for (const char mode : {'O', 'N'}) {
    // The later run meets a folder already converted: it must exit with 7 where mode O has
    // finished and with 4 where mode N has.
    const int second_status = mode == 'O' ? 7 : 4;
    for (int pair = 0; pair < kPairs; ++pair) {
      ScratchDir dir;
      WriteModeInput(dir, mode);
      RunResult results[2];
      // Holds both threads until each has started, so that the two runs begin as close together as
      // possible.
      std::barrier start(2);
      std::thread runs[2];
      // Each thread captures its own `i` by value and writes only its own slot of `results`, so no
      // lock is needed; the slots are read after both joins.
      for (int i = 0; i < 2; ++i)
        runs[i] = std::thread([&, i] {
          start.arrive_and_wait();
          results[i] = RunDropswap(dir.path(), {std::string(1, mode)});
        });
      for (std::thread& run : runs) run.join();
      SCOPED_TRACE(std::string("mode ") + mode + ", pair " + std::to_string(pair));
      // Either thread may win the folder, so the statuses are sorted before they are compared.
      const int low = std::min(results[0].exit_status, results[1].exit_status);
      const int high = std::max(results[0].exit_status, results[1].exit_status);
      EXPECT_EQ(low, 0);
      EXPECT_EQ(high, second_status);
      EXPECT_EQ(results[0].standard_output + results[1].standard_output, "");
      EXPECT_EQ(Snapshot(dir), mode == 'O' ? ConvertedO() : ConvertedN());
      // Stops at the first bad pair, rather than repeating the same failure for the pairs that
      // follow.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Another holder of the folder's lock EXITINFO.LCK, under the kernel's lock: the test itself.
class HeldFolder {
 public:
  explicit HeldFolder(const std::string& path)
      : descriptor_(::open((path + "/EXITINFO.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    static constexpr char kContent[] = "00000001 00000000 K\r\n";
    locked_ = descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0 &&
              ::write(descriptor_, kContent, sizeof kContent - 1) == sizeof kContent - 1;
  }
  ~HeldFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  bool locked() const { return locked_; }
  // Frees the lock but leaves the descriptor for the destructor to close. locked() goes on telling
  // whether the constructor got the lock, not whether it is still held.
  void Release() { ::flock(descriptor_, LOCK_UN); }

 private:
  int descriptor_;
  bool locked_ = false;
};

// A file that does not exist yet reads as an empty string, so the polling loop can call this
// before the run has created its output.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FolderLockTest, AWaitingRunShowsItsScreenAndGoesOnOnceTheFolderIsFree) {
  // The screen output goes to a second folder, so that it does not appear in the snapshot of the
  // node folder.
  ScratchDir dir, screen;
  WriteModeInput(dir, 'O');
  HeldFolder held(dir.path());
  ASSERT_TRUE(held.locked());
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"O"};
  options.standard_error_path = screen / "stderr";
  RunResult result;
  // The run needs its own thread because the lock must be released while the program is still
  // going.
  std::thread run([&] { result = RunProgram(options); });
  // The banner is out while the run still waits; a loaded machine may take seconds to start it.
  std::string shown;
  // Polls for up to 2000 times 10 ms, about 20 seconds, and ends early once the text appears.
  for (int wait = 0; wait < 2000 && shown.find("By ") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = ReadWholeFile(screen / "stderr");
  }
  // Only EXPECT is used until the join: an ASSERT would return with the thread still joinable, and
  // its destructor would end the whole test program.
  EXPECT_EQ(shown, kBanner);
  EXPECT_EQ(dir.Read("EXITINFO.BBS"), TheRecords().sample) << "it did not wait";
  // This has to come before the join, or the run could not get the folder and would stop at its
  // waiting bound instead.
  held.Release();
  run.join();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(ReadWholeFile(screen / "stderr"), kBanner + "\n" + kToOldLine + kClosing);
  EXPECT_EQ(Snapshot(dir), ConvertedO());
}

// The bound is waited out for real by the log's test; here it is shortened to a second.
TEST(FolderLockTest, AFolderHeldLongerThanTheBoundStopsTheRunWith5AndChangesNothing) {
  ScratchDir dir;
  WriteModeInput(dir, 'N');
  HeldFolder held(dir.path());
  ASSERT_TRUE(held.locked());
  const auto before = Snapshot(dir);
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"N"};
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = RunProgram(WithShortenedWaits(options));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output, StopLine(5, "0004:0010"));
  // A wait that ran out, not access denied.
  EXPECT_EQ(result.standard_error, kBanner + "\n" + HeldFolderCause("1"));
  EXPECT_EQ(Snapshot(dir), before);
  // Not a timing test: only that the run did wait rather than give up at once.
  EXPECT_GE(waited, std::chrono::milliseconds(kShortWaitMilliseconds));
}

//
// Names that reach one another.
//

struct LinkCase {
  const char* name;
  char mode;
  const char* link;    // a symbolic link of this name
  const char* target;  // to this one, a regular file holding `target_bytes`
  enum { kRasRecord, kDoorsRecord } target_bytes;
};

class NameReachesAnotherTest : public ::testing::TestWithParam<LinkCase> {};

// GoogleTest finds this through the argument's type and prints the case's name in place of its raw
// bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

TEST_P(NameReachesAnotherTest, IsRefusedWith5BeforeAnythingChanges) {
  const LinkCase& c = GetParam();
  ScratchDir dir;
  dir.Write(c.target,
            c.target_bytes == LinkCase::kRasRecord ? TheRecords().sample : TheRecords().door);
  // The target is a bare name, which resolves in the folder that holds the link.
  ASSERT_EQ(::symlink(c.target, (dir / c.link).c_str()), 0);
  // The mode's other file, where the link does not take its name.
  if (c.mode == 'N' && !dir.Exists("EXITINFO.N$$")) dir.Write("EXITINFO.N$$", TheRecords().sample);
  const auto before = Snapshot(dir);
  const RunResult result = RunDropswap(dir.path(), {std::string(1, c.mode)});
  EXPECT_EQ(result.exit_status, 5);
  // Several refusals share status 5, so the location tells them apart: 0004:0010 for a folder held
  // too long, 0004:0020 for names that reach one another and 0004:0030 for the log.
  EXPECT_EQ(result.standard_output, StopLine(5, "0004:0020"));
  EXPECT_EQ(Snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    EachPair, NameReachesAnotherTest,
    ::testing::Values(
        // Mode O would read RA's record through the link and erase it as a stale copy.
        LinkCase{"DropFileToSavedCopy", 'O', "EXITINFO.BBS", "EXITINFO.N$$", LinkCase::kRasRecord},
        LinkCase{"LowerCaseDropFileToSavedCopy", 'O', "exitinfo.bbs", "EXITINFO.N$$",
                 LinkCase::kRasRecord},
        // The leftover clean-up would erase the record.
        LinkCase{"DropFileToTemporary", 'O', "EXITINFO.BBS", "EXITINFO.$$$", LinkCase::kRasRecord},
        LinkCase{"SavedCopyToTemporary", 'N', "EXITINFO.N$$", "EXITINFO.$$$", LinkCase::kRasRecord},
        LinkCase{"TemporaryToDropFile", 'N', "EXITINFO.$$$", "EXITINFO.BBS",
                 LinkCase::kDoorsRecord}),
    CaseName<LinkCase>);

// A killed mode O leaves RA's file under both names: the next run goes through it.
TEST(NameReachesAnotherTest, ASecondHardLinkIsNoObstacle) {
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", TheRecords().sample);
  ASSERT_EQ(::link((dir / "EXITINFO.BBS").c_str(), (dir / "EXITINFO.N$$").c_str()), 0);
  const RunResult result = RunDropswap(dir.path(), {"O"});
  EXPECT_EQ(result.exit_status, 0);
  // Both names begin as one file and must end with different bytes. Writing the old form into the
  // shared file would change the saved copy too, so the drop file has to be replaced by a new one.
  EXPECT_EQ(Snapshot(dir), ConvertedO());
}

//
// The log named as one of the folder's files.
//

struct LogNameCase {
  const char* name;
  char mode;
  const char* log;  // relative to the node folder; "@" stands for its absolute path
  // Says how the log reaches the drop file. With kNone, `log` is passed as it stands; the others
  // make "ra.log" in a second folder and pass that path instead.
  enum { kNone, kLinkElsewhere, kDanglingLinkElsewhere, kHardLinkElsewhere } arrangement;
};

void PrintTo(const LogNameCase& c, std::ostream* out) { *out << c.name; }

class LogNamedAsADropFileTest : public ::testing::TestWithParam<LogNameCase> {};

TEST_P(LogNamedAsADropFileTest, IsRefusedWith5BeforeAnythingChanges) {
  const LogNameCase& c = GetParam();
  ScratchDir dir, elsewhere;
  WriteModeInput(dir, c.mode);
  std::string log = c.log;
  if (log.rfind('@', 0) == 0) log = dir.path() + log.substr(1);
  switch (c.arrangement) {
    case LogNameCase::kNone:
      break;
    case LogNameCase::kLinkElsewhere:
    case LogNameCase::kDanglingLinkElsewhere:
      ASSERT_EQ(::symlink((dir / log).c_str(), (elsewhere / "ra.log").c_str()), 0);
      log = elsewhere / "ra.log";
      break;
    case LogNameCase::kHardLinkElsewhere:
      ASSERT_EQ(::link((dir / log).c_str(), (elsewhere / "ra.log").c_str()), 0);
      log = elsewhere / "ra.log";
      break;
  }
  const auto before = Snapshot(dir);
  const auto elsewhere_before = Snapshot(elsewhere);
  const RunResult result = RunDropswap(dir.path(), {std::string(1, c.mode), log});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output, StopLine(5, "0004:0030"));
  EXPECT_EQ(result.standard_error,
            kBanner + "\n" + CauseLine("log " + log, "a drop file or lock, never a log"));
  EXPECT_EQ(Snapshot(dir), before);
  EXPECT_EQ(Snapshot(elsewhere), elsewhere_before);
}

// The names cover other letter cases, a leading "./" and an absolute path. Where the file does not
// exist yet, as with EXITINFO.N$$ in mode O, there is no file to compare, so the name itself has
// to be recognised.
INSTANTIATE_TEST_SUITE_P(
    EachName, LogNamedAsADropFileTest,
    ::testing::Values(
        // Mode O would append to RA's saved record, which does not exist yet.
        LogNameCase{"SavedCopyInModeO", 'O', "EXITINFO.N$$", LogNameCase::kNone},
        LogNameCase{"SavedCopyInLowerCase", 'O', "./exitinfo.n$$", LogNameCase::kNone},
        LogNameCase{"DropFileInModeN", 'N', "EXITINFO.BBS", LogNameCase::kNone},
        LogNameCase{"DropFileByAbsolutePath", 'N', "@/Exitinfo.Bbs", LogNameCase::kNone},
        LogNameCase{"Temporary", 'O', "EXITINFO.$$$", LogNameCase::kNone},
        LogNameCase{"LinkToTheSavedCopy", 'N', "EXITINFO.N$$", LogNameCase::kLinkElsewhere},
        LogNameCase{"DanglingLinkToTheSavedCopy", 'O', "EXITINFO.N$$",
                    LogNameCase::kDanglingLinkElsewhere},
        LogNameCase{"HardLinkOfTheDropFile", 'N', "EXITINFO.BBS", LogNameCase::kHardLinkElsewhere}),
    CaseName<LogNameCase>);

//
// Permissions and limits.
//

constexpr char kAccessAcl[] = "system.posix_acl_access";
// Belongs to a folder and is passed on to files created in it, while the access ACL governs the
// file that carries it.
constexpr char kDefaultAcl[] = "system.posix_acl_default";

// An ACL in the kernel's extended-attribute form: a version word, then tag, permissions, id.
std::string AclAttribute(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  std::string attribute;
  // Writes the low byte first, whatever the machine's own order: 4321 is 0x10E1, so as an id it
  // becomes E1 10 00 00.
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) attribute += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  // Each entry takes 8 bytes, so five entries and the version word make 44. The kernel accepts
  // entries only in its own order: owner, named users, owning group, mask, others.
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return attribute;
}

// Tags for the entries; kAnyone fills the id of those that name no particular user.
constexpr std::uint32_t kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kMask = 0x10,
                        kOther = 0x20, kAnyone = 0xFFFFFFFF;

// 0600 plus user 4321 (a door's own account) with read and write.
const std::string kDoorUserAcl = AclAttribute({{kUserObject, 6, kAnyone},
                                               {kUser, 6, 4321},
                                               {kGroupObject, 0, kAnyone},
                                               {kMask, 6, kAnyone},
                                               {kOther, 0, kAnyone}});

// An absent attribute and a failed read both give an empty string, so "" serves as "no ACL" in the
// comparisons.
std::string ReadAcl(const std::string& path, const char* attribute) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), attribute, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

// Creates the attribute or replaces it. False lets the tests skip themselves where ACLs cannot be
// set.
bool SetAcl(const std::string& path, const char* attribute, const std::string& acl) {
  return ::setxattr(path.c_str(), attribute, acl.data(), acl.size(), 0) == 0;
}

TEST(PermissionsTest, TheFilePutInPlaceKeepsTheAccessAclOfTheFileItReplaces) {
  ScratchDir dir;
  WriteModeInput(dir, 'O');
  const std::string drop_file = dir / "EXITINFO.BBS";
  if (!SetAcl(drop_file, kAccessAcl, kDoorUserAcl)) GTEST_SKIP() << "no ACLs on this file system";
  struct stat before;
  // Taken after the ACL is set, because setting it also changes the mode: with a mask present, the
  // group bits show the mask, here 6.
  ASSERT_EQ(::stat(drop_file.c_str(), &before), 0);
  // The order matters: mode N uses the saved copy that mode O has just left in the same folder.
  for (const char* mode : {"O", "N"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    if (*mode == 'N') {
      // The door's file, written in place as a door does, keeps its ACL.
      std::ofstream(drop_file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(TheRecords().door.data()),
                 static_cast<std::streamsize>(TheRecords().door.size()));
    }
    ASSERT_EQ(RunDropswap(dir.path(), {mode}).exit_status, 0);
    struct stat after;
    ASSERT_EQ(::stat(drop_file.c_str(), &after), 0);
    EXPECT_EQ(ReadAcl(drop_file, kAccessAcl), kDoorUserAcl);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
}

TEST(PermissionsTest, AnAclTheFolderWouldGiveIsNotKeptWhereTheOriginalHadNone) {
  ScratchDir dir;
  const std::string folder_default = AclAttribute({{kUserObject, 7, kAnyone},
                                                   {kUser, 7, 4321},
                                                   {kGroupObject, 5, kAnyone},
                                                   {kMask, 7, kAnyone},
                                                   {kOther, 5, kAnyone}});
  if (!SetAcl(dir.path(), kDefaultAcl, folder_default))
    GTEST_SKIP() << "no ACLs on this file system";
  WriteModeInput(dir, 'O');
  const std::string drop_file = dir / "EXITINFO.BBS";
  // RA's file was made without the folder's ACL, as a copy from elsewhere is.
  ::removexattr(drop_file.c_str(), kAccessAcl);
  // Comes after the ACL is removed: while a mask exists, chmod sets the mask rather than the
  // owning group's permissions.
  ASSERT_EQ(::chmod(drop_file.c_str(), 0640), 0);
  // Proves that the starting file really has no ACL, as the result of the removal is not checked.
  ASSERT_EQ(ReadAcl(drop_file, kAccessAcl), "");
  ASSERT_EQ(RunDropswap(dir.path(), {"O"}).exit_status, 0);
  // A file newly created here inherits an entry for user 4321 from the folder, so the replacement
  // has to lose it to match the original.
  EXPECT_EQ(ReadAcl(drop_file, kAccessAcl), "");
  struct stat after;
  ASSERT_EQ(::stat(drop_file.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST(LimitsTest, AFileSizeLimitIsAFullDiskThatLeavesNoTemporaryFile) {
  for (const char mode : {'O', 'N'}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    ScratchDir dir;
    WriteModeInput(dir, mode);
    const auto before = Snapshot(dir);
    RunOptions options;
    options.directory = dir.path();
    options.arguments = {std::string(1, mode)};
    options.file_size_limit = 1000;  // below either record
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.signal, 0) << "killed by SIGXFSZ";
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_EQ(result.standard_output, StopLine(101, mode == 'O' ? "0001:0048" : "0002:0058"));
    EXPECT_EQ(result.standard_error,
              kBanner + "\n" + CauseLine("EXITINFO.$$$", "the disk is full"));
    EXPECT_EQ(Snapshot(dir), before);
  }
}

}  // namespace
}  // namespace dropswap::testing
