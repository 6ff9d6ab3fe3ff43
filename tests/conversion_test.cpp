// SPDX-License-Identifier: MIT
// The built program run in scratch directories: both modes, every failure kind, the stops.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <regex>
#include <string>
#include <utility>

#include "support/platform_support.h"
#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

using Directory = std::map<std::string, Bytes>;

Directory Snapshot(const ScratchDir& dir) {
  Directory contents;
  for (const auto& name : dir.List()) {
    struct stat status;
    if (::stat((dir / name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
      contents[name] = dir.Read(name);
    else
      contents[name] = {};
  }
  return contents;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t size) {
  if (offset + size > bytes.size()) return {};
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  return Bytes(first, first + static_cast<std::ptrdiff_t>(size));
}

// "> 22-Dec 18:45:03" and the tail, CR LF.
void ExpectLogLines(const std::string& log, const std::vector<std::string>& tails) {
  std::string pattern;
  for (const auto& tail : tails)
    pattern += "> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] " + tail + "\r\n";
  // Escape what the tails hold that regex would read otherwise.
  std::string escaped;
  for (char c : pattern) {
    if (std::string("().$?").find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  EXPECT_TRUE(std::regex_match(log, std::regex(escaped))) << "log:\n" << log;
}

class ConversionTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& arguments) {
    RunResult result = RunDropswap(dir_.path(), arguments);
    EXPECT_FALSE(result.timed_out);
    return result;
  }
  void MakeReadOnly(const std::string& name) { ::chmod((dir_ / name).c_str(), 0444); }

  ScratchDir dir_;
  ScratchDir log_dir_;
};

TEST_F(ConversionTest, ModeOKeepsRasFileAndWritesTheOldLayout) {
  const Bytes sample = SampleNewRecord();
  dir_.Write("EXITINFO.BBS", sample);
  const RunResult result = Run({"O"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, kBanner + "\n" + kToOldLine + kClosing);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$"}));
  EXPECT_EQ(dir_.Read("EXITINFO.N$$"), sample);
  const Bytes old_record = dir_.Read("EXITINFO.BBS");
  EXPECT_EQ(old_record, ExpectedOldRecord(sample));
  // RA's list of areas 1, 2, 5 and 12 as the door reads it: bit n set for area n + 1.
  Bytes area_bits(25, 0);
  area_bits[0] = 0x13;
  area_bits[1] = 0x08;
  EXPECT_EQ(Slice(old_record, kOldCombinedAreasOffset, 25), area_bits);
}

TEST_F(ConversionTest, ModeNMergesTheDoorsChangesBack) {
  const Bytes sample = SampleNewRecord();
  Bytes door = ExpectedOldRecord(sample);
  PutWord(door, kOldTimeLeftOffset, 12);
  PutWord(door, kOldSecurityOffset, 250);
  door[kOldCombinedAreasOffset + 3] = 0xFF;  // areas the old layout has no way back for
  dir_.Write("EXITINFO.BBS", door);
  dir_.Write("EXITINFO.N$$", sample);
  const RunResult result = Run({"N"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_error, kBanner + "\n" + kToNewLine + kClosing);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"});
  const Bytes rebuilt = dir_.Read("EXITINFO.BBS");
  EXPECT_EQ(rebuilt, ExpectedNewRecord(door, sample));
  EXPECT_EQ(GetWord(rebuilt, kNewTimeLeftOffset), 12);
  EXPECT_EQ(GetWord(rebuilt, kNewSecurityOffset), 250);
  EXPECT_EQ(Slice(rebuilt, kCombinedAreasOffset, 400), Slice(sample, kCombinedAreasOffset, 400))
      << "RA's list of areas comes back as it was";
}

TEST_F(ConversionTest, RoundTripInEitherLetterCaseGivesRasRecordBack) {
  const Bytes sample = SampleNewRecord(7);
  dir_.Write("EXITINFO.BBS", sample);
  EXPECT_EQ(Run({"o"}).exit_status, 0);
  EXPECT_EQ(Run({"n"}).exit_status, 0);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), sample);
}

TEST_F(ConversionTest, SuccessfulRunsLogTheirEvent) {
  dir_.Write("EXITINFO.BBS", SampleNewRecord());
  const std::string log = log_dir_ / "ra.log";
  EXPECT_EQ(Run({"O", log}).exit_status, 0);
  EXPECT_EQ(Run({"N", log, "ignored", "too"}).exit_status, 0);
  ExpectLogLines(Text(log_dir_.Read("ra.log")),
                 {"DROPSWAP Converting EXITINFO.BBS to OLD format.", "DROPSWAP v0.50",
                  "DROPSWAP Converting EXITINFO.BBS to NEW format.", "DROPSWAP v0.50"});
}

TEST_F(ConversionTest, LogIsCutAtAnEndOfFileMarkNearItsEnd) {
  dir_.Write("EXITINFO.BBS", SampleNewRecord());
  log_dir_.WriteText("RA.LOG", std::string("kept line\r\n\x1A"
                                           "dropped",
                                           19));
  EXPECT_EQ(Run({"O", log_dir_ / "ra.log"}).exit_status, 0);  // found regardless of case
  EXPECT_EQ(log_dir_.List(), std::vector<std::string>{"RA.LOG"});
  const std::string log = Text(log_dir_.Read("RA.LOG"));
  ASSERT_EQ(log.rfind("kept line\r\n> ", 0), 0u) << log;
  ExpectLogLines(log.substr(11),
                 {"DROPSWAP Converting EXITINFO.BBS to OLD format.", "DROPSWAP v0.50"});
}

struct FailureCase {
  const char* name;
  const char* mode;
  std::map<std::string, std::size_t> files;  // name and size; sizes of 2363 are a sample
  std::vector<std::string> read_only;
  KindScreen expected;
  std::string cause;  // the line below the closing line
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailureKindTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureKindTest, ShowsItsScreenLogsAndChangesNothing) {
  const FailureCase& c = GetParam();
  for (const bool with_log : {false, true}) {
    SCOPED_TRACE(with_log ? "with a log" : "without a log");
    ScratchDir dir, log_dir;
    for (const auto& [name, size] : c.files)
      dir.Write(name, size == 2363 ? SampleNewRecord() : SeededBytes(size, 3));
    for (const auto& name : c.read_only) ::chmod((dir / name).c_str(), 0444);
    const Directory before = Snapshot(dir);

    std::vector<std::string> arguments = {c.mode};
    if (with_log) arguments.push_back(log_dir / "DOOR.LOG");
    const RunResult result = RunDropswap(dir.path(), arguments);

    EXPECT_EQ(result.exit_status, c.expected.kind);
    EXPECT_EQ(result.standard_output, "");
    // The closing line's own line end ends kind 6's open row, or leaves one empty row; the
    // cause comes below it.
    EXPECT_EQ(result.standard_error, kBanner + "\n" + c.expected.screen + kClosing + c.cause);
    EXPECT_EQ(Snapshot(dir), before);
    if (with_log)
      ExpectLogLines(Text(log_dir.Read("DOOR.LOG")),
                     {"DROPSWAP ERROR: " + c.expected.log_text, "DROPSWAP v0.50"});
    else
      EXPECT_TRUE(log_dir.List().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, FailureKindTest,
    ::testing::Values(
        FailureCase{"ONoDropFile",
                    "O",
                    {},
                    {},
                    kDropFileNotFound,
                    CauseLine("EXITINFO.BBS", "file not found")},
        FailureCase{"OReadOnlyDropFile",
                    "O",
                    {{"EXITINFO.BBS", 2363}},
                    {"EXITINFO.BBS"},
                    kDropFileNotFound,
                    CauseLine("EXITINFO.BBS", "access denied (the file is read-only)")},
        FailureCase{
            "OOldLayout", "O", {{"EXITINFO.BBS", 1493}}, {}, kOldStyleFound, LayoutCause(1493)},
        FailureCase{
            "OOneShort", "O", {{"EXITINFO.BBS", 2362}}, {}, kOldStyleFound, LayoutCause(2362)},
        FailureCase{
            "OOneLong", "O", {{"EXITINFO.BBS", 2364}}, {}, kOldStyleFound, LayoutCause(2364)},
        FailureCase{"OHighBitsSet",
                    "O",
                    {{"EXITINFO.BBS", 2363 + 65536}},
                    {},
                    kOldStyleFound,
                    LayoutCause(2363 + 65536)},
        FailureCase{"OEmpty", "O", {{"EXITINFO.BBS", 0}}, {}, kOldStyleFound, LayoutCause(0)},
        FailureCase{"NNoDropFile",
                    "N",
                    {{"EXITINFO.N$$", 2363}},
                    {},
                    kDropFileNotFound,
                    CauseLine("EXITINFO.BBS", "file not found")},
        FailureCase{"NReadOnlyDropFile",
                    "N",
                    {{"EXITINFO.BBS", 1493}, {"EXITINFO.N$$", 2363}},
                    {"EXITINFO.BBS"},
                    kDropFileNotFound,
                    CauseLine("EXITINFO.BBS", "access denied (the file is read-only)")},
        FailureCase{"NNewLayout",
                    "N",
                    {{"EXITINFO.BBS", 2363}, {"EXITINFO.N$$", 2363}},
                    {},
                    kNewStyleFound,
                    LayoutCause(2363)},
        FailureCase{"NOneShort",
                    "N",
                    {{"EXITINFO.BBS", 1492}, {"EXITINFO.N$$", 2363}},
                    {},
                    kNewStyleFound,
                    LayoutCause(1492)},
        FailureCase{"NOneLong",
                    "N",
                    {{"EXITINFO.BBS", 1494}, {"EXITINFO.N$$", 2363}},
                    {},
                    kNewStyleFound,
                    LayoutCause(1494)},
        FailureCase{"NHighBitsSet",
                    "N",
                    {{"EXITINFO.BBS", 1493 + 65536}, {"EXITINFO.N$$", 2363}},
                    {},
                    kNewStyleFound,
                    LayoutCause(1493 + 65536)},
        FailureCase{"NNoSavedCopy",
                    "N",
                    {{"EXITINFO.BBS", 1493}},
                    {},
                    kSavedCopyMissing,
                    CauseLine("EXITINFO.N$$", "file not found")},
        FailureCase{"NReadOnlySavedCopy",
                    "N",
                    {{"EXITINFO.BBS", 1493}, {"EXITINFO.N$$", 2363}},
                    {"EXITINFO.N$$"},
                    kSavedCopyMissing,
                    CauseLine("EXITINFO.N$$", "access denied (the file is read-only)")}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.name); });

TEST_F(ConversionTest, UsageScreenForEveryBadFirstArgumentAndNoLog) {
  const std::vector<std::vector<std::string>> bad = {
      {}, {"OX"}, {"X"}, {""}, {"m"}, {"P"}, {"\xD6"}, {"ON", log_dir_ / "never.log"}};
  for (const auto& arguments : bad) {
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_NE(result.standard_error.find("Use : DROPSWAP <O|N> [LogFile path and Name]\n"),
              std::string::npos);
    EXPECT_TRUE(result.standard_error.ends_with(kClosing));
  }
  EXPECT_TRUE(log_dir_.List().empty());
  EXPECT_TRUE(dir_.List().empty());
}

TEST_F(ConversionTest, ShortSavedCopyStopsWithRuntimeError100AndChangesNothing) {
  dir_.Write("EXITINFO.BBS", SeededBytes(1493, 5));
  dir_.Write("EXITINFO.N$$", SeededBytes(2000, 6));
  const Directory before = Snapshot(dir_);
  const RunResult result = Run({"N", log_dir_ / "x.log"});
  EXPECT_EQ(result.exit_status, 100);
  EXPECT_EQ(result.standard_output, "Runtime error 100 at 0002:0030.\r\n");
  // No failure screen, no closing line: one empty row and the cause.
  EXPECT_EQ(result.standard_error,
            kBanner + "\n" +
                CauseLine("EXITINFO.N$$", "read past the end of the file (it holds 2000 bytes)"));
  EXPECT_EQ(Snapshot(dir_), before);
  EXPECT_TRUE(log_dir_.List().empty());
}

TEST_F(ConversionTest, LongerSavedCopyIsAcceptedAndItsFirstRecordUsed) {
  const Bytes sample = SampleNewRecord();
  Bytes longer = sample;
  longer.resize(3000, 0xEE);
  dir_.Write("EXITINFO.BBS", ExpectedOldRecord(sample));
  dir_.Write("EXITINFO.N$$", longer);
  EXPECT_EQ(Run({"N"}).exit_status, 0);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), sample);
  EXPECT_FALSE(dir_.Exists("EXITINFO.N$$"));
}

TEST_F(ConversionTest, ReadOnlyStaleSavedCopyStopsTheRenameWithRuntimeError005) {
  const Bytes sample = SampleNewRecord();
  dir_.Write("EXITINFO.BBS", sample);
  dir_.Write("EXITINFO.N$$", SeededBytes(2363, 9));
  MakeReadOnly("EXITINFO.N$$");
  const Directory before = Snapshot(dir_);
  const RunResult result = Run({"O"});
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_output, "Runtime error 005 at 0001:0068.\r\n");
  EXPECT_EQ(result.standard_error,
            kBanner + "\n" + CauseLine("EXITINFO.N$$", "in the way (the file is read-only)"));
  EXPECT_EQ(Snapshot(dir_), before);  // no temporary file either
}

// Mode O's status decides whether a door runs: it stops before it changes anything. Mode N
// has merged the door's changes by the time the log fails.
TEST_F(ConversionTest, LogInAMissingDirectoryStopsModeOBeforeTheConversionAndModeNAfterIt) {
  const Bytes sample = SampleNewRecord();
  dir_.Write("EXITINFO.BBS", sample);
  const std::string log = log_dir_ / "missing/ra.log";
  RunResult result = Run({"O", log});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_TRUE(std::regex_match(result.standard_output,
                               std::regex("Runtime error 003 at 0003:[0-9A-F]{4}\\.\r\n")));
  const std::string cause = CauseLine("log " + log, "the folder does not exist");
  EXPECT_EQ(result.standard_error, kBanner + "\n" + cause);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), sample);

  ASSERT_EQ(Run({"O"}).exit_status, 0);
  result = Run({"N", log});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.standard_error, kBanner + "\n" + kToNewLine + "\n" + cause);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), sample);
}

TEST_F(ConversionTest, FailureThatCannotBeLoggedEndsWithTheErrorNumber) {
  const std::string log = log_dir_ / "missing/ra.log";
  const std::string cause = CauseLine("log " + log, "the folder does not exist");
  const RunResult result = Run({"N", log});
  EXPECT_EQ(result.exit_status, 3);
  // The log's cause, not the kind's: one line names why the run ended as it did.
  EXPECT_EQ(result.standard_error, kBanner + "\n" + kDropFileNotFound.screen + "\n" + cause);
  // Mode O finds out about its log first.
  const RunResult mode_o = Run({"O", log});
  EXPECT_EQ(mode_o.exit_status, 3);
  EXPECT_EQ(mode_o.standard_error, kBanner + "\n" + cause);
}

// A second mode O run before mode N must not destroy the first run's saved copy.
TEST_F(ConversionTest, SecondModeORunKeepsTheSavedCopy) {
  const Bytes sample = SampleNewRecord();
  dir_.Write("EXITINFO.BBS", sample);
  ASSERT_EQ(Run({"O"}).exit_status, 0);
  EXPECT_EQ(Run({"O"}).exit_status, 7);
  EXPECT_EQ(dir_.Read("EXITINFO.N$$"), sample);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), ExpectedOldRecord(sample));
}

TEST_F(ConversionTest, StaleSavedCopyIsReplacedByRasNewFile) {
  const Bytes sample = SampleNewRecord();
  dir_.Write("EXITINFO.BBS", sample);
  dir_.Write("EXITINFO.N$$", SeededBytes(2363, 4));
  EXPECT_EQ(Run({"O"}).exit_status, 0);
  EXPECT_EQ(dir_.Read("EXITINFO.N$$"), sample);
}

TEST_F(ConversionTest, LeftoverTemporaryFileOfAKilledRunIsRemoved) {
  const Bytes sample = SampleNewRecord();
  dir_.Write("EXITINFO.BBS", sample);
  dir_.Write("EXITINFO.$$$", SeededBytes(100, 1));
  EXPECT_EQ(Run({"O"}).exit_status, 0);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$"}));
  dir_.Write("exitinfo.$$$", SeededBytes(100, 2));
  EXPECT_EQ(Run({"N"}).exit_status, 0);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), sample);
}

TEST_F(ConversionTest, FilesPutInPlaceKeepThePermissionsOfTheFileTheyReplace) {
  if (!PlatformHas(Feature::kPermissionBits)) GTEST_SKIP() << "no permission bits here";
  dir_.Write("EXITINFO.BBS", SampleNewRecord());
  ::chmod((dir_ / "EXITINFO.BBS").c_str(), 0640);
  ASSERT_EQ(Run({"O"}).exit_status, 0);
  struct stat status;
  ASSERT_EQ(::stat((dir_ / "EXITINFO.BBS").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  ::chmod((dir_ / "EXITINFO.BBS").c_str(), 0664);
  ASSERT_EQ(Run({"N"}).exit_status, 0);
  ASSERT_EQ(::stat((dir_ / "EXITINFO.BBS").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0664u);
}

TEST_F(ConversionTest, DropFilesWrittenInLowerCaseAreFoundAndKeepTheirSpelling) {
  const Bytes sample = SampleNewRecord();
  dir_.Write("exitinfo.bbs", sample);
  ASSERT_EQ(Run({"O"}).exit_status, 0);
  // A case-sensitive door kit opens exitinfo.bbs: the converted file must be found there.
  // The saved copy is spelled alike.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"exitinfo.bbs", "exitinfo.n$$"}));
  EXPECT_EQ(dir_.Read("exitinfo.n$$"), sample);
  EXPECT_EQ(dir_.Read("exitinfo.bbs"), ExpectedOldRecord(sample));

  // The saved copy in yet another spelling is found too; the rebuilt file keeps the door's.
  // Through another name: Wine keeps the old spelling on a rename that changes only the case.
  ASSERT_EQ(::rename((dir_ / "exitinfo.n$$").c_str(), (dir_ / "renaming").c_str()), 0);
  ASSERT_EQ(::rename((dir_ / "renaming").c_str(), (dir_ / "Exitinfo.N$$").c_str()), 0);
  ASSERT_EQ(Run({"N"}).exit_status, 0);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"exitinfo.bbs"});
  EXPECT_EQ(dir_.Read("exitinfo.bbs"), sample);
}

TEST_F(ConversionTest, QuotedLogPathWithBlanksStaysOneArgument) {
  dir_.Write("EXITINFO.BBS", SampleNewRecord());
  EXPECT_EQ(Run({"O", log_dir_ / "door log.txt"}).exit_status, 0);
  EXPECT_EQ(log_dir_.List(), std::vector<std::string>{"door log.txt"});
}

}  // namespace
}  // namespace dropswap::testing
