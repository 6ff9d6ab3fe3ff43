// SPDX-License-Identifier: MIT
// The line that names why a run failed, below what the program has always shown: a folder,
// a read-only file or a record of the wrong size under one of the program's names, and logs that
// cannot be had. The texts above it, the status and the "Runtime error" line stay as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

// A file of this size in a case is a folder.
constexpr std::size_t kFolder = static_cast<std::size_t>(-1);

struct CauseCase {
  const char* name;
  std::vector<std::string> arguments;  // "@" at the start of one stands for the log's folder
  std::vector<std::pair<std::string, std::size_t>> files;  // in the node folder, or "@..."
  std::vector<std::string> read_only;
  int status;
  const KindScreen* kind;  // the failure screen shown; null for none
  const char* stop;        // where a "Runtime error" stops, "SSSS:OOOO"; empty for none
  std::string what;        // the cause line's subject ("@" as above)
  std::string why;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

class CauseLineTest : public ::testing::TestWithParam<CauseCase> {};

std::string InFolders(const std::string& name, const ScratchDir& dir, const ScratchDir& logs) {
  return name.rfind('@', 0) == 0 ? logs.path() + name.substr(1) : dir / name;
}

TEST_P(CauseLineTest, NamesTheFileAndTheCauseBelowTheUsualTexts) {
  const CauseCase& c = GetParam();
  ScratchDir dir, logs;
  for (const auto& [name, size] : c.files) {
    const std::string path = InFolders(name, dir, logs);
    if (size == kFolder) {
      ASSERT_TRUE(std::filesystem::create_directory(path)) << path;
    } else if (name.rfind('@', 0) == 0) {
      logs.Write(name.substr(2), SeededBytes(size, 5));
    } else {
      dir.Write(name, size == 2363 ? SampleNewRecord() : SeededBytes(size, 5));
    }
  }
  for (const std::string& name : c.read_only)
    ASSERT_EQ(::chmod(InFolders(name, dir, logs).c_str(), 0444), 0);
  std::vector<std::string> arguments = c.arguments;
  for (std::string& argument : arguments)
    if (argument.rfind('@', 0) == 0) argument = logs.path() + argument.substr(1);
  std::string what = c.what;
  if (what.rfind("log @", 0) == 0) what = "log " + logs.path() + what.substr(5);

  const RunResult result = RunDropswap(dir.path(), arguments);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, c.status);
  const std::string cause = CauseLine(what, c.why);
  if (*c.stop == 0) {
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, kBanner + "\n" + c.kind->screen + kClosing + cause);
    return;
  }
  const std::string digits = std::to_string(c.status);
  EXPECT_EQ(result.standard_output, "Runtime error " + std::string(3 - digits.size(), '0') +
                                        digits + " at " + c.stop + ".\r\n");
  // No closing line: one empty row below what the run showed, its last row ended.
  std::string shown;
  if (c.kind != nullptr) shown = "\n" + c.kind->screen;
  if (!shown.empty() && shown.back() != '\n') shown += "\n";
  EXPECT_EQ(result.standard_error, kBanner + shown + "\n" + cause);
}

INSTANTIATE_TEST_SUITE_P(
    EachCause, CauseLineTest,
    ::testing::Values(
        // "not found in the current DIRECTORY", said of a directory by that name.
        CauseCase{"FolderAsTheDropFileInModeO",
                  {"O"},
                  {{"EXITINFO.BBS", kFolder}},
                  {},
                  5,
                  &kDropFileNotFound,
                  "",
                  "EXITINFO.BBS",
                  "a directory, not a file"},
        CauseCase{"FolderAsTheDropFileInModeN",
                  {"N"},
                  {{"EXITINFO.BBS", kFolder}, {"EXITINFO.N$$", 2363}},
                  {},
                  5,
                  &kDropFileNotFound,
                  "",
                  "EXITINFO.BBS",
                  "a directory, not a file"},
        CauseCase{"FolderAsTheSavedCopy",
                  {"N"},
                  {{"EXITINFO.BBS", 1493}, {"EXITINFO.N$$", kFolder}},
                  {},
                  6,
                  &kSavedCopyMissing,
                  "",
                  "EXITINFO.N$$",
                  "a directory, not a file"},
        // "an old style ... has been found", said of a file that is neither layout.
        CauseCase{"HundredBytesInModeO",
                  {"O"},
                  {{"EXITINFO.BBS", 100}},
                  {},
                  7,
                  &kOldStyleFound,
                  "",
                  "EXITINFO.BBS",
                  "100 bytes, neither layout (2363 or 1493)"},
        CauseCase{"HundredBytesInModeN",
                  {"N"},
                  {{"EXITINFO.BBS", 100}, {"EXITINFO.N$$", 2363}},
                  {},
                  4,
                  &kNewStyleFound,
                  "",
                  "EXITINFO.BBS",
                  "100 bytes, neither layout (2363 or 1493)"},
        // A bare "Runtime error" line before.
        CauseCase{"FolderAsALeftoverTemporaryFile",
                  {"O"},
                  {{"EXITINFO.BBS", 2363}, {"EXITINFO.$$$", kFolder}},
                  {},
                  5,
                  nullptr,
                  "0001:0010",
                  "EXITINFO.$$$",
                  "a directory, not a file"},
        CauseCase{"FolderAsTheLock",
                  {"O"},
                  {{"EXITINFO.BBS", 2363}, {"EXITINFO.LCK", kFolder}},
                  {},
                  5,
                  nullptr,
                  "0004:0010",
                  "EXITINFO.LCK",
                  "a directory, not a file"},
        CauseCase{"EmptySavedCopy",
                  {"N"},
                  {{"EXITINFO.BBS", 1493}, {"EXITINFO.N$$", 0}},
                  {},
                  100,
                  nullptr,
                  "0002:0030",
                  "EXITINFO.N$$",
                  "read past the end of the file (it holds 0 bytes)"},
        CauseCase{"ReadOnlyLog",
                  {"O", "@/RA.LOG"},
                  {{"EXITINFO.BBS", 2363}, {"@/RA.LOG", 40}},
                  {"@/RA.LOG"},
                  5,
                  nullptr,
                  "0003:0020",
                  "log @/RA.LOG",
                  "access denied (the file is read-only)"},
        CauseCase{"FolderAsTheLog",
                  {"O", "@/RA.LOG"},
                  {{"EXITINFO.BBS", 2363}, {"@/RA.LOG", kFolder}},
                  {},
                  5,
                  nullptr,
                  "0003:0010",
                  "log @/RA.LOG",
                  "a directory, not a file"},
        // The failure kind's row is left open; the log's cause is the one shown.
        CauseCase{"LogInAMissingFolderAfterAFailureKind",
                  {"N", "@/LOGS/RA.LOG"},
                  {{"EXITINFO.BBS", 1493}},
                  {},
                  3,
                  &kSavedCopyMissing,
                  "0003:0010",
                  "log @/LOGS/RA.LOG",
                  "the folder does not exist"},
        CauseCase{"LogNamedAsTheSavedCopy",
                  {"N", "EXITINFO.N$$"},
                  {{"EXITINFO.BBS", 1493}, {"EXITINFO.N$$", 2363}},
                  {},
                  5,
                  nullptr,
                  "0004:0030",
                  "log EXITINFO.N$$",
                  "a drop file or lock, never a log"}),
    [](const ::testing::TestParamInfo<CauseCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace dropswap::testing
