// SPDX-License-Identifier: MIT
// The usage and the version as a Windows user asks for them, "/?" among the spellings: on
// standard output in UTF-8 with CR LF and status 0, standard error left alone; any other first
// argument is still a usage failure. exitinfo.exe takes "/?" too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/usage_text.h"

namespace dropswap::testing {
namespace {

const std::string kUsageRow = "Use : DROPSWAP <O|N> [LogFile path and Name]\n";

// The spellings of other systems, other letter cases and near misses stay the usage failure
// they were, on standard error with status 1.
TEST(WindowsHelpTest, HelpAndVersionGoToStandardOutputWithStatusZeroAndTouchNothing) {
  const std::string help = WithCrLf(HelpText("dropswap.exe O C:\\RA\\RA.LOG"));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string standard_output;
  };
  std::vector<Case> cases = {
      {{"/?"}, 0, help},
      {{"--help"}, 0, help},
      {{"-h"}, 0, help},
      {{"/?", "O", "C:\\RA.LOG"}, 0, help},
      {{"--version"}, 0, WithCrLf(VersionText())},
  };
  for (const char* other : {"/h", "/H", "-?", "/?/?", "/ ?", "--HELP", "-H", "/version", "-v"})
    cases.push_back({{other, "ra.log"}, 1, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " and " + std::to_string(c.arguments.size() - 1) + " more");
    ScratchDir dir;
    dir.Write("EXITINFO.BBS", SampleNewRecord());
    const RunResult result = RunDropswap(dir.path(), c.arguments);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.standard_output, c.standard_output);
    if (c.status == 0) {
      EXPECT_EQ(result.standard_error, "") << "no banner, no screen";
    } else {
      EXPECT_NE(result.standard_error.find(kUsageRow), std::string::npos) << result.standard_error;
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"EXITINFO.BBS"})
        << "nothing converted, nothing logged";
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), SampleNewRecord());
  }
}

TEST(WindowsHelpTest, AClosedStandardOutputLeavesTheStatusZero) {
  for (const char* argument : {"/?", "--version"}) {
    SCOPED_TRACE(argument);
    ScratchDir dir;
    RunOptions options;
    options.directory = dir.path();
    options.arguments = {argument};
    options.close_standard_output = true;
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_TRUE(dir.List().empty());
  }
}

TEST(WindowsHelpTest, ExitinfoTakesSlashQuestionMarkForItsUsage) {
  ScratchDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/?"}, std::vector<std::string>{"show", "/?"}}) {
    SCOPED_TRACE(arguments.back());
    RunOptions options;
    options.program = EXITINFO_BINARY;
    options.directory = dir.path();
    options.arguments = arguments;
    const RunResult result = RunProgram(options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_output.rfind("Usage: exitinfo show [--json] FILE", 0), 0u)
        << result.standard_output;
    EXPECT_EQ(result.standard_error, "");
  }
}

}  // namespace
}  // namespace dropswap::testing
