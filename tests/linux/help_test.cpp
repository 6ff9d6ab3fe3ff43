// SPDX-License-Identifier: MIT
// The usage and the version as a Linux user asks for them: on standard output with status 0,
// the screen on standard error left alone; any other first argument is still a usage failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/usage_text.h"

namespace dropswap::testing {
namespace {

const std::string kUsageRow = "Use : DROPSWAP <O|N> [LogFile path and Name]";

// Standard error is a terminal, where a run clears the screen and paints its banner.
RunResult RunOnTerminal(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.directory = dir.path();
  options.arguments = arguments;
  options.standard_error_on_terminal = true;
  return RunProgram(options);
}

// The spellings of other systems, other letter cases and near misses stay the usage failure
// they were, on standard error with status 1.
TEST(HelpTest, HelpAndVersionGoToStandardOutputWithStatusZeroAndTouchNothing) {
  const std::string help = HelpText("dropswap O /bbs/ra/ra.log");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string standard_output;
  };
  std::vector<Case> cases = {
      {{"--help"}, 0, help},
      {{"-h"}, 0, help},
      {{"--help", "O", "ra.log"}, 0, help},
      {{"--version"}, 0, VersionText()},
      {{"--version", "N"}, 0, VersionText()},
  };
  for (const char* other :
       {"/?", "-?", "--HELP", "-H", "--Help", "-help", "--help=yes", "--vers", "-v", "-V", "--"})
    cases.push_back({{other, "ra.log"}, 1, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " and " + std::to_string(c.arguments.size() - 1) + " more");
    ScratchDir dir;
    dir.Write("EXITINFO.BBS", SampleNewRecord());
    // A usage failure's screen is read as plain text.
    const RunResult result =
        c.status == 0 ? RunOnTerminal(dir, c.arguments) : RunDropswap(dir.path(), c.arguments);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.standard_output, c.standard_output);
    if (c.status == 0) {
      EXPECT_EQ(result.standard_error, "") << "no screen cleared, no banner";
    } else {
      EXPECT_NE(result.standard_error.find(kUsageRow), std::string::npos) << result.standard_error;
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{"EXITINFO.BBS"})
        << "nothing converted, nothing logged";
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), SampleNewRecord());
  }
}

// Nobody to read it, or no standard output at all: the answer is dropped, the status stays.
TEST(HelpTest, AClosedStandardOutputLeavesTheStatusZero) {
  for (const char* argument : {"--help", "--version"}) {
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

}  // namespace
}  // namespace dropswap::testing
