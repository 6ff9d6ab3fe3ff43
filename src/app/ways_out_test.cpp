// SPDX-License-Identifier: MIT
#include "base/ways_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/scratch_dir.h"

namespace dropswap {
namespace {

using testing::ScratchDir;

// The "Runtime error" line goes to standard output; the child sends it to a file.
void RedirectStandardOutput(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0 || ::dup2(descriptor, STDOUT_FILENO) < 0) ::_exit(99);
  ::close(descriptor);
}

TEST(StopOnIoErrorDeathTest, StopLineHasThreeDigitsAndLocationUpperCaseHex) {
  struct Case {
    std::uint16_t error;
    StopLocation location;
    const char* expected;
  } cases[] = {
      {5, {0x0001, 0x00A0}, "Runtime error 005 at 0001:00A0.\r\n"},
      {100, {0x0002, 0x0030}, "Runtime error 100 at 0002:0030.\r\n"},
      {2, {0xBEEF, 0xFACE}, "Runtime error 002 at BEEF:FACE.\r\n"},
      {162, {0, 0}, "Runtime error 162 at 0000:0000.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ScratchDir dir;
    const std::string output = dir / "stdout.txt";
    EXPECT_EXIT(
        {
          RedirectStandardOutput(output);
          StopOnIoError(ErrorNumber{c.error}, c.location);
        },
        ::testing::ExitedWithCode(c.error), "");
    const testing::Bytes line = dir.Read("stdout.txt");
    EXPECT_EQ(std::string(line.begin(), line.end()), c.expected);
  }
}

}  // namespace
}  // namespace dropswap
