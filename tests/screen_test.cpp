// SPDX-License-Identifier: MIT
// Every screen of the program as a terminal shows it: the program runs on a pseudo terminal
// and its output is painted onto an 80 by 25 screen model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_model.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

struct Screen {
  ScreenModel model;
  RunResult result;
};

Screen RunOnTerminal(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.directory = dir.path();
  options.arguments = arguments;
  options.standard_error_on_terminal = true;
  Screen screen;
  screen.result = RunProgram(options);
  EXPECT_FALSE(screen.result.timed_out);
  screen.model.Feed(screen.result.standard_error);
  return screen;
}

void ExpectBanner(const ScreenModel& model) {
  EXPECT_EQ(model.Runs(1), kBannerRuns[0]);
  EXPECT_EQ(model.Runs(2), kBannerRuns[1]);
  EXPECT_EQ(model.Row(3), "");
}

void ExpectClosingLineOn(const ScreenModel& model, int row) {
  EXPECT_EQ(model.Runs(row), kClosingRuns) << model.Text();
  EXPECT_EQ(model.cursor_column(), 1);
  EXPECT_EQ(model.cursor_row(), row + 1);
  // The terminal gets its own attributes back, so the prompt is not left cyan.
  EXPECT_EQ(model.current_colour(), ScreenModel::kDefaultColour);
}

// The last row the run wrote, the cursor at the start of the next and the terminal's own
// attributes back.
void ExpectLastRowOn(const ScreenModel& model, int row, const Runs& runs) {
  EXPECT_EQ(model.Runs(row), runs) << model.Text();
  EXPECT_EQ(model.cursor_column(), 1);
  EXPECT_EQ(model.cursor_row(), row + 1);
  EXPECT_EQ(model.current_colour(), ScreenModel::kDefaultColour);
}

TEST(ScreenTest, ModeOSuccessLineStandsAtColumnOneOfRowFour) {
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", SampleNewRecord());
  const Screen screen = RunOnTerminal(dir, {"O"});
  EXPECT_EQ(screen.result.exit_status, 0);
  EXPECT_EQ(screen.result.standard_output, "");
  ExpectBanner(screen.model);
  EXPECT_EQ(screen.model.Runs(4), (Runs{{kYellow, "\xFE "},
                                        {kCyan, "Converting EXITINFO.BBS ("},
                                        {kYellow, "v2.00"},
                                        {kCyan, ") to EXITINFO.BBS ("},
                                        {kYellow, "v1.10"},
                                        {kCyan, "/"},
                                        {kYellow, "v1.11"},
                                        {kCyan, ")."}}));
  EXPECT_EQ(screen.model.Row(5), "");
  ExpectClosingLineOn(screen.model, 6);
}

TEST(ScreenTest, ModeNSuccessLineStandsAtColumnOneOfRowFour) {
  ScratchDir dir;
  const Bytes sample = SampleNewRecord();
  dir.Write("EXITINFO.BBS", ExpectedOldRecord(sample));
  dir.Write("EXITINFO.N$$", sample);
  const Screen screen = RunOnTerminal(dir, {"N"});
  EXPECT_EQ(screen.result.exit_status, 0);
  ExpectBanner(screen.model);
  EXPECT_EQ(screen.model.Runs(4), (Runs{{kYellow, "\xFE "},
                                        {kCyan, "Converting EXITINFO.BBS ("},
                                        {kYellow, "v1.10"},
                                        {kCyan, "/"},
                                        {kYellow, "v1.11"},
                                        {kCyan, ") to EXITINFO.BBS ("},
                                        {kYellow, "v2.00"},
                                        {kCyan, ")."}}));
  ExpectClosingLineOn(screen.model, 6);
}

TEST(ScreenTest, UsageScreen) {
  ScratchDir dir;
  const Screen screen = RunOnTerminal(dir, {});
  EXPECT_EQ(screen.result.exit_status, 1);
  const ScreenModel& model = screen.model;
  ExpectBanner(model);
  const std::vector<std::string> rows = {
      "\xFE Use : DROPSWAP <O|N> [LogFile path and Name]",
      "",
      "\xFE O       : Convert NEW (v2.00)       -> OLD (v1.10/v1.11) EXITINFO.BBS",
      "\xFE N       : Convert OLD (v1.10/v1.11) -> NEW (v2.00)       EXITINFO.BBS",
      "",
      "\xFE Example : - DROPSWAP.EXE O C:\\RA\\RA1\\RA.LOG",
      "              Convert NEW style EXITINFO.BBS to OLD style and LOG it!",
      "            - DROPSWAP.EXE N",
      "              Convert OLD style EXITINFO.BBS to NEW style and NO LOGGING.",
      "",
      "\xFE NOTE    : - You MUST use the O before the N. DROPSWAP will make a file called",
      "              EXITINFO.N$$ containing all needed information to created a new",
      "              EXITINFO.BBS when converting from v1.10/v1.11 style back to",
      "              EXITINFO.BBS of the v2.00.",
      "            - If a DOOR gets the PASSWORD out of the EXITINFO.BBS this will",
      "              be set to: DROPSWAP. This is because RA doesn't keep the PASSWORD",
      "              stored as a string anymore but as CRC.",
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 4;
    EXPECT_EQ(model.Row(row), rows[i]) << "row " << row;
    EXPECT_LE(model.Row(row).size(), 79u) << "row " << row;
  }
  // Row 13 of the screen text keeps its trailing blank.
  EXPECT_EQ(model.CharacterAt(74, 16), ' ');
  EXPECT_EQ(model.ColourAt(74, 16), kCyan);
  EXPECT_EQ(model.Runs(4), (Runs{{kYellow, "\xFE "},
                                 {kCyan, "Use : "},
                                 {kYellow, "DROPSWAP"},
                                 {kCyan, " <"},
                                 {kYellow, "O"},
                                 {kCyan, "|"},
                                 {kYellow, "N"},
                                 {kCyan, "> [LogFile path and Name]"}}));
  EXPECT_EQ(model.Runs(6),
            (Runs{{kYellow, "\xFE O       : "},
                  {kCyan, "Convert NEW (v2.00)       -> OLD (v1.10/v1.11) EXITINFO.BBS"}}));
  EXPECT_EQ(model.Runs(9), (Runs{{kYellow, "\xFE Example : - "},
                                 {kCyan, "DROPSWAP.EXE "},
                                 {kYellow, "O C:\\RA\\RA1\\RA.LOG"}}));
  EXPECT_EQ(model.Runs(11),
            (Runs{{kYellow, "            - "}, {kCyan, "DROPSWAP.EXE "}, {kYellow, "N"}}));
  EXPECT_EQ(model.Runs(14), (Runs{{kYellow, "\xFE NOTE    : - "},
                                  {kCyan, "You "},
                                  {kYellow, "MUST "},
                                  {kCyan, "use the "},
                                  {kYellow, "O "},
                                  {kCyan, "before the "},
                                  {kYellow, "N"},
                                  {kCyan, ". DROPSWAP will make a file called"}}));
  EXPECT_EQ(model.Runs(18),
            (Runs{{kYellow, "            - "},
                  {kCyan, "If a DOOR gets the PASSWORD out of the EXITINFO.BBS this will"}}));
  EXPECT_EQ(model.Runs(19), (Runs{{kCyan, "              be set to: "},
                                  {kYellow, "DROPSWAP"},
                                  {kCyan, ". This is because RA doesn't keep the PASSWORD"}}));
  // The colons of the openers stand in one column.
  for (const int row : {6, 7, 9, 14}) EXPECT_EQ(model.CharacterAt(11, row), ':') << "row " << row;
  EXPECT_EQ(model.Row(21), "");
  ExpectClosingLineOn(model, 22);
}

struct FailureScreen {
  const char* name;
  const char* mode;
  std::vector<std::pair<std::string, std::size_t>> files;
  int exit_status;
  std::vector<Runs> rows;  // from row 4 on
  int closing_row;
  Runs cause;  // the row below the closing line
};

void PrintTo(const FailureScreen& c, std::ostream* out) { *out << c.name; }

class FailureScreenTest : public ::testing::TestWithParam<FailureScreen> {};

TEST_P(FailureScreenTest, StartsOneEmptyRowBelowTheBanner) {
  const FailureScreen& c = GetParam();
  ScratchDir dir;
  for (const auto& [name, size] : c.files) dir.Write(name, SeededBytes(size, 2));
  const Screen screen = RunOnTerminal(dir, {c.mode});
  EXPECT_EQ(screen.result.exit_status, c.exit_status);
  ExpectBanner(screen.model);
  for (std::size_t i = 0; i < c.rows.size(); ++i)
    EXPECT_EQ(screen.model.Runs(static_cast<int>(i) + 4), c.rows[i]) << "row " << i + 4;
  EXPECT_EQ(screen.model.Runs(c.closing_row), kClosingRuns) << screen.model.Text();
  ExpectLastRowOn(screen.model, c.closing_row + 1, c.cause);
}

const Runs kErrorOpener = {{kYellow, "\xFE "}, {kLightRed, "ERROR"}};

Runs Opened(Runs rest) {
  Runs runs = kErrorOpener;
  runs.insert(runs.end(), rest.begin(), rest.end());
  return runs;
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, FailureScreenTest,
    ::testing::Values(
        FailureScreen{"NewStyleFound",
                      "N",
                      {{"EXITINFO.BBS", 2363}},
                      4,
                      {Opened({{kCyan, ": a new style ("},
                               {kYellow, "v2.00"},
                               {kCyan, ") of EXITINFO.BBS has been found while"}}),
                       {{kCyan, "         DROPSWAP expected an old style ("},
                        {kYellow, "v1.10"},
                        {kCyan, "/"},
                        {kYellow, "v1.11"},
                        {kCyan, ") of EXITINFO.BBS."}},
                       {}},
                      7,
                      {{kCyan, "EXITINFO.BBS: 2363 bytes, the new layout (v2.00)"}}},
        FailureScreen{"DropFileNotFound",
                      "O",
                      {},
                      5,
                      {Opened({{kCyan, ": EXITINFO.BBS not found in the current DIRECTORY."}}), {}},
                      6,
                      {{kCyan, "EXITINFO.BBS: file not found"}}},
        // No line end of its own: the closing line follows on the very next row.
        FailureScreen{"SavedCopyMissing",
                      "N",
                      {{"EXITINFO.BBS", 1493}},
                      6,
                      {Opened({{kCyan, ": EXITINFO.N$$ missing can't convert to NEW format."}})},
                      5,
                      {{kCyan, "EXITINFO.N$$: file not found"}}},
        FailureScreen{"OldStyleFound",
                      "O",
                      {{"EXITINFO.BBS", 1493}},
                      7,
                      {Opened({{kCyan, ": an old style ("},
                               {kYellow, "v1.10"},
                               {kCyan, "/"},
                               {kYellow, "v1.11"},
                               {kCyan, ") of EXITINFO.BBS has been found while"}}),
                       {{kCyan, "         DROPSWAP expected a new style ("},
                        {kYellow, "v2.00"},
                        {kCyan, ") EXITINFO.BBS."}},
                       {}},
                      7,
                      {{kCyan, "EXITINFO.BBS: 1493 bytes, the old layout (v1.10/v1.11)"}}}),
    [](const ::testing::TestParamInfo<FailureScreen>& test) {
      return std::string(test.param.name);
    });

TEST(ScreenTest, RuntimeErrorGoesToStandardOutputAfterTheScreen) {
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", SeededBytes(1493, 1));
  dir.Write("EXITINFO.N$$", SeededBytes(10, 1));
  const Screen screen = RunOnTerminal(dir, {"N"});
  EXPECT_EQ(screen.result.exit_status, 100);
  EXPECT_EQ(screen.result.standard_output, "Runtime error 100 at 0002:0030.\r\n");
  ExpectBanner(screen.model);
  // One empty row below what the run showed, then the file and the cause.
  ExpectLastRowOn(screen.model, 4,
                  {{kCyan, "EXITINFO.N$$: read past the end of the file (it holds 10 bytes)"}});
}

// Waits for another run in the folder and for the log: a line says so while the wait lasts,
// and goes again, so that what the run shows afterwards stands where it always does.
TEST(ScreenTest, AWaitOfMoreThanASecondIsShownBelowTheBannerWhileItLasts) {
  struct HeldCase {
    const char* name;
    const char* held;  // the file the test holds under its lock
    std::vector<std::string> arguments;
    const char* notice;
    Runs cause;
  };
  const HeldCase cases[] = {
      {"the folder",
       "EXITINFO.LCK",
       {"O"},
       "Waiting for another run in this folder...",
       {{kCyan, "another run holds this folder (waited 2.5 s)"}}},
      {"the log",
       "RA.LOG",
       {"O", "RA.LOG"},
       "Waiting for the log RA.LOG, which another program holds...",
       {{kCyan, "another program holds the log RA.LOG (waited 2.5 s)"}}},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("EXITINFO.BBS", SampleNewRecord());
    const int held = ::open((dir / c.held).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // Another run's lock, under the kernel's lock: it never goes stale.
    if (std::string(c.held) == "EXITINFO.LCK") {
      ASSERT_EQ(::write(held, "00000001 00000000 K\r\n", 21), 21);
    }
    RunOptions options;
    options.directory = dir.path();
    options.program = DROPSWAP_FAULT_RUNNER;
    options.arguments = {"--wait-limit", "2500", "--"};
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    options.standard_error_on_terminal = true;
    const RunResult result = RunProgram(options);
    ::close(held);
    EXPECT_EQ(result.exit_status, 5);
    // The line was on row 4 while the run waited.
    ScreenModel during;
    const std::string shown = result.standard_error;
    const std::size_t notice = shown.find(c.notice);
    ASSERT_NE(notice, std::string::npos) << shown;
    during.Feed(shown.substr(0, notice + std::string(c.notice).size()));
    EXPECT_EQ(during.Row(4), c.notice);
    // Then blank again, the cause one empty row below the banner.
    ScreenModel after;
    after.Feed(shown);
    ExpectBanner(after);
    ExpectLastRowOn(after, 4, c.cause);
  }
}

TEST(ScreenTest, AWaitShowsNothingWhereTheScreenIsPlainText) {
  ScratchDir dir;
  dir.Write("EXITINFO.BBS", SampleNewRecord());
  const int held = ::open((dir / "RA.LOG").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const RunResult result = RunFaultRunner(dir.path(), {"--wait-limit", "2500"}, {"O", "RA.LOG"});
  ::close(held);
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.standard_error,
            kBanner + "\n" + "another program holds the log RA.LOG (waited 2.5 s)\n");
}

}  // namespace
}  // namespace dropswap::testing
