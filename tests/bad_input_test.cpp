// SPDX-License-Identifier: MIT
// Hostile directories, log paths, arguments and standard streams: every run ends as the rules
// say, never hangs, and leaves the drop files whole.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/small_file_system.h"

namespace dropswap::testing {
namespace {

constexpr char kBullet[] = "\xE2\x96\xA0";  // U+25A0, the bullet as UTF-8
const std::string kClosingLine = std::string(kBullet) + " Thanks for using DROPSWAP.";
const std::string kToOldLine =
    std::string(kBullet) + " Converting EXITINFO.BBS (v2.00) to EXITINFO.BBS (v1.10/v1.11).\n";
const std::string kToNewLine =
    std::string(kBullet) + " Converting EXITINFO.BBS (v1.10/v1.11) to EXITINFO.BBS (v2.00).\n";
const std::string kUsageRow = "Use : DROPSWAP <O|N> [LogFile path and Name]\n";

enum class Mode { kO, kN };

const char* Letter(Mode mode) { return mode == Mode::kO ? "O" : "N"; }
const std::string& SuccessLine(Mode mode) { return mode == Mode::kO ? kToOldLine : kToNewLine; }

// RA's record, the old-layout file the door leaves, and what the program makes of them.
struct Records {
  Bytes sample = SampleNewRecord(11);
  Bytes door = MakeDoor(sample);
  Bytes old_record = ExpectedOldRecord(sample);
  Bytes merged = ExpectedNewRecord(door, sample);
  Bytes stale_copy = SeededBytes(2363, 9);
  Bytes leftover = SeededBytes(100, 8);

  static Bytes MakeDoor(const Bytes& sample) {
    Bytes door = ExpectedOldRecord(sample);
    PutWord(door, kOldTimeLeftOffset, 12);
    return door;
  }
};

const Records& TheRecords() {
  static const Records records;
  return records;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One directory entry as lstat sees it; a regular file with its bytes.
struct EntryState {
  std::string kind;
  unsigned mode = 0;
  Bytes bytes;
  friend bool operator==(const EntryState&, const EntryState&) = default;
};
using Listing = std::map<std::string, EntryState>;

Listing Snapshot(const std::string& directory) {
  Listing listing;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  for (const auto& name : names) {
    const std::string path = directory + "/" + name;
    struct stat status;
    EntryState state;
    if (::lstat(path.c_str(), &status) != 0) {
      state.kind = "vanished";
    } else {
      state.mode = status.st_mode & 07777;
      if (S_ISREG(status.st_mode)) {
        state.kind = "file";
        // A huge sparse file is told by its size; reading it would take minutes.
        if (status.st_size <= (1 << 20))
          state.bytes = ReadBytes(path);
        else
          state.kind += " of " + std::to_string(status.st_size) + " bytes";
      } else if (S_ISDIR(status.st_mode)) {
        state.kind = "directory";
      } else if (S_ISLNK(status.st_mode)) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        state.kind = "link -> " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
        state.mode = 0;
      } else if (S_ISFIFO(status.st_mode)) {
        state.kind = "fifo";
      } else if (S_ISSOCK(status.st_mode)) {
        state.kind = "socket";
      } else if (S_ISCHR(status.st_mode)) {
        state.kind = "character device " + std::to_string(major(status.st_rdev)) + "," +
                     std::to_string(minor(status.st_rdev));
      } else {
        state.kind = "other";
      }
    }
    listing[name] = state;
  }
  return listing;
}

std::string Describe(const Listing& listing) {
  const Records& r = TheRecords();
  std::ostringstream out;
  for (const auto& [name, state] : listing) {
    out << "  " << name << ": " << state.kind;
    if (state.kind == "file") {
      out << " 0" << std::oct << state.mode << std::dec << ", " << state.bytes.size() << " bytes";
      if (state.bytes == r.sample) out << " (RA's record)";
      if (state.bytes == r.door) out << " (the door's record)";
      if (state.bytes == r.old_record) out << " (the old layout of RA's record)";
      if (state.bytes == r.merged) out << " (the merged record)";
    }
    out << "\n";
  }
  return listing.empty() ? "  (empty)\n" : out.str();
}

std::string Names(const Listing& listing) {
  std::string names;
  for (const auto& entry : listing) names += entry.first + " ";
  return names;
}

// A socket file stays behind its closed socket; bound relative to keep within sun_path.
bool MakeSocket(const std::string& directory, const std::string& name) {
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || ::chdir(directory.c_str()) != 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool bound = socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&address),
                                           sizeof address) == 0;
  if (socket >= 0) ::close(socket);
  const bool back = ::fchdir(here) == 0;
  ::close(here);
  return bound && back;
}

// As root, a device node of the test's own: a run that wrongly removed or replaced it must not
// take the system's device with it. An ordinary user gets the system's, which it cannot remove.
// Empty when root may not make or use device nodes here (a nodev mount).
std::string MakeDevice(const std::string& path, unsigned minor_number, const char* system_device) {
  if (::geteuid() != 0) return system_device;
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor_number)) != 0) return "";
  const int usable = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (usable < 0) {
    ::unlink(path.c_str());
    return "";
  }
  ::close(usable);
  return path;
}

std::string StopLine(int error, const char* location) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03d at %s.\r\n", error, location);
  return line;
}

RunResult RunWithTimeout(const std::string& directory, const std::vector<std::string>& arguments,
                         bool close_output = false, bool close_error = false) {
  RunOptions options;
  options.directory = directory;
  options.arguments = arguments;
  options.close_standard_output = close_output;
  options.close_standard_error = close_error;
  options.timeout_seconds = 10;
  return RunProgram(options);
}

// The directory each mode expects: mode O RA's new-layout file, mode N the door's file and
// the saved copy.
void WriteBase(const std::string& directory, Mode mode) {
  const Records& r = TheRecords();
  if (mode == Mode::kO) {
    WriteBytes(directory + "/EXITINFO.BBS", r.sample);
  } else {
    WriteBytes(directory + "/EXITINFO.BBS", r.door);
    WriteBytes(directory + "/EXITINFO.N$$", r.sample);
  }
}

// What a successful run leaves.
void ExpectConverted(const Listing& after, Mode mode) {
  const Records& r = TheRecords();
  if (mode == Mode::kO) {
    ASSERT_EQ(Names(after), "EXITINFO.BBS EXITINFO.N$$ ");
    EXPECT_EQ(after.at("EXITINFO.BBS").bytes, r.old_record);
    EXPECT_EQ(after.at("EXITINFO.N$$").bytes, r.sample);
  } else {
    ASSERT_EQ(Names(after), "EXITINFO.BBS ");
    EXPECT_EQ(after.at("EXITINFO.BBS").bytes, r.merged);
  }
}

//
// Hostile entries under the drop-file names.
//

enum class Kind {
  kDirectory,
  kDanglingLink,
  kFifo,
  kSocket,
  kNullDevice,    // the null device (an ordinary user: a symbolic link to it)
  kZeroDevice,    // a symbolic link to a zero device
  kReadOnly,      // the file the mode expects under that name, owner-write bit clear
  kPlain,         // the file the mode expects under that name, spelled as the row says
  kLinkOutside,   // a symbolic link to that file, kept in another directory
  kLinkReadOnly,  // the same, the file there read-only
  kStranger,      // an unrelated 1000-byte file
};

// What the directory holds afterwards, entry by entry.
enum class Content { kOldRecord, kSample, kMerged, kAsBefore };
struct After {
  std::string name;
  Content content;
  std::string was = "";  // kAsBefore: the entry's name before the run, when it moved
};

struct Outcome {
  int exit_status;
  std::string stop_line;     // the "Runtime error" line; empty when the run ends otherwise
  std::vector<After> after;  // empty: nothing changed
};

const std::vector<After> kConvertedO = {{"EXITINFO.BBS", Content::kOldRecord},
                                        {"EXITINFO.N$$", Content::kSample}};
const std::vector<After> kConvertedN = {{"EXITINFO.BBS", Content::kMerged}};

struct EntryCase {
  const char* name;
  const char* entry;  // the hostile entry's name as it stands in the directory
  Kind kind;
  bool beside_base;  // the mode's file of the same name in another case stays beside it
  Outcome mode_o;
  Outcome mode_n;
};

// Test names and failures show the case by its name.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The bytes the mode expects under a name, or the leftover for the temporary file.
Bytes ExpectedBytes(const std::string& entry, Mode mode) {
  const Records& r = TheRecords();
  if (SameNameIgnoringCase(entry, "EXITINFO.BBS")) return mode == Mode::kO ? r.sample : r.door;
  if (SameNameIgnoringCase(entry, "EXITINFO.N$$"))
    return mode == Mode::kO ? r.stale_copy : r.sample;
  return r.leftover;
}

void MakeEntry(const ScratchDir& dir, const ScratchDir& outside, const EntryCase& c, Mode mode) {
  const std::string path = dir / c.entry;
  const Bytes bytes = ExpectedBytes(c.entry, mode);
  switch (c.kind) {
    case Kind::kDirectory:
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      break;
    case Kind::kDanglingLink:
      ASSERT_EQ(::symlink((outside / "nowhere").c_str(), path.c_str()), 0);
      break;
    case Kind::kFifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::kSocket:
      ASSERT_TRUE(MakeSocket(dir.path(), c.entry));
      break;
    case Kind::kNullDevice:
    case Kind::kZeroDevice: {
      const bool null = c.kind == Kind::kNullDevice;
      const std::string device = MakeDevice(null ? path : outside / "zero", null ? 3 : 5,
                                            null ? "/dev/null" : "/dev/zero");
      if (device.empty()) GTEST_SKIP() << "root may not make device nodes here";
      if (device != path) {
        ASSERT_EQ(::symlink(device.c_str(), path.c_str()), 0);
      }
      break;
    }
    case Kind::kReadOnly:
      WriteBytes(path, bytes);
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
      break;
    case Kind::kPlain:
      WriteBytes(path, bytes);
      break;
    case Kind::kLinkOutside:
    case Kind::kLinkReadOnly:
      WriteBytes(outside / "target", bytes);
      if (c.kind == Kind::kLinkReadOnly) {
        ASSERT_EQ(::chmod((outside / "target").c_str(), 0444), 0);
      }
      ASSERT_EQ(::symlink((outside / "target").c_str(), path.c_str()), 0);
      break;
    case Kind::kStranger:
      WriteBytes(path, SeededBytes(1000, 5));
      break;
  }
}

void ExpectAfter(const Listing& before, const Listing& after, const std::vector<After>& expected) {
  const Records& r = TheRecords();
  if (expected.empty()) {
    EXPECT_EQ(after, before) << "the directory changed";
    return;
  }
  std::string names;
  std::map<std::string, const After*> by_name;
  for (const auto& a : expected) by_name[a.name] = &a;
  for (const auto& entry : by_name) names += entry.first + " ";
  ASSERT_EQ(Names(after), names);
  for (const auto& a : expected) {
    const EntryState& got = after.at(a.name);
    SCOPED_TRACE(a.name);
    switch (a.content) {
      case Content::kOldRecord:
        EXPECT_EQ(got.kind, "file");
        EXPECT_EQ(got.bytes, r.old_record);
        break;
      case Content::kSample:
        EXPECT_EQ(got.kind, "file");
        EXPECT_EQ(got.bytes, r.sample);
        break;
      case Content::kMerged:
        EXPECT_EQ(got.kind, "file");
        EXPECT_EQ(got.bytes, r.merged);
        break;
      case Content::kAsBefore:
        EXPECT_EQ(got, before.at(a.was.empty() ? a.name : a.was));
        break;
    }
  }
}

class BadInputEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(BadInputEntryTest, RunEndsAsTheRulesSayAndNeverHangs) {
  const EntryCase& c = GetParam();
  for (const Mode mode : {Mode::kO, Mode::kN}) {
    const Outcome& expected = mode == Mode::kO ? c.mode_o : c.mode_n;
    ScratchDir dir, outside;
    WriteBase(dir.path(), mode);
    if (!c.beside_base) {
      for (const auto& name : dir.List())
        if (SameNameIgnoringCase(name, c.entry)) ::unlink((dir / name).c_str());
    }
    MakeEntry(dir, outside, c, mode);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    const Listing before = Snapshot(dir.path());
    const Listing outside_before = Snapshot(outside.path());

    const RunResult result = RunWithTimeout(dir.path(), {Letter(mode)});
    const Listing after = Snapshot(dir.path());
    SCOPED_TRACE(std::string(c.name) + ", mode " + Letter(mode) + "\nbefore:\n" + Describe(before) +
                 "after:\n" + Describe(after) + "standard output: " + result.standard_output);

    ASSERT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_status, expected.exit_status);
    EXPECT_EQ(result.standard_output, expected.stop_line);
    if (expected.stop_line.empty()) {
      EXPECT_NE(result.standard_error.find(kClosingLine), std::string::npos);
    } else {
      EXPECT_EQ(result.standard_error.find(kClosingLine), std::string::npos);
    }
    ExpectAfter(before, after, expected.after);
    EXPECT_EQ(Snapshot(outside.path()), outside_before) << "a link's target was touched";
  }
}

const Outcome kNotFound{5, "", {}};
const Outcome kNoSavedCopy{6, "", {}};
const Outcome kSuccessO{0, "", kConvertedO};
const Outcome kSuccessN{0, "", kConvertedN};
// The saved copy's name is taken by something that cannot be erased: the rename refuses it.
const Outcome kRenameRefused{5, StopLine(5, "0001:0068"), {}};
// A leftover temporary file that cannot be removed stops the run before anything else.
const Outcome kLeftoverStaysO{5, StopLine(5, "0001:0010"), {}};
const Outcome kLeftoverStaysN{5, StopLine(5, "0002:0010"), {}};

INSTANTIATE_TEST_SUITE_P(
    UnderEachDropFileName, BadInputEntryTest,
    ::testing::Values(
        EntryCase{"BbsDirectory", "EXITINFO.BBS", Kind::kDirectory, false, kNotFound, kNotFound},
        EntryCase{"BbsDanglingLink", "EXITINFO.BBS", Kind::kDanglingLink, false, kNotFound,
                  kNotFound},
        EntryCase{"BbsFifo", "EXITINFO.BBS", Kind::kFifo, false, kNotFound, kNotFound},
        EntryCase{"BbsSocket", "EXITINFO.BBS", Kind::kSocket, false, kNotFound, kNotFound},
        EntryCase{"BbsNullDevice", "EXITINFO.BBS", Kind::kNullDevice, false, kNotFound, kNotFound},
        EntryCase{"BbsLinkToZeroDevice", "EXITINFO.BBS", Kind::kZeroDevice, false, kNotFound,
                  kNotFound},
        EntryCase{"BbsLinkToReadOnlyFile", "EXITINFO.BBS", Kind::kLinkReadOnly, false, kNotFound,
                  kNotFound},
        // A link is never a drop file: the file it points to is neither read nor written.
        EntryCase{"BbsLinkToGoodFile", "EXITINFO.BBS", Kind::kLinkOutside, false, kNotFound,
                  kNotFound},
        EntryCase{"BbsLowerCaseDirectory", "exitinfo.bbs", Kind::kDirectory, false, kNotFound,
                  kNotFound},
        // The exact spelling is found first, and replaced in place; the other is left alone.
        EntryCase{
            "BbsBesideAnotherSpelling",
            "exitinfo.bbs",
            Kind::kStranger,
            true,
            {0,
             "",
             {{"EXITINFO.BBS", Content::kOldRecord},
              {"EXITINFO.N$$", Content::kSample},
              {"exitinfo.bbs", Content::kAsBefore}}},
            {0, "", {{"EXITINFO.BBS", Content::kMerged}, {"exitinfo.bbs", Content::kAsBefore}}}},

        EntryCase{"SavedCopyDirectory", "EXITINFO.N$$", Kind::kDirectory, false, kRenameRefused,
                  kNoSavedCopy},
        EntryCase{"SavedCopyDanglingLink", "EXITINFO.N$$", Kind::kDanglingLink, false,
                  kRenameRefused, kNoSavedCopy},
        EntryCase{"SavedCopyFifo", "EXITINFO.N$$", Kind::kFifo, false, kRenameRefused,
                  kNoSavedCopy},
        EntryCase{"SavedCopySocket", "EXITINFO.N$$", Kind::kSocket, false, kRenameRefused,
                  kNoSavedCopy},
        EntryCase{"SavedCopyNullDevice", "EXITINFO.N$$", Kind::kNullDevice, false, kRenameRefused,
                  kNoSavedCopy},
        EntryCase{"SavedCopyLinkToReadOnlyFile", "EXITINFO.N$$", Kind::kLinkReadOnly, false,
                  kRenameRefused, kNoSavedCopy},
        // Neither read as the saved copy nor erased as a stale one.
        EntryCase{"SavedCopyLinkToGoodFile", "EXITINFO.N$$", Kind::kLinkOutside, false,
                  kRenameRefused, kNoSavedCopy},
        EntryCase{"SavedCopyLowerCase", "exitinfo.n$$", Kind::kPlain, false, kSuccessO, kSuccessN},
        EntryCase{"SavedCopyMixedCaseDirectory", "Exitinfo.N$$", Kind::kDirectory, false,
                  kRenameRefused, kNoSavedCopy},

        EntryCase{"TemporaryDirectory", "EXITINFO.$$$", Kind::kDirectory, false, kLeftoverStaysO,
                  kLeftoverStaysN},
        EntryCase{"TemporaryReadOnly", "EXITINFO.$$$", Kind::kReadOnly, false, kLeftoverStaysO,
                  kLeftoverStaysN},
        EntryCase{"TemporaryMixedCaseDirectory", "Exitinfo.$$$", Kind::kDirectory, false,
                  kLeftoverStaysO, kLeftoverStaysN},
        // Only a regular file is a leftover of ours: anything else under the name stays.
        EntryCase{"TemporaryDanglingLink", "EXITINFO.$$$", Kind::kDanglingLink, false,
                  kLeftoverStaysO, kLeftoverStaysN},
        EntryCase{"TemporaryLinkToAFile", "EXITINFO.$$$", Kind::kLinkOutside, false,
                  kLeftoverStaysO, kLeftoverStaysN},
        EntryCase{"TemporaryNullDevice", "EXITINFO.$$$", Kind::kNullDevice, false, kLeftoverStaysO,
                  kLeftoverStaysN},
        EntryCase{"TemporaryFifo", "EXITINFO.$$$", Kind::kFifo, false, kLeftoverStaysO,
                  kLeftoverStaysN},
        EntryCase{"TemporarySocket", "EXITINFO.$$$", Kind::kSocket, false, kLeftoverStaysO,
                  kLeftoverStaysN}),
    [](const auto& test) { return std::string(test.param.name); });

//
// Every size class of EXITINFO.BBS.
//

// A sparse file: the size is what counts, not the bytes.
bool WriteSized(const std::string& path, const Bytes& head, off_t size) {
  WriteBytes(path, head);
  return ::truncate(path.c_str(), size) == 0;
}

TEST(BadInputSizeTest, EachModeAcceptsOnlyItsOwnRecordSize) {
  const Records& r = TheRecords();
  const off_t kFourGiB = off_t{1} << 32;
  const std::vector<off_t> sizes = {0,
                                    1,
                                    1492,
                                    1493,
                                    1494,
                                    2362,
                                    2363,
                                    2364,
                                    1493 + 65536,
                                    2363 + 65536,
                                    kFourGiB + 1493,
                                    kFourGiB + 2363};
  for (const Mode mode : {Mode::kO, Mode::kN}) {
    for (const off_t size : sizes) {
      const off_t accepted = mode == Mode::kO ? 2363 : 1493;
      ScratchDir dir;
      WriteBase(dir.path(), mode);
      const Bytes& good = mode == Mode::kO ? r.sample : r.door;
      const Bytes head = size == accepted
                             ? good
                             : SeededBytes(static_cast<size_t>(std::min<off_t>(size, 4096)), 2);
      if (!WriteSized(dir / "EXITINFO.BBS", head, size)) {
        std::cout << "skipped size " << size << ": the file system refuses it\n";
        continue;
      }
      const Listing before = Snapshot(dir.path());
      const RunResult result = RunWithTimeout(dir.path(), {Letter(mode)});
      const Listing after = Snapshot(dir.path());
      SCOPED_TRACE(std::string("size ") + std::to_string(size) + ", mode " + Letter(mode) +
                   "\nafter:\n" + Describe(after));
      ASSERT_FALSE(result.timed_out);
      EXPECT_EQ(result.standard_output, "");
      if (size == accepted) {
        EXPECT_EQ(result.exit_status, 0);
        ExpectConverted(after, mode);
      } else {
        EXPECT_EQ(result.exit_status, mode == Mode::kO ? 7 : 4);
        EXPECT_TRUE(after == before) << "the directory changed";
      }
    }
  }
}

//
// Log paths that cannot take the event, and some that can.
//

enum class LogKind { kDirectory, kFifo, kSocket, kReadOnly, kWriteOnly, kFullDevice, kNullDevice };

struct LogCase {
  const char* name;
  LogKind kind;
  int exit_status;
};

// Test names and failures show the case by its name.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

const std::string kOldLog = "> 01-Jan 00:00:00 an earlier event\r\n> 01-Jan 00:00:00 line 2\r\n";

// Two event lines with one timestamp, for the mode's conversion.
std::string EventPattern(Mode mode) {
  return std::string("> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] DROPSWAP ") +
         "Converting EXITINFO\\.BBS to " + (mode == Mode::kO ? "OLD" : "NEW") +
         " format\\.\r\n> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] " +
         "DROPSWAP v0\\.50\r\n";
}

class BadInputLogTest : public ::testing::TestWithParam<LogCase> {};

// Mode O's status decides whether a door runs: a log it cannot have stops it before anything
// changes. Mode N has merged by the time its log fails.
TEST_P(BadInputLogTest, ModeOStopsBeforeItChangesAnythingAndModeNAfterTheMerge) {
  const LogCase& c = GetParam();
  for (const Mode mode : {Mode::kO, Mode::kN}) {
    ScratchDir dir, log_dir;
    WriteBase(dir.path(), mode);
    std::string log = log_dir / "ra.log";
    switch (c.kind) {
      case LogKind::kDirectory:
        ASSERT_EQ(::mkdir(log.c_str(), 0755), 0);
        break;
      case LogKind::kFifo:
        ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
        break;
      case LogKind::kSocket:
        ASSERT_TRUE(MakeSocket(log_dir.path(), "ra.log"));
        break;
      case LogKind::kReadOnly:
      case LogKind::kWriteOnly:
        log_dir.WriteText("ra.log", kOldLog);
        ASSERT_EQ(::chmod(log.c_str(), c.kind == LogKind::kReadOnly ? 0444 : 0200), 0);
        break;
      case LogKind::kFullDevice:
      case LogKind::kNullDevice: {
        const bool full = c.kind == LogKind::kFullDevice;
        log = MakeDevice(log, full ? 7 : 3, full ? "/dev/full" : "/dev/null");
        if (log.empty()) GTEST_SKIP() << "root may not make device nodes here";
        break;
      }
    }
    const Listing log_before = Snapshot(log_dir.path());
    const Listing before = Snapshot(dir.path());

    const RunResult result = RunWithTimeout(dir.path(), {Letter(mode), log});
    SCOPED_TRACE(std::string(c.name) + ", mode " + Letter(mode) + "\nlog directory after:\n" +
                 Describe(Snapshot(log_dir.path())) + "standard output: " + result.standard_output);
    ASSERT_FALSE(result.timed_out) << "the run hung";
    EXPECT_EQ(result.exit_status, c.exit_status);
    const bool untouched = mode == Mode::kO && c.exit_status != 0;
    if (untouched) {
      EXPECT_TRUE(Snapshot(dir.path()) == before) << "the directory changed";
      EXPECT_EQ(result.standard_error.find(SuccessLine(mode)), std::string::npos);
    } else {
      ExpectConverted(Snapshot(dir.path()), mode);
      EXPECT_NE(result.standard_error.find(SuccessLine(mode)), std::string::npos);
    }
    if (c.exit_status == 0) {
      EXPECT_EQ(result.standard_output, "");
      EXPECT_NE(result.standard_error.find(kClosingLine), std::string::npos);
    } else {
      // Mode O's event goes just before the change (segment 1), the rest of the log's calls
      // are segment 3.
      char pattern[64];
      std::snprintf(pattern, sizeof pattern, "Runtime error %03d at 000[13]:[0-9A-F]{4}\\.\r\n",
                    c.exit_status);
      EXPECT_TRUE(std::regex_match(result.standard_output, std::regex(pattern)))
          << result.standard_output;
      EXPECT_EQ(result.standard_error.find(kClosingLine), std::string::npos);
    }
    if (c.kind == LogKind::kWriteOnly) {
      // Whether or not the process may read it, a log it may write gets the event appended.
      ASSERT_EQ(::chmod(log.c_str(), 0600), 0);  // for this test's own reading
      const Listing log_after = Snapshot(log_dir.path());
      ASSERT_EQ(Names(log_after), "ra.log ");
      const std::string text = Text(log_after.at("ra.log").bytes);
      ASSERT_TRUE(text.starts_with(kOldLog)) << text;
      EXPECT_TRUE(std::regex_match(text.substr(kOldLog.size()), std::regex(EventPattern(mode))))
          << text;
    } else {
      EXPECT_TRUE(Snapshot(log_dir.path()) == log_before) << "the log directory changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachLogKind, BadInputLogTest,
    ::testing::Values(LogCase{"Directory", LogKind::kDirectory, 5},
                      LogCase{"Fifo", LogKind::kFifo, 5}, LogCase{"Socket", LogKind::kSocket, 5},
                      LogCase{"ReadOnly", LogKind::kReadOnly, 5},
                      LogCase{"WriteOnly", LogKind::kWriteOnly, 0},
                      LogCase{"DeviceThatRefusesWrites", LogKind::kFullDevice, 101},
                      LogCase{"NullDevice", LogKind::kNullDevice, 0}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BadInputFullDiskTest, LogOnAFullFileSystemStopsWith101AndKeepsItsOldLines) {
  SmallFileSystem disk;
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  // A log of whole pages, so the event needs a block that the full disk cannot give.
  std::string old_log;
  while (old_log.size() + 36 <= 4096) old_log += "> 01-Jan 00:00:00 an earlier line\r\n";
  old_log.append(4096 - old_log.size(), '.');
  disk.root().WriteText("RA.LOG", old_log);
  ASSERT_TRUE(disk.Fill());

  ScratchDir dir;
  WriteBase(dir.path(), Mode::kO);
  for (const Mode mode : {Mode::kO, Mode::kN}) {
    SCOPED_TRACE(std::string("mode ") + Letter(mode));
    const Listing before = Snapshot(dir.path());
    const RunResult result = RunWithTimeout(dir.path(), {Letter(mode), disk.root() / "ra.log"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 101);
    EXPECT_TRUE(std::regex_match(result.standard_output,
                                 std::regex("Runtime error 101 at 000[13]:[0-9A-F]{4}\\.\r\n")))
        << result.standard_output;
    EXPECT_EQ(result.standard_error.find(kClosingLine), std::string::npos);
    EXPECT_EQ(Text(disk.root().Read("RA.LOG")), old_log);
    if (mode == Mode::kN) {
      ExpectConverted(Snapshot(dir.path()), mode);
      break;
    }
    // Mode O stopped before it changed anything; converted without a log, the door's turn
    // leaves its own old-layout file for mode N.
    EXPECT_TRUE(Snapshot(dir.path()) == before) << "the directory changed";
    ASSERT_EQ(RunWithTimeout(dir.path(), {"O"}).exit_status, 0);
    WriteBytes(dir / "EXITINFO.BBS", TheRecords().door);
  }
}

//
// Arguments.
//

TEST(BadInputArgumentsTest, OnlyASingleModeLetterIsAcceptedWhateverTheLength) {
  auto letter_and_high_bytes = [](char letter, std::size_t length) {
    std::string text(length, '\xCF');
    if (length > 0) text[0] = letter;
    return text;
  };
  const std::vector<std::string> first_arguments = {
      "",      // length 0
      "\xCF",  // "O" with the high bit set
      "\xCE",  // "N" with the high bit set
      "\xEF",  // "o" with the high bit set
      "\xEE",  // "n" with the high bit set
      "\x80",
      "\xFF",
      letter_and_high_bytes('O', 2),
      letter_and_high_bytes('n', 2),
      letter_and_high_bytes('O', 255),
      letter_and_high_bytes('O', 256),
      // A length kept in one byte would read 257 and 513 as 1.
      letter_and_high_bytes('O', 257),
      letter_and_high_bytes('N', 257),
      letter_and_high_bytes('o', 513),
      letter_and_high_bytes('O', 1000),
  };
  ScratchDir dir, log_dir;
  WriteBase(dir.path(), Mode::kO);
  const Listing before = Snapshot(dir.path());
  for (const auto& first : first_arguments) {
    SCOPED_TRACE("first argument of " + std::to_string(first.size()) + " bytes");
    const RunResult result = RunWithTimeout(dir.path(), {first, log_dir / "never.log"});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find(kUsageRow), std::string::npos);
    EXPECT_TRUE(Snapshot(dir.path()) == before) << "after:\n" << Describe(Snapshot(dir.path()));
    EXPECT_TRUE(log_dir.List().empty());
  }
}

// Directories down from `base` (which exists) and a file name of up to 255 bytes that make a
// path of exactly `length` bytes; lower-case letters and bytes above 0x7F in every component.
std::string MakeLongPath(const std::string& base, std::size_t length) {
  const auto piece = [](std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
      text += i % 7 == 6 ? '\xE4' : static_cast<char>('a' + static_cast<int>(i % 26));
    return text;
  };
  std::string path = base;
  while (length - path.size() - 1 > 255) {
    const std::size_t left = length - path.size();
    const std::size_t component = std::max<std::size_t>(1, std::min<std::size_t>(250, left - 257));
    path += "/" + piece(component);
    if (::mkdir(path.c_str(), 0755) != 0) {
      ADD_FAILURE() << "cannot make a directory of the long path: " << std::strerror(errno);
      return path;
    }
  }
  return path + "/" + piece(length - path.size() - 1);
}

TEST(BadInputArgumentsTest, LongLogPathIsUsedWhole) {
  for (const std::size_t length : {std::size_t{300}, std::size_t{4000}}) {
    SCOPED_TRACE("a log path of " + std::to_string(length) + " bytes");
    ScratchDir dir, log_dir;
    WriteBase(dir.path(), Mode::kO);
    const std::string log = MakeLongPath(log_dir.path(), length);
    ASSERT_EQ(log.size(), length);
    const RunResult result = RunWithTimeout(dir.path(), {"O", log});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    ExpectConverted(Snapshot(dir.path()), Mode::kO);
    EXPECT_TRUE(std::regex_match(Text(ReadBytes(log)), std::regex(EventPattern(Mode::kO))))
        << "log: " << Text(ReadBytes(log));
  }
}

TEST(BadInputArgumentsTest, BytesAboveAsciiInTheLogPathAreKeptAsTyped) {
  ScratchDir log_dir;
  log_dir.WriteText("LOG\x84.TXT", kOldLog);  // code page 437: 0x84 is a-umlaut, 0x8E its capital
  const auto run = [&](const std::string& name) {
    ScratchDir dir;
    WriteBase(dir.path(), Mode::kO);
    const RunResult result = RunWithTimeout(dir.path(), {"o", log_dir / name});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << name << ": " << result.standard_output;
  };
  run("r\x84sum\xE9\xFF.log");
  run("log\x8E.txt");  // no ASCII letter case makes 0x8E match 0x84: a new log
  run("log\x84.txt");  // ASCII letters match regardless of case: the existing log
  ASSERT_EQ(log_dir.List(),
            (std::vector<std::string>{"LOG\x84.TXT", "log\x8E.txt", "r\x84sum\xE9\xFF.log"}));
  const std::regex event(EventPattern(Mode::kO));
  EXPECT_TRUE(std::regex_match(Text(log_dir.Read("r\x84sum\xE9\xFF.log")), event));
  EXPECT_TRUE(std::regex_match(Text(log_dir.Read("log\x8E.txt")), event));
  const std::string appended = Text(log_dir.Read("LOG\x84.TXT"));
  ASSERT_TRUE(appended.starts_with(kOldLog)) << appended;
  EXPECT_TRUE(std::regex_match(appended.substr(kOldLog.size()), event)) << appended;
}

//
// Closed standard streams: no drop file and no log may take the place of one.
//

enum class Scenario { kConvertO, kConvertN, kShortSavedCopy };

TEST(BadInputStreamsTest, ClosedStandardStreamsChangeNeitherStatusNorFiles) {
  struct Streams {
    const char* name;
    bool close_output, close_error;
  };
  const Records& r = TheRecords();
  for (const Streams streams :
       {Streams{"standard output closed", true, false},
        Streams{"standard error closed", false, true}, Streams{"both closed", true, true}}) {
    for (const Scenario scenario :
         {Scenario::kConvertO, Scenario::kConvertN, Scenario::kShortSavedCopy}) {
      ScratchDir dir, log_dir;
      const Mode mode = scenario == Scenario::kConvertO ? Mode::kO : Mode::kN;
      WriteBase(dir.path(), mode);
      if (scenario == Scenario::kShortSavedCopy)
        WriteBytes(dir / "EXITINFO.N$$", SeededBytes(2000, 6));
      const Listing before = Snapshot(dir.path());

      const RunResult result = RunWithTimeout(dir.path(), {Letter(mode), log_dir / "ra.log"},
                                              streams.close_output, streams.close_error);
      const Listing after = Snapshot(dir.path());
      SCOPED_TRACE(std::string(streams.name) + ", mode " + Letter(mode) +
                   (scenario == Scenario::kShortSavedCopy ? ", short saved copy" : "") +
                   "\nafter:\n" + Describe(after));
      ASSERT_FALSE(result.timed_out);
      if (scenario == Scenario::kShortSavedCopy) {
        EXPECT_EQ(result.exit_status, 100);
        EXPECT_EQ(result.standard_output, streams.close_output ? "" : StopLine(100, "0002:0030"));
        EXPECT_TRUE(after == before) << "a drop file changed";
        EXPECT_EQ(after.at("EXITINFO.BBS").bytes, r.door);
        EXPECT_TRUE(log_dir.List().empty());
      } else {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.standard_output, "");
        ExpectConverted(after, mode);
        const std::string log = Text(log_dir.Read("ra.log"));
        EXPECT_TRUE(std::regex_match(log, std::regex(EventPattern(mode)))) << "log: " << log;
      }
    }
  }
}

}  // namespace
}  // namespace dropswap::testing
