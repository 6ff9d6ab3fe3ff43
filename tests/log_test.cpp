// SPDX-License-Identifier: MIT
// The log as a busy system meets it: a lock nobody releases, a full disk, a pipe that a logging
// process reads, directories typed in another letter case, an event at midnight.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"
#include "support/small_file_system.h"

namespace dropswap::testing {
namespace {

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kEarlierLog = "> 30-Dec 10:00:00 an earlier event\r\n";

// One event of mode O, any timestamp.
const std::regex kModeOEvent(
    "> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] DROPSWAP Converting "
    "EXITINFO\\.BBS to OLD format\\.\r\n"
    "> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] DROPSWAP v0\\.50\r\n");

// Mode O's files: RA's record kept unchanged under its second name, an old-layout file in place.
void ExpectModeODone(const ScratchDir& node, const Bytes& ra_record) {
  EXPECT_EQ(node.List(), (std::vector<std::string>{"EXITINFO.BBS", "EXITINFO.N$$"}));
  EXPECT_EQ(node.Read("EXITINFO.N$$"), ra_record);
  EXPECT_EQ(node.Read("EXITINFO.BBS").size(), 1493u);
}

// Mode O stopped before it changed anything: RA's file alone, as it was.
void ExpectModeOUntouched(const ScratchDir& node, const Bytes& ra_record) {
  EXPECT_EQ(node.List(), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(node.Read("EXITINFO.BBS"), ra_record);
}

double Seconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// What the screen showed before the run ended, and how the run ended.
struct WatchedRun {
  bool success_line_while_running = false;
  double seconds = 0;
  int exit_status = -1;
  std::string standard_output;
  std::string standard_error;
};

// Runs the shipped program with the screen on a pipe that is read while the run goes on; given
// `runner_settings`, the fault runner with them instead.
WatchedRun RunWatchingTheScreen(const std::string& directory,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& runner_settings = {}) {
  const std::string& success_line = arguments.at(0) == "N" ? kToNewLine : kToOldLine;
  WatchedRun watched;
  int screen[2], output[2];
  if (::pipe2(screen, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return watched;
  std::vector<std::string> words = {runner_settings.empty() ? DROPSWAP_BINARY
                                                            : DROPSWAP_FAULT_RUNNER};
  if (!runner_settings.empty()) {
    words.insert(words.end(), runner_settings.begin(), runner_settings.end());
    words.push_back("--");
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const double start = Seconds();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(output[1], 1);
    ::dup2(screen[1], 2);
    char* environment[] = {const_cast<char*>("TZ=UTC"), nullptr};
    ::execve(argv[0], argv.data(), environment);
    ::_exit(127);
  }
  ::close(screen[1]);
  ::close(output[1]);
  std::string shown;
  char buffer[4096];
  int status = 0;
  bool reaped = false;
  for (;;) {
    pollfd wanted{screen[0], POLLIN, 0};
    if (::poll(&wanted, 1, 30000) <= 0) break;
    const ssize_t got = ::read(screen[0], buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
    if (!watched.success_line_while_running && !reaped &&
        shown.find(success_line) != std::string::npos) {
      reaped = ::waitpid(child, &status, WNOHANG) == child;
      watched.success_line_while_running = !reaped;
    }
  }
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;)
    watched.standard_output.append(buffer, static_cast<std::size_t>(got));
  watched.standard_error = shown;
  ::close(screen[0]);
  ::close(output[0]);
  while (!reaped && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  watched.seconds = Seconds() - start;
  if (WIFEXITED(status)) watched.exit_status = WEXITSTATUS(status);
  return watched;
}

// A run stopped while it held the log's lock (or any program that locks the log) must not hang
// every node: the screen is shown, the wait ends after 10 seconds with error 5, and the
// conversion stands.
// Mode O waits for the log before anything changes, out to the real bound, the one run of the
// Linux tests that does; mode N, which has merged by then, shows its success line while it
// waits, its bound shortened.
TEST(LogTest, LockNeverReleasedEndsTheRunWithFiveAfterTheBoundedWait) {
  ScratchDir node, log_dir;
  const Bytes ra_record = SampleNewRecord(3);
  node.Write("EXITINFO.BBS", ra_record);
  log_dir.WriteText("RA.LOG", kEarlierLog);
  const int holder = ::open((log_dir / "RA.LOG").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  const WatchedRun run = RunWatchingTheScreen(node.path(), {"O", log_dir / "RA.LOG"});
  EXPECT_FALSE(run.success_line_while_running);
  EXPECT_EQ(run.exit_status, 5);
  EXPECT_EQ(run.standard_output, "Runtime error 005 at 0003:0020.\r\n");
  EXPECT_GT(run.seconds, 5.0) << "the wait is meant to last 10 seconds";
  EXPECT_LT(run.seconds, 25.0);
  // The wait ran out: another program holds the log, which access denied would not say.
  const std::string cause = HeldLogCause(log_dir / "RA.LOG", "10");
  EXPECT_EQ(run.standard_error, kBanner + "\n" + cause);
  ExpectModeOUntouched(node, ra_record);
  EXPECT_EQ(Text(log_dir.Read("RA.LOG")), kEarlierLog);

  ASSERT_EQ(RunDropswap(node.path(), {"O"}).exit_status, 0);
  const WatchedRun merge =
      RunWatchingTheScreen(node.path(), {"N", log_dir / "RA.LOG"},
                           {"--wait-limit", std::to_string(kShortWaitMilliseconds)});
  ::close(holder);
  EXPECT_TRUE(merge.success_line_while_running) << "the screen waited with the run";
  EXPECT_EQ(merge.exit_status, 5);
  EXPECT_EQ(merge.standard_output, "Runtime error 005 at 0003:0020.\r\n");
  EXPECT_EQ(merge.standard_error,
            kBanner + "\n" + kToNewLine + "\n" + HeldLogCause(log_dir / "RA.LOG", "1"));
  EXPECT_EQ(node.List(), std::vector<std::string>{"EXITINFO.BBS"});
  EXPECT_EQ(node.Read("EXITINFO.BBS"), ra_record);
  EXPECT_EQ(Text(log_dir.Read("RA.LOG")), kEarlierLog);
}

TEST(LogTest, FifoWithAReaderReceivesExactlyTheEvent) {
  ScratchDir node, log_dir;
  const Bytes ra_record = SampleNewRecord(4);
  node.Write("EXITINFO.BBS", ra_record);
  const std::string fifo = log_dir / "ra.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  const RunResult result = RunDropswap(node.path(), {"O", log_dir / "RA.LOG"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(got));
  ::close(reader);
  EXPECT_TRUE(std::regex_match(received, kModeOEvent)) << received;
  ExpectModeODone(node, ra_record);
}

// `dropswap O /dev/stdout | tee run.txt`: standard output is a pipe, reached as a FIFO.
TEST(LogTest, StandardOutputAsTheLogReceivesTheEvent) {
  ScratchDir node;
  const Bytes ra_record = SampleNewRecord(5);
  node.Write("EXITINFO.BBS", ra_record);
  const RunResult result = RunDropswap(node.path(), {"O", "/dev/stdout"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(std::regex_match(result.standard_output, kModeOEvent)) << result.standard_output;
  ExpectModeODone(node, ra_record);
}

TEST(LogTest, LogDirectoriesTypedInAnotherCaseAreFound) {
  struct Case {
    const char* what;
    const char* existing;  // the log before the run, in ra/; null for none
    const char* written;   // where the event lands
  };
  const Case cases[] = {
      {"a missing log is made in the directory found, as typed", nullptr, "RA.LOG"},
      {"an existing log in another case is appended to", "ra.log", "ra.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir node, log_dir;
    const Bytes ra_record = SampleNewRecord(6);
    node.Write("EXITINFO.BBS", ra_record);
    ASSERT_EQ(::mkdir((log_dir / "ra").c_str(), 0755), 0);
    if (c.existing != nullptr) log_dir.WriteText(std::string("ra/") + c.existing, kEarlierLog);

    const RunResult result = RunDropswap(node.path(), {"O", log_dir / "RA/RA.LOG"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    EXPECT_EQ(log_dir.List(), std::vector<std::string>{"ra"});
    const std::string log = Text(log_dir.Read(std::string("ra/") + c.written));
    const std::string kept = c.existing != nullptr ? kEarlierLog : "";
    ASSERT_TRUE(log.starts_with(kept)) << log;
    EXPECT_TRUE(std::regex_match(log.substr(kept.size()), kModeOEvent)) << log;
    ExpectModeODone(node, ra_record);
  }
}

// The date and the time come from one reading of the clock.
TEST(LogTest, EventAtTheLastHundredthOfTheYearCarriesItsOwnDate) {
  ScratchDir node, log_dir;
  node.Write("EXITINFO.BBS", SampleNewRecord(8));
  const RunResult result =
      RunFaultRunner(node.path(), {"--clock", "2026-12-31T23:59:59.99"}, {"O", log_dir / "RA.LOG"});
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(Text(log_dir.Read("RA.LOG")),
            "> 31-Dec 23:59:59 DROPSWAP Converting EXITINFO.BBS to OLD format.\r\n"
            "> 31-Dec 23:59:59 DROPSWAP v0.50\r\n");
}

// The disk has room for a part of the event only: none of it stays, and the next node's event
// is not glued onto a torn line.
TEST(LogTest, EventThatDoesNotFitLeavesTheLogAsItWas) {
  SmallFileSystem disk;
  if (!disk.mounted()) GTEST_SKIP() << "needs root and a tmpfs mount";
  const std::string old_log = kEarlierLog + std::string(4096 - 40 - kEarlierLog.size(), '.');
  disk.root().WriteText("RA.LOG", old_log);
  ASSERT_TRUE(disk.Fill());

  ScratchDir node;
  const Bytes ra_record = SampleNewRecord(9);
  node.Write("EXITINFO.BBS", ra_record);
  const RunResult result = RunDropswap(node.path(), {"O", disk.root() / "RA.LOG"});
  EXPECT_EQ(result.exit_status, 101);
  // The event goes just before the change, which a log that cannot take it never sees.
  EXPECT_EQ(result.standard_output, "Runtime error 101 at 0001:0064.\r\n");
  EXPECT_EQ(result.standard_error.find(kToOldLine), std::string::npos);
  ExpectModeOUntouched(node, ra_record);
  EXPECT_EQ(Text(disk.root().Read("RA.LOG")), old_log);
}

}  // namespace
}  // namespace dropswap::testing
