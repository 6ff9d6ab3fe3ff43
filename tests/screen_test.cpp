// SPDX-License-Identifier: MIT
// Every screen of the program as a terminal shows it: the program runs on a pseudo terminal
// and its output is painted onto an 80 by 25 screen model.
#include <gtest/gtest.h>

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
  ExpectClosingLineOn(screen.model, c.closing_row);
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
                      7},
        FailureScreen{"DropFileNotFound",
                      "O",
                      {},
                      5,
                      {Opened({{kCyan, ": EXITINFO.BBS not found in the current DIRECTORY."}}), {}},
                      6},
        // No line end of its own: the closing line follows on the very next row.
        FailureScreen{"SavedCopyMissing",
                      "N",
                      {{"EXITINFO.BBS", 1493}},
                      6,
                      {Opened({{kCyan, ": EXITINFO.N$$ missing can't convert to NEW format."}})},
                      5},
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
                      7}),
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
  EXPECT_EQ(screen.model.Row(4), "");
  EXPECT_EQ(screen.model.current_colour(), ScreenModel::kDefaultColour);
}

}  // namespace
}  // namespace dropswap::testing
