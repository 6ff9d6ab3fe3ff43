// SPDX-License-Identifier: MIT
// exitinfo.exe as a Windows user starts it: a file named beyond the ANSI code page is opened,
// and its name comes back in UTF-8, as typed.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {
namespace {

constexpr char kName[] = "\xC3\x86r\xC3\xB8 \xE2\x98\xBA.bbs";  // Ærø ☺.bbs

RunResult RunExitinfo(const ScratchDir& dir, const std::vector<std::string>& arguments) {
  RunOptions options;
  options.program = EXITINFO_BINARY;
  options.directory = dir.path();
  options.arguments = arguments;
  return RunProgram(options);
}

TEST(WindowsExitinfoTest, AFileNamedBeyondTheAnsiCodePageIsShownUnderItsName) {
  ScratchDir dir;
  // By its wide name: the narrow calls of the standard library would go through the ANSI page.
  const Bytes record = SampleNewRecord();
  std::ofstream out(std::filesystem::u8path(dir.path()) / std::filesystem::u8path(kName),
                    std::ios::binary);
  out.write(reinterpret_cast<const char*>(record.data()),
            static_cast<std::streamsize>(record.size()));
  out.close();
  ASSERT_TRUE(out.good());
  const RunResult shown = RunExitinfo(dir, {"show", kName});
  ASSERT_FALSE(shown.timed_out);
  EXPECT_EQ(shown.exit_status, 0) << shown.standard_error;
  EXPECT_NE(shown.standard_output.find(kName), std::string::npos) << shown.standard_output;
  const RunResult json = RunExitinfo(dir, {"show", "--json", kName});
  EXPECT_EQ(json.exit_status, 0) << json.standard_error;
  const RunResult same = RunExitinfo(dir, {"diff", kName, kName});
  EXPECT_EQ(same.exit_status, 0) << same.standard_error;
}

TEST(WindowsExitinfoTest, AMissingFileIsNamedInUtf8) {
  ScratchDir dir;
  const RunResult missing = RunExitinfo(dir, {"show", kName});
  EXPECT_EQ(missing.exit_status, 2);
  EXPECT_NE(missing.standard_error.find(kName), std::string::npos) << missing.standard_error;
}

}  // namespace
}  // namespace dropswap::testing
