// SPDX-License-Identifier: MIT
// The Windows program as a sysop's door batch file meets it: names beyond ASCII, closed standard
// handles, a log that another program holds locked, and many nodes sharing one log.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace dropswap::testing {
namespace {

constexpr char kEvent[] =
    "> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] DROPSWAP Converting "
    "EXITINFO\\.BBS to (OLD|NEW) format\\.\r\n"
    "> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] DROPSWAP v0\\.50\r\n";

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<std::wstring> WideListing(const ScratchDir& dir) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.path())))
    names.push_back(entry.path().filename().wstring());
  return names;
}

// The name goes in as UTF-8 and must come out as the same characters, not as ANSI bytes.
TEST(WindowsProgramTest, ALogNamedBeyondAsciiIsCreatedUnderThatName) {
  ScratchDir dir, log_dir;
  dir.Write("EXITINFO.BBS", SampleNewRecord());
  const std::string name = "journal \xC3\xA9 \xE2\x96\xA0 \xD0\x96.log";  // é ■ Ж
  const RunResult result = RunDropswap(dir.path(), {"O", log_dir / name});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(WideListing(log_dir), std::vector<std::wstring>{L"journal \u00E9 \u25A0 \u0416.log"});
  std::ifstream in(std::filesystem::u8path(log_dir.path() + "/" + name), std::ios::binary);
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_TRUE(std::regex_match(log, std::regex(kEvent))) << log;
}

TEST(WindowsProgramTest, ClosedStandardHandlesChangeNeitherStatusNorFiles) {
  for (const bool close_output : {false, true}) {
    for (const bool close_error : {false, true}) {
      SCOPED_TRACE(std::string(close_output ? "output closed" : "output open") + ", " +
                   (close_error ? "error closed" : "error open"));
      ScratchDir dir, log_dir;
      const Bytes sample = SampleNewRecord();
      dir.Write("EXITINFO.BBS", sample);
      RunOptions options;
      options.directory = dir.path();
      options.arguments = {"O", log_dir / "ra.log"};
      options.close_standard_output = close_output;
      options.close_standard_error = close_error;
      const RunResult converted = RunProgram(options);
      EXPECT_EQ(converted.exit_status, 0);
      EXPECT_EQ(dir.Read("EXITINFO.N$$"), sample);
      EXPECT_EQ(dir.Read("EXITINFO.BBS"), ExpectedOldRecord(sample));
      EXPECT_TRUE(std::regex_match(Text(log_dir.Read("ra.log")), std::regex(kEvent)));

      // A log in a missing folder: the "Runtime error" line has nowhere to go, the status stays.
      options.arguments = {"N", log_dir / "missing/ra.log"};
      const RunResult stopped = RunProgram(options);
      EXPECT_EQ(stopped.exit_status, 3);
      EXPECT_EQ(stopped.standard_output.empty(), close_output);
      EXPECT_EQ(dir.List(), std::vector<std::string>{"EXITINFO.BBS"});
    }
  }
}

// Another program holds the log locked: mode O waits out the bound before it changes anything,
// then stops with 5 as every log failure does, and folder and log are left as they were.
TEST(WindowsProgramTest, ALogLockedByAnotherProgramStopsModeOWith5BeforeAnythingChanges) {
  ScratchDir dir, log_dir;
  const Bytes sample = SampleNewRecord();
  dir.Write("EXITINFO.BBS", sample);
  log_dir.WriteText("RA.LOG", "old line\r\n");
  const std::wstring log = std::filesystem::u8path(log_dir / "RA.LOG").wstring();
  const HANDLE holder =
      ::CreateFileW(log.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  ASSERT_NE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole), 0);
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"O", log_dir / "RA.LOG"};
  options.timeout_seconds = 40;
  const RunResult result = RunProgram(options);
  ::CloseHandle(holder);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_TRUE(std::regex_match(result.standard_output,
                               std::regex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << result.standard_output;
  // The wait ran out: another program holds the log, not access denied.
  EXPECT_EQ(result.standard_error, kBanner + "\n" + HeldLogCause(log_dir / "RA.LOG", "10"));
  EXPECT_EQ(dir.List(), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(dir.Read("EXITINFO.BBS"), sample);
  EXPECT_EQ(Text(log_dir.Read("RA.LOG")), "old line\r\n");
}

// Another program holds the drop file open sharing reading and writing, not deleting: a
// replace onto it is refused with access denied, the holder's doing, and waited for within the
// bound like a sharing violation. Mode O then takes RA's second name back within what is left
// of the bound, or leaves RA's file under both names, which the next mode O finishes.
TEST(WindowsProgramTest, ADropFileHeldWithoutDeleteSharingIsWaitedForAndNothingIsLost) {
  for (const char mode : {'O', 'N'}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    ScratchDir dir;
    const Bytes sample = SampleNewRecord();
    const Bytes door = ExpectedOldRecord(sample);
    dir.Write("EXITINFO.BBS", mode == 'O' ? sample : door);
    if (mode == 'N') dir.Write("EXITINFO.N$$", sample);
    const std::wstring drop_file = std::filesystem::u8path(dir / "EXITINFO.BBS").wstring();
    const HANDLE holder =
        ::CreateFileW(drop_file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const RunResult result =
        RunFaultRunner(dir.path(), {"--wait-limit", "1000"}, {std::string(1, mode)});
    ::CloseHandle(holder);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 32) << result.standard_output;
    EXPECT_EQ(
        result.standard_error,
        kBanner + "\n" + CauseLine("EXITINFO.BBS", "held open by another program (waited 1 s)"));
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), mode == 'O' ? sample : door);
    const std::vector<std::string> left = dir.List();
    if (mode == 'N') {
      EXPECT_EQ(left, (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$"}));
      EXPECT_EQ(dir.Read("EXITINFO.N$$"), sample);
    } else {
      // As it was, or RA's file under both names.
      if (left.size() == 2) {
        EXPECT_EQ(dir.Read("EXITINFO.N$$"), sample);
      }
      EXPECT_LE(left.size(), 2u);
      const RunResult next = RunDropswap(dir.path(), {"O"});
      EXPECT_EQ(next.exit_status, 0);
      EXPECT_EQ(dir.Read("EXITINFO.BBS"), door);
      EXPECT_EQ(dir.Read("EXITINFO.N$$"), sample);
    }
  }
}

// The nodes of a multi-node system start together and all log into one file.
TEST(WindowsProgramTest, NodesSharingOneLogLoseNothing) {
  constexpr std::size_t kNodes = 6;
  constexpr std::size_t kRounds = 4;
  ScratchDir log_dir;
  std::vector<ScratchDir> nodes(kNodes);
  for (const ScratchDir& node : nodes) node.Write("EXITINFO.BBS", SampleNewRecord());
  const std::string log = log_dir / "RA.LOG";
  std::vector<std::vector<std::string>> failures(kNodes);
  // A round's nodes start as fresh threads together; std::barrier is not used here, as
  // mingw-w64's libstdc++ 12 now and then loses its wake-up and the test hangs.
  for (std::size_t round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (std::size_t n = 0; n < kNodes; ++n) {
      threads.emplace_back([&, n] {
        for (const char* mode : {"O", "N"}) {
          const RunResult result = RunDropswap(nodes[n].path(), {mode, log});
          if (result.timed_out || result.exit_status != 0)
            failures[n].push_back(std::string("mode ") + mode + ": status " +
                                  std::to_string(result.exit_status) + " " +
                                  result.standard_output + result.start_failure);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (std::size_t n = 0; n < kNodes; ++n) {
    EXPECT_EQ(failures[n], std::vector<std::string>{}) << "node " << n;
    EXPECT_EQ(nodes[n].Read("EXITINFO.BBS"), SampleNewRecord()) << "node " << n;
  }
  const std::string text = Text(log_dir.Read("RA.LOG"));
  EXPECT_TRUE(std::regex_match(text, std::regex("(" + std::string(kEvent) + "){" +
                                                std::to_string(kNodes * kRounds * 2) + "}")))
      << text;
}

}  // namespace
}  // namespace dropswap::testing
