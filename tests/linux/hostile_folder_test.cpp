// SPDX-License-Identifier: MIT
// Hostile node folders: symbolic links and FIFOs under the program's names, a link to a file
// only root may read, a log that reaches a drop file by any road, and a sticky folder where
// RA's file belongs to another user. The run stops before anything changes.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/linux/node_folder.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

constexpr int kBbsUser = 4321;    // owns the drop files
constexpr int kThirdUser = 5432;  // neither the folder's owner nor the file's

bool IsRoot() { return ::geteuid() == 0; }

std::string KindScreen(const KindScreen& kind, const std::string& cause) {
  return kBanner + "\n" + kind.screen + kClosing + cause;
}

const std::string kLinkedSavedCopyCause =
    CauseLine("EXITINFO.N$$", "a symbolic link, which is never followed");

//
// No symbolic link and no FIFO under the program's names.
//

struct NonRegularCase {
  const char* name;
  char mode;
  const char* entry;  // the name that is no regular file
  enum Kind { kLinkOutside, kFifo } kind;
  enum Outcome { kDropFileKind, kSavedCopyKind, kRuntimeError5 } outcome;
  const char* cause;  // what the line that names the cause says after the name
};

void PrintTo(const NonRegularCase& c, std::ostream* out) { *out << c.name; }

class NonRegularFileUnderAProgramNameTest : public ::testing::TestWithParam<NonRegularCase> {};

TEST_P(NonRegularFileUnderAProgramNameTest, StopsTheRunBeforeAnythingChanges) {
  const NonRegularCase& c = GetParam();
  ScratchDir dir, outside;
  // The mode's input, with the entry under test in the place of its own file.
  WriteModeInput(dir.path(), c.mode);
  std::string file_of_entry = kRasRecord;
  for (const std::string& name : dir.List()) {
    if (::strcasecmp(name.c_str(), c.entry) != 0) continue;
    file_of_entry = Contents(dir).at(name);
    ASSERT_EQ(::unlink((dir / name).c_str()), 0);
  }
  const NodeRecords& records = TheNodeRecords();
  if (c.kind == NonRegularCase::kLinkOutside) {
    // A whole record of the kind the name stands for: only the link itself is wrong.
    ASSERT_TRUE(WriteFile(outside / "record",
                          file_of_entry == kDoorsRecord ? records.door : records.sample));
    ASSERT_EQ(::symlink((outside / "record").c_str(), (dir / c.entry).c_str()), 0);
  } else {
    ASSERT_EQ(::mkfifo((dir / c.entry).c_str(), 0666), 0);
  }
  const FolderContents before = Contents(dir), outside_before = Contents(outside);
  const RunResult result = RunDropswap(dir.path(), {std::string(1, c.mode)});
  // The cause names the program's own spelling of the entry.
  std::string entry = c.entry;
  for (char& character : entry) character = static_cast<char>(std::toupper(character));
  const std::string cause = CauseLine(entry, c.cause);
  switch (c.outcome) {
    case NonRegularCase::kDropFileKind:
      EXPECT_EQ(result.exit_status, 5);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error, KindScreen(kDropFileNotFound, cause));
      break;
    case NonRegularCase::kSavedCopyKind:
      EXPECT_EQ(result.exit_status, 6);
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error, KindScreen(kSavedCopyMissing, cause));
      break;
    case NonRegularCase::kRuntimeError5:
      EXPECT_EQ(result.exit_status, 5);
      EXPECT_EQ(result.standard_output.rfind(StopLineStart(5), 0), 0u) << result.standard_output;
      EXPECT_EQ(result.standard_error, kBanner + "\n" + cause);
      break;
  }
  EXPECT_EQ(Contents(dir), before);
  EXPECT_EQ(Contents(outside), outside_before);
}

using C = NonRegularCase;
constexpr char kLinked[] = "a symbolic link, which is never followed";
INSTANTIATE_TEST_SUITE_P(
    EachName, NonRegularFileUnderAProgramNameTest,
    ::testing::Values(
        // Converted through the link, then the link replaced by a regular file.
        C{"ModeOLinkedDropFile", 'O', "EXITINFO.BBS", C::kLinkOutside, C::kDropFileKind, kLinked},
        C{"ModeOLinkedDropFileInLowerCase", 'O', "exitinfo.bbs", C::kLinkOutside, C::kDropFileKind,
          kLinked},
        // The door's changes would never reach the link's target.
        C{"ModeNLinkedDropFile", 'N', "EXITINFO.BBS", C::kLinkOutside, C::kDropFileKind, kLinked},
        C{"ModeNLinkedSavedCopy", 'N', "EXITINFO.N$$", C::kLinkOutside, C::kSavedCopyKind, kLinked},
        C{"ModeNLinkedSavedCopyInMixedCase", 'N', "Exitinfo.N$$", C::kLinkOutside,
          C::kSavedCopyKind, kLinked},
        // Erased today as a stale saved copy or a leftover temporary file.
        C{"ModeOLinkedStaleSavedCopy", 'O', "EXITINFO.N$$", C::kLinkOutside, C::kRuntimeError5,
          "in the way (a symbolic link)"},
        C{"ModeOLinkedTemporary", 'O', "EXITINFO.$$$", C::kLinkOutside, C::kRuntimeError5, kLinked},
        C{"ModeNLinkedTemporaryInLowerCase", 'N', "exitinfo.$$$", C::kLinkOutside,
          C::kRuntimeError5, kLinked},
        C{"ModeOFifoTemporary", 'O', "EXITINFO.$$$", C::kFifo, C::kRuntimeError5,
          "a FIFO, not a file"},
        C{"ModeNFifoTemporary", 'N', "Exitinfo.$$$", C::kFifo, C::kRuntimeError5,
          "a FIFO, not a file"}),
    CaseName<NonRegularCase>);

// Root in a folder another user can write: the copy of a root-only file would be handed to
// that user as the rebuilt drop file, which keeps the owner of the door's file.
TEST(NonRegularFileUnderAProgramNameTest, ASavedCopyLinkedToARootOnlyFileCopiesNoSecret) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, whom the attack is aimed at";
  ScratchDir dir, vault;
  ASSERT_EQ(::chown(dir.path().c_str(), kBbsUser, kBbsUser), 0);
  const Bytes secret = SeededBytes(3000, 17);
  ASSERT_TRUE(WriteFile(vault / "secret", secret));
  ASSERT_EQ(::chmod((vault / "secret").c_str(), 0600), 0);
  ASSERT_TRUE(WriteFile(dir / "EXITINFO.BBS", TheNodeRecords().door));
  ASSERT_EQ(::chown((dir / "EXITINFO.BBS").c_str(), kBbsUser, kBbsUser), 0);
  ASSERT_EQ(::symlink((vault / "secret").c_str(), (dir / "EXITINFO.N$$").c_str()), 0);
  ASSERT_EQ(::lchown((dir / "EXITINFO.N$$").c_str(), kBbsUser, kBbsUser), 0);
  const FolderContents before = Contents(dir);
  const RunResult result = RunDropswap(dir.path(), {"N"});
  EXPECT_EQ(result.exit_status, 6);
  EXPECT_EQ(result.standard_error, KindScreen(kSavedCopyMissing, kLinkedSavedCopyCause));
  EXPECT_EQ(Contents(dir), before);
  const std::string secret_start(secret.begin(), secret.begin() + 64);
  for (const auto& [name, bytes] : Contents(dir))
    EXPECT_EQ(bytes.find(secret_start), std::string::npos) << name << " holds the secret";
}

//
// A log that reaches a drop file by any road.
//

// link1 -> link2 -> ... -> link`count` -> `end`: the log as mode O is given it.
void ExpectChainOfLinksRefused(int count, const std::string& end_name) {
  ScratchDir dir, links;
  WriteModeInput(dir.path(), 'O');
  for (int i = 1; i <= count; ++i) {
    const std::string target =
        i == count ? dir / end_name : links / ("link" + std::to_string(i + 1));
    ASSERT_EQ(::symlink(target.c_str(), (links / ("link" + std::to_string(i))).c_str()), 0);
  }
  const FolderContents before = Contents(dir), links_before = Contents(links);
  const RunResult result = RunDropswap(dir.path(), {"O", links / "link1"});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output.rfind(StopLineStart(5), 0), 0u) << result.standard_output;
  EXPECT_EQ(Contents(dir), before);
  EXPECT_EQ(Contents(links), links_before);
}

// EXITINFO.N$$ does not exist yet: mode O is about to make it, and the event went into it.
TEST(LogReachingADropFileTest, AChainOfNineDanglingLinksEndingAtTheSavedCopyIsRefused) {
  ExpectChainOfLinksRefused(9, "EXITINFO.N$$");
}

// The system gives up after 40 links (ELOOP): a log it cannot resolve is refused like one
// that ends at a drop file, before anything changes.
TEST(LogReachingADropFileTest, AChainLongerThanTheSystemFollowsIsRefused) {
  ExpectChainOfLinksRefused(41, "ra.log");
}

struct LogElsewhereCase {
  const char* name;
  const char* log;  // relative to the node folder, node1; node2 is its neighbour
  bool exists;      // the log is a file with a line in it; else it does not exist
};

void PrintTo(const LogElsewhereCase& c, std::ostream* out) { *out << c.name; }

class LogNamedLikeADropFileElsewhereTest : public ::testing::TestWithParam<LogElsewhereCase> {};

// Another node's drop file, or a name the program uses, in whatever folder: never a log.
TEST_P(LogNamedLikeADropFileElsewhereTest, IsRefusedWith5BeforeAnythingChanges) {
  const LogElsewhereCase& c = GetParam();
  ScratchDir nodes;
  ASSERT_EQ(::mkdir((nodes / "node1").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((nodes / "node2").c_str(), 0777), 0);
  const std::string node1 = nodes / "node1", node2 = nodes / "node2";
  WriteModeInput(node1, 'O');
  WriteModeInput(node2, 'O');
  if (c.exists) {
    const std::string line = "> 24-Dec 18:40:00 Node 2 logged on\r\n";
    ASSERT_TRUE(WriteFile(node1 + "/" + c.log, Bytes(line.begin(), line.end())));
  }
  const FolderContents node1_before = Contents(node1), node2_before = Contents(node2);
  const RunResult result = RunDropswap(node1, {"O", c.log});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output.rfind(StopLineStart(5), 0), 0u) << result.standard_output;
  EXPECT_EQ(
      result.standard_error,
      kBanner + "\n" + CauseLine(std::string("log ") + c.log, "a drop file or lock, never a log"));
  EXPECT_EQ(Contents(node1), node1_before);
  EXPECT_EQ(Contents(node2), node2_before);
}

INSTANTIATE_TEST_SUITE_P(
    EachName, LogNamedLikeADropFileElsewhereTest,
    ::testing::Values(
        LogElsewhereCase{"AnotherNodesDropFile", "../node2/EXITINFO.BBS", false},
        LogElsewhereCase{"AnotherNodesDropFileInLowerCase", "../node2/exitinfo.bbs", false},
        LogElsewhereCase{"ASavedCopyNameElsewhere", "../node2/Exitinfo.N$$", false},
        LogElsewhereCase{"ATemporaryNameElsewhere", "../node2/EXITINFO.$$$", false},
        LogElsewhereCase{"TheDotLockNameElsewhere", "../node2/exitinfo.lck", false},
        LogElsewhereCase{"AnExistingFileSoNamedElsewhere", "../node2/EXITINFO.N$$", true}),
    CaseName<LogElsewhereCase>);

// A log that is a second name of another node's drop file, under a name of its own: the event
// and the cut at its first 0x1A byte would go into that node's record.
TEST(LogElsewhereTest, ASecondHardLinkOfAnotherNodesDropFileIsRefusedWith5) {
  ScratchDir nodes;
  ASSERT_EQ(::mkdir((nodes / "node1").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((nodes / "node2").c_str(), 0777), 0);
  const std::string node1 = nodes / "node1", node2 = nodes / "node2";
  WriteModeInput(node1, 'O');
  WriteModeInput(node2, 'N');
  ASSERT_EQ(::link((node2 + "/EXITINFO.N$$").c_str(), (nodes / "ra.log").c_str()), 0);
  const FolderContents node1_before = Contents(node1), node2_before = Contents(node2);
  const RunResult result = RunDropswap(node1, {"O", nodes / "ra.log"});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output.rfind(StopLineStart(5), 0), 0u) << result.standard_output;
  EXPECT_EQ(Contents(node1), node1_before);
  EXPECT_EQ(Contents(node2), node2_before);
}

//
// A sticky folder where RA's file is another user's.
//

// The replace is not allowed there, and neither is taking the link back: without a kill, RA's
// file would stay under both names and every later run stop with 5.
TEST(StickyFolderTest, ModeOThatCouldNotReplaceStopsWith5BeforeItLinks) {
  if (!IsRoot()) GTEST_SKIP() << "running as other users needs root";
  ScratchDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  WriteModeInput(dir.path(), 'O');
  ASSERT_EQ(::chown((dir / "EXITINFO.BBS").c_str(), kBbsUser, kBbsUser), 0);
  ASSERT_EQ(::chmod((dir / "EXITINFO.BBS").c_str(), 0666), 0);
  const FolderContents before = Contents(dir);
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"O"};
  options.user_id = kThirdUser;
  options.group_id = kThirdUser;
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_error,
            kBanner + "\n" + CauseLine("EXITINFO.BBS", "another user's file in a sticky folder"));
  EXPECT_EQ(Contents(dir), before);
  struct stat status;
  ASSERT_EQ(::stat((dir / "EXITINFO.BBS").c_str(), &status), 0);
  EXPECT_EQ(status.st_nlink, 1u) << "RA's file has a second name";
}

}  // namespace
}  // namespace dropswap::testing
