// SPDX-License-Identifier: MIT
// File systems that lie or lack things: no hard links and no rename flags, a run killed between
// the two renames of the no-link path, a rename that did its work and answered failure, a log
// that takes part of a write while another writer appends. FUSE cases skip where nothing can
// be mounted, except under CI=true.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/linux/fuse_mount.h"
#include "support/linux/node_folder.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

const std::string kConvertedToOldScreen = kBanner + "\n" + kToOldLine + kClosing;
const std::string kConvertedToNewScreen = kBanner + "\n" + kToNewLine + kClosing;

//
// No hard links, and a kernel that refuses rename flags (a libfuse 2 file system).
//

struct NoLinksCase {
  const char* name;
  const char* links;  // the file system's --links switch
};

void PrintTo(const NoLinksCase& c, std::ostream* out) { *out << c.name; }

class NoHardLinksTest : public ::testing::TestWithParam<NoLinksCase> {};

// The kernel gives EINVAL for RENAME_NOREPLACE there, so the no-replace rename cannot fall
// back to a link either: only a look for the name and a plain rename, under the lock, remain.
TEST_P(NoHardLinksTest, ModeOConvertsWithTwoRenamesAndModeNFollows) {
  FuseMount fuse({"--links", GetParam().links});
  DROPSWAP_REQUIRE_MOUNT(fuse);
  const std::string node = fuse.root().path();
  WriteModeInput(node, 'O');
  const RunResult to_old = RunDropswap(node, {"O"});
  EXPECT_EQ(to_old.exit_status, 0);
  EXPECT_EQ(to_old.standard_output, "");
  EXPECT_EQ(to_old.standard_error, kConvertedToOldScreen);
  EXPECT_EQ(Contents(node), ConvertedO());
  if (::testing::Test::HasFailure()) return;

  ASSERT_TRUE(WriteFile(node + "/EXITINFO.BBS", TheNodeRecords().door));
  const RunResult to_new = RunDropswap(node, {"N"});
  EXPECT_EQ(to_new.exit_status, 0);
  EXPECT_EQ(to_new.standard_error, kConvertedToNewScreen);
  EXPECT_EQ(Contents(node), ConvertedN());
}

INSTANTIATE_TEST_SUITE_P(
    EachAnswer, NoHardLinksTest,
    ::testing::Values(
        // No link operation: libfuse answers ENOSYS (which this kernel passes on as EPERM).
        NoLinksCase{"NoLinkOperation", "enosys"}, NoLinksCase{"LinkRefusedWithEperm", "eperm"},
        NoLinksCase{"LinkRefusedWithEopnotsupp", "eopnotsupp"}),
    CaseName<NoLinksCase>);

TEST(NoHardLinksTest, ModeOKeepsTheSpellingOfRasFile) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFile(dir / "exitinfo.bbs", TheNodeRecords().sample));
  const RunResult result = RunFaultRunner(dir.path(), {"--no-hard-links"}, {"O"});
  EXPECT_EQ(result.exit_status, 0);
  // The saved copy is spelled alike, so that a run that finishes an interrupted one learns it.
  EXPECT_EQ(Contents(dir), (FolderContents{{"exitinfo.bbs", kOldLayoutOfRasRecord},
                                           {"exitinfo.n$$", kRasRecord}}));
}

// Killed between its renames, RA's exitinfo.bbs was gone from the folder: the run that finishes
// the conversion gives the door exitinfo.bbs again, where a case-sensitive door kit looks.
TEST(NoHardLinksTest, TheRunThatFinishesAnInterruptedOneKeepsTheSpellingOfRasFile) {
  const std::uint32_t second_rename =
      OperationNumber({"--no-hard-links"}, 'O', "RenameFile", "EXITINFO.$$$");
  ASSERT_NE(second_rename, 0u) << "no rename of the temporary file in the trace";
  ScratchDir dir;
  ASSERT_TRUE(WriteFile(dir / "exitinfo.bbs", TheNodeRecords().sample));
  const RunResult killed = RunFaultRunner(
      dir.path(), {"--no-hard-links", "--kill", std::to_string(second_rename)}, {"O"});
  ASSERT_EQ(killed.signal, kKillSignal);
  const RunResult next = RunFaultRunner(dir.path(), {"--no-hard-links"}, {"O"});
  EXPECT_EQ(next.exit_status, 0);
  EXPECT_EQ(Contents(dir), (FolderContents{{"exitinfo.bbs", kOldLayoutOfRasRecord},
                                           {"exitinfo.n$$", kRasRecord}}));
}

TEST(NoHardLinksTest, ASecondRenameThatFailsTakesTheFirstBack) {
  const std::uint32_t second_rename =
      OperationNumber({"--no-hard-links"}, 'O', "RenameFile", "EXITINFO.$$$");
  ASSERT_NE(second_rename, 0u) << "no rename of the temporary file in the trace";
  for (const int error : {5, 162}) {
    SCOPED_TRACE("error " + std::to_string(error));
    ScratchDir dir;
    WriteModeInput(dir.path(), 'O');
    const FolderContents before = Contents(dir);
    const RunResult result = RunFaultRunner(
        dir.path(),
        {"--no-hard-links", "--fail", std::to_string(second_rename), std::to_string(error)}, {"O"});
    EXPECT_EQ(result.exit_status, error);
    EXPECT_EQ(result.standard_output.rfind(StopLineStart(error), 0), 0u) << result.standard_output;
    EXPECT_EQ(Contents(dir), before);
  }
}

//
// A run killed between the two steps of the no-link path.
//

struct InterruptedCase {
  const char* name;
  char mode;                     // the mode that was interrupted
  FolderContents (*left)();      // what it left
  FolderContents (*finished)();  // what the next run of that mode makes of it
};

void PrintTo(const InterruptedCase& c, std::ostream* out) { *out << c.name; }

// Mode O's first rename done, the old layout written whole and closed, the second rename not.
FolderContents LeftByModeO() {
  return {{"EXITINFO.N$$", kRasRecord}, {"EXITINFO.$$$", kOldLayoutOfRasRecord}};
}

// Mode N's door file erased, the rebuilt record whole in the temporary file (DOS's two steps).
FolderContents LeftByModeN() {
  return {{"EXITINFO.N$$", kRasRecord}, {"EXITINFO.$$$", kMergedRecord}};
}

const InterruptedCase kInterrupted[] = {
    {"ModeO", 'O', LeftByModeO, ConvertedO},
    {"ModeN", 'N', LeftByModeN, ConvertedN},
};

void Recreate(const ScratchDir& dir, const FolderContents& contents) {
  const NodeRecords& records = TheNodeRecords();
  const std::map<std::string, const Bytes*> bytes_of = {{kRasRecord, &records.sample},
                                                        {kOldLayoutOfRasRecord, &records.old},
                                                        {kMergedRecord, &records.merged}};
  for (const auto& [name, described] : contents)
    ASSERT_TRUE(WriteFile(dir / name, *bytes_of.at(described)));
}

class InterruptedNoLinkRunTest : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedNoLinkRunTest, IsFinishedByTheNextRunOfTheSameMode) {
  const InterruptedCase& c = GetParam();
  ScratchDir dir;
  Recreate(dir, c.left());
  const RunResult result = RunDropswap(dir.path(), {std::string(1, c.mode)});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, c.mode == 'O' ? kConvertedToOldScreen : kConvertedToNewScreen);
  EXPECT_EQ(Contents(dir), c.finished());
}

TEST_P(InterruptedNoLinkRunTest, IsLeftAsItIsByARunOfTheOtherMode) {
  const InterruptedCase& c = GetParam();
  ScratchDir dir;
  Recreate(dir, c.left());
  const RunResult result = RunDropswap(dir.path(), {c.mode == 'O' ? "N" : "O"});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(Contents(dir), c.left());
}

INSTANTIATE_TEST_SUITE_P(EachMode, InterruptedNoLinkRunTest, ::testing::ValuesIn(kInterrupted),
                         CaseName<InterruptedCase>);

// The state above, made by a real kill just before the second rename: a mode N leaves it, the
// next mode O finishes it.
TEST(InterruptedNoLinkRunTest, AModeOKilledBetweenItsRenamesIsLeftByModeNAndFinishedByModeO) {
  const std::uint32_t second_rename =
      OperationNumber({"--no-hard-links"}, 'O', "RenameFile", "EXITINFO.$$$");
  ASSERT_NE(second_rename, 0u) << "no rename of the temporary file in the trace";
  ScratchDir dir;
  WriteModeInput(dir.path(), 'O');
  const RunResult killed = RunFaultRunner(
      dir.path(), {"--no-hard-links", "--kill", std::to_string(second_rename)}, {"O"});
  ASSERT_EQ(killed.signal, kKillSignal);
  FolderContents left = Contents(dir);
  // The killed run's lock stays, harmless: the next run takes it over at once.
  EXPECT_EQ(left.erase("EXITINFO.LCK"), 1u);
  ASSERT_EQ(left, LeftByModeO());
  const RunResult other = RunFaultRunner(dir.path(), {"--no-hard-links"}, {"N"});
  EXPECT_EQ(other.exit_status, 5);
  EXPECT_EQ(Contents(dir), LeftByModeO());
  const RunResult next = RunFaultRunner(dir.path(), {"--no-hard-links"}, {"O"});
  EXPECT_EQ(next.exit_status, 0);
  EXPECT_EQ(next.standard_error, kConvertedToOldScreen);
  EXPECT_EQ(Contents(dir), ConvertedO());
}

//
// A rename that did its work and then answered failure.
//

// An NFS rename retransmitted after its reply was lost: the replace happened, so RA's record
// must not be erased as the take-back of its second name.
TEST(RenameAnsweringFailureTest, AReplaceThatHappenedIsASuccessOnAFileSystemThatSaysOtherwise) {
  FuseMount fuse({"--rename-then-fail", "EXITINFO.BBS"});
  DROPSWAP_REQUIRE_MOUNT(fuse);
  const std::string node = fuse.root().path();
  WriteModeInput(node, 'O');
  const RunResult result = RunDropswap(node, {"O"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, kConvertedToOldScreen);
  EXPECT_EQ(Contents(node), ConvertedO());
}

struct LyingMoveCase {
  const char* name;
  char mode;
  const char* links;       // the file system's hard links
  const char* renamed_to;  // the rename onto this name is done, then answered with failure
  const char* error;
};

void PrintTo(const LyingMoveCase& c, std::ostream* out) { *out << c.name; }

class LyingMoveTest : public ::testing::TestWithParam<LyingMoveCase> {};

// Where inode numbers are given anew at each look, only the record a fresh open finds under
// the new name tells that a move answered with failure did its work: either way nothing of
// RA's record is taken back or lost, and the status tells what the folder holds.
TEST_P(LyingMoveTest, AMoveThatHappenedIsASuccessWhateverTheInodeNumbersSay) {
  const LyingMoveCase& c = GetParam();
  FuseMount fuse({"--unstable-inodes", "--links", c.links, "--rename-then-fail", c.renamed_to,
                  "--fail-with", c.error});
  DROPSWAP_REQUIRE_MOUNT(fuse);
  const std::string node = fuse.root().path();
  WriteModeInput(node, c.mode);
  const RunResult result = RunDropswap(node, {std::string(1, c.mode)});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(Contents(node), c.mode == 'O' ? ConvertedO() : ConvertedN());
}

INSTANTIATE_TEST_SUITE_P(
    EachMove, LyingMoveTest,
    ::testing::Values(
        LyingMoveCase{"ModeOReplaceAnswersEnoent", 'O', "normal", "EXITINFO.BBS", "ENOENT"},
        LyingMoveCase{"ModeOReplaceAnswersEio", 'O', "normal", "EXITINFO.BBS", "EIO"},
        LyingMoveCase{"ModeOReplaceAnswersEstale", 'O', "normal", "EXITINFO.BBS", "ESTALE"},
        LyingMoveCase{"ModeOWithoutLinksSetAsideAnswersEio", 'O', "eperm", "EXITINFO.N$$", "EIO"},
        LyingMoveCase{"ModeOWithoutLinksIntoPlaceAnswersEnoent", 'O', "eperm", "EXITINFO.BBS",
                      "ENOENT"},
        LyingMoveCase{"ModeNReplaceAnswersEnoent", 'N', "normal", "EXITINFO.BBS", "ENOENT"},
        LyingMoveCase{"ModeNReplaceAnswersEio", 'N', "normal", "EXITINFO.BBS", "EIO"}),
    CaseName<LyingMoveCase>);

// The same through the fault seam, which every platform's sweeps can use: "--fail-after N
// ERROR" runs operation N and then reports ERROR.
TEST(RenameAnsweringFailureTest, AReplaceThatHappenedIsASuccessWhenTheSeamReportsFailureAfterIt) {
  const std::uint32_t replace = OperationNumber({}, 'O', "ReplaceExistingFile", "EXITINFO.$$$");
  ASSERT_NE(replace, 0u) << "no replace in the trace";
  for (const int error : {5, 162}) {
    SCOPED_TRACE("error " + std::to_string(error));
    ScratchDir dir;
    WriteModeInput(dir.path(), 'O');
    const RunResult result = RunFaultRunner(
        dir.path(), {"--fail-after", std::to_string(replace), std::to_string(error)}, {"O"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, kConvertedToOldScreen);
    EXPECT_EQ(Contents(dir), ConvertedO());
  }
}

//
// A log that takes part of an event while another program appends to it.
//

// RA writes its own log without our lock: bytes it added after our partial write are its own,
// and the cut-back must leave them.
TEST(LogCutBackTest, ACutBackNeverRemovesAnotherWritersBytes) {
  const std::string other_line = "> 24-Dec 18:45:03 Node 1 RA's own line\r\n";
  FuseMount fuse({"--short-write", "ra.log", "--append-after-short-write", other_line});
  DROPSWAP_REQUIRE_MOUNT(fuse);
  const std::string earlier = "> 24-Dec 18:40:00 Node 1 logged on\r\n";
  // Written behind the file system's back, which would cut these writes short too.
  ASSERT_TRUE(WriteFile(fuse.backing() / "ra.log", Bytes(earlier.begin(), earlier.end())));
  const std::string log = fuse.root() / "ra.log";
  ScratchDir node;
  WriteModeInput(node.path(), 'O');
  const RunResult result =
      RunFaultRunner(node.path(), {"--clock", "2026-12-24T18:45:03.00"}, {"O", log});
  EXPECT_EQ(result.exit_status, 101);
  const std::string event =
      "> 24-Dec 18:45:03 DROPSWAP Converting EXITINFO.BBS to OLD format.\r\n"
      "> 24-Dec 18:45:03 DROPSWAP v0.50\r\n";
  // The file system stored the first half of the event, then the other writer's line.
  EXPECT_EQ(Contents(fuse.root()).at("ra.log"),
            earlier + event.substr(0, event.size() / 2) + other_line);
}

struct LyingLogCase {
  const char* name;
  std::vector<std::string> switches;
  int status;
};

void PrintTo(const LyingLogCase& c, std::ostream* out) { *out << c.name; }

class LyingLogTest : public ::testing::TestWithParam<LyingLogCase> {};

// Mode O's 0 means converted and logged. A full disk that the file system reports only at the
// close, or a write that stored the event and answered failure, is the log's failure before
// anything changes: RA's file as it was, and no event of a conversion that did not happen.
TEST_P(LyingLogTest, ModeOStopsBeforeItsChangeAndTakesItsEventBack) {
  const LyingLogCase& c = GetParam();
  FuseMount fuse(c.switches);
  DROPSWAP_REQUIRE_MOUNT(fuse);
  const std::string earlier = "> 24-Dec 18:40:00 Node 1 logged on\r\n";
  ASSERT_TRUE(WriteFile(fuse.backing() / "ra.log", Bytes(earlier.begin(), earlier.end())));
  ScratchDir node;
  WriteModeInput(node.path(), 'O');
  const FolderContents before = Contents(node);
  const RunResult result = RunDropswap(node.path(), {"O", fuse.root() / "ra.log"});
  EXPECT_EQ(result.exit_status, c.status) << result.standard_output;
  EXPECT_EQ(Contents(node), before);
  EXPECT_EQ(Contents(fuse.backing()).at("ra.log"), earlier);
}

INSTANTIATE_TEST_SUITE_P(
    EachLie, LyingLogTest,
    ::testing::Values(LyingLogCase{"FullDiskAtTheClose", {"--fail-close", "ra.log"}, 101},
                      LyingLogCase{"WriteStoredThenFailed", {"--write-then-fail", "ra.log"}, 162}),
    CaseName<LyingLogCase>);

}  // namespace
}  // namespace dropswap::testing
