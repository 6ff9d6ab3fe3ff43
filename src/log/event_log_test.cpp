// SPDX-License-Identifier: MIT
#include "log/event_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fault_seam.h"
#include "support/scratch_dir.h"

namespace dropswap {
namespace {

using testing::Bytes;
using testing::ScratchDir;

constexpr char kOldTail[] = " DROPSWAP Converting EXITINFO.BBS to OLD format.";
constexpr char kNewTail[] = " DROPSWAP Converting EXITINFO.BBS to NEW format.";
constexpr char kVersionTail[] = " DROPSWAP v0.50";

std::string Format(char mode, std::string_view message, platform::TimeOfDay time,
                   platform::CalendarDate date) {
  char event[kLogEventCapacity];
  const std::size_t length = FormatLogEvent(mode, MakeShortText(message), time, date, event);
  EXPECT_LE(length, kLogEventCapacity);
  return std::string(event, length);
}

TEST(FormatLogEventTest, PrefixAndTails) {
  const std::string message = "EXITINFO.BBS not found";
  struct Case {
    char mode;
    std::string message;
    platform::TimeOfDay time;
    platform::CalendarDate date;
    std::string expected;
  };
  const Case cases[] = {
      {'O',
       "",
       {9, 5, 3, 42},
       {2024, 3, 7, 4},
       std::string("> 07-Mar 09:05:03") + kOldTail + "\r\n> 07-Mar 09:05:03" + kVersionTail +
           "\r\n"},
      {'N',
       "",
       {0, 0, 0, 0},
       {1999, 1, 1, 5},
       std::string("> 01-Jan 00:00:00") + kNewTail + "\r\n> 01-Jan 00:00:00" + kVersionTail +
           "\r\n"},
      {'H',
       message,
       {23, 59, 59, 99},
       {2000, 12, 31, 0},
       "> 31-Dec 23:59:59 DROPSWAP ERROR: " + message + "\r\n> 31-Dec 23:59:59" + kVersionTail +
           "\r\n"},
      // The message plays no part in a conversion event.
      {'O',
       message,
       {12, 30, 7, 0},
       {2024, 10, 15, 2},
       std::string("> 15-Oct 12:30:07") + kOldTail + "\r\n> 15-Oct 12:30:07" + kVersionTail +
           "\r\n"},
      // Any letter but O and N selects the error form, an empty message included.
      {'o',
       "",
       {1, 2, 3, 0},
       {2024, 6, 9, 0},
       "> 09-Jun 01:02:03 DROPSWAP ERROR: \r\n> 09-Jun 01:02:03" + std::string(kVersionTail) +
           "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Format(c.mode, c.message, c.time, c.date), c.expected);
  }
}

TEST(FormatLogEventTest, EveryMonthHasItsAbbreviation) {
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::uint8_t month = 1; month <= 12; ++month) {
    const std::string event = Format('O', "", {10, 20, 30, 0}, {2024, month, 28, 0});
    EXPECT_EQ(event.substr(0, 17), std::string("> 28-") + months[month - 1] + " 10:20:30");
  }
}

TEST(FormatLogEventTest, LongMessageCutsLineOneAt255) {
  const std::string message(255, 'M');
  const std::string event = Format('H', message, {9, 5, 3, 0}, {2024, 3, 7, 4});
  const std::string first = "> 07-Mar 09:05:03 DROPSWAP ERROR: " + message.substr(0, 255 - 34);
  ASSERT_EQ(first.size(), 255u);
  EXPECT_EQ(event, first + "\r\n> 07-Mar 09:05:03" + kVersionTail + "\r\n");
}

constexpr std::string_view kMaskedPrefix = "> DD-Mon HH:MM:SS";

bool IsLogLinePrefix(std::string_view text) {
  static const std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const auto digits = [&](std::size_t at) {
    return text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' && text[at + 1] <= '9';
  };
  const std::size_t month = kMonths.find(text.substr(5, 3));
  return text.substr(0, 2) == "> " && digits(2) && text[4] == '-' &&
         month != std::string_view::npos && month % 3 == 0 && text[8] == ' ' && digits(9) &&
         text[11] == ':' && digits(12) && text[14] == ':' && digits(15);
}

/// Replaces every timestamp by kMaskedPrefix, after checking that both lines of each event
/// carry the same one.
std::string Masked(std::string text) {
  std::string first_line_prefix;
  bool second_line = false;
  for (std::size_t at = 0; at + kMaskedPrefix.size() <= text.size(); ++at) {
    if (!IsLogLinePrefix(std::string_view(text).substr(at, kMaskedPrefix.size()))) continue;
    const std::string prefix = text.substr(at, kMaskedPrefix.size());
    if (second_line) {
      EXPECT_EQ(prefix, first_line_prefix) << "the lines of one event differ";
    }
    first_line_prefix = prefix;
    second_line = !second_line;
    text.replace(at, kMaskedPrefix.size(), kMaskedPrefix);
    at += kMaskedPrefix.size() - 1;
  }
  return text;
}

std::string MaskedEvent(const char* first_tail) {
  return std::string(kMaskedPrefix) + first_tail + "\r\n" + std::string(kMaskedPrefix) +
         kVersionTail + "\r\n";
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class EventLogTest : public ::testing::Test {
 protected:
  /// The log `name` in the mode `mode`, as the run gives them from its arguments.
  void UseLog(const std::string& name, char mode) {
    log_name_ = name;
    mode_ = mode;
  }

  /// One event into the log UseLog named.
  void WriteEvent(const ShortText& message) { WriteLogEvent(log_name_.c_str(), mode_, message); }

  ScratchDir dir_;
  std::string log_name_;
  char mode_ = 0;
};

TEST_F(EventLogTest, MissingLogIsCreatedUnderTheTypedSpellingWithOneEvent) {
  UseLog(dir_ / "Ra.Log", 'O');
  WriteEvent(ShortText{});
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"Ra.Log"});
  EXPECT_EQ(Masked(Text(dir_.Read("Ra.Log"))), MaskedEvent(kOldTail));
}

TEST_F(EventLogTest, EventsFollowEachOtherInOrder) {
  UseLog(dir_ / "ra.log", 'N');
  WriteEvent(MakeShortText("ignored"));
  mode_ = 'H';
  WriteEvent(MakeShortText("Old-style EXITINFO.BBS found"));
  mode_ = 'O';
  WriteEvent(ShortText{});
  EXPECT_EQ(Masked(Text(dir_.Read("ra.log"))),
            MaskedEvent(kNewTail) + MaskedEvent(" DROPSWAP ERROR: Old-style EXITINFO.BBS found") +
                MaskedEvent(kOldTail));
}

TEST_F(EventLogTest, ExistingLogIsAppendedToOrCutAtItsEndOfFileMark) {
  const std::string filler(200, 'x');
  const std::string last_127(127, 'y');
  struct Case {
    const char* what;
    std::string before;
    std::string kept;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"no mark", "line one\r\nline two\r\n", "line one\r\nline two\r\n"},
      {"last line runs on", "no line end", "no line end"},
      {"mark at the end", "old\r\n\x1A", "old\r\n"},
      {"mark with bytes behind it", "old\r\n\x1Ajunk\r\n", "old\r\n"},
      {"two marks: the first cuts",
       "abc\x1A"
       "def\x1Aghi",
       "abc"},
      {"mark earlier than the last 128 bytes", "a\x1A" + filler, "a\x1A" + filler},
      {"mark first of the last 128 bytes", "a\x1A" + last_127, "a"},
      {"mark just before the last 128 bytes", "a\x1A" + last_127 + "z", "a\x1A" + last_127 + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.WriteText("ra.log", c.before);
    UseLog(dir / "ra.log", 'O');
    WriteEvent(ShortText{});
    EXPECT_EQ(Masked(Text(dir.Read("ra.log"))), c.kept + MaskedEvent(kOldTail));
  }
}

TEST_F(EventLogTest, ExistingLogIsFoundRegardlessOfCase) {
  dir_.WriteText("ra.log", "earlier\r\n");
  UseLog(dir_ / "RA.LOG", 'N');
  WriteEvent(ShortText{});
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"ra.log"});
  EXPECT_EQ(Masked(Text(dir_.Read("ra.log"))), "earlier\r\n" + MaskedEvent(kNewTail));
}

TEST_F(EventLogTest, LongPathIsUsedWhole) {
  const std::string name = std::string(100, 'L') + ".log";
  ASSERT_GT((dir_ / name).size(), 79u);
  UseLog(dir_ / name, 'O');
  WriteEvent(ShortText{});
  EXPECT_EQ(dir_.List(), std::vector<std::string>{name});
  EXPECT_EQ(Masked(Text(dir_.Read(name))), MaskedEvent(kOldTail));
}

TEST_F(EventLogTest, CharacterDeviceIsWrittenTo) {
  UseLog("/dev/null", 'O');
  WriteEvent(ShortText{});
  struct stat status;
  ASSERT_EQ(::stat("/dev/null", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

// Concurrent runs (the nodes of one BBS) share a log: no event is lost, cut or interleaved.
TEST_F(EventLogTest, ConcurrentRunsKeepEveryEventWhole) {
  constexpr int kChildren = 8;
  constexpr int kEventsEach = 50;
  const std::string heads[] = {"",
                               "head\r\n\x1A"
                               "stale"};
  for (const std::string& head : heads) {
    SCOPED_TRACE(head.empty() ? "missing log" : "log with a mark");
    ScratchDir dir;
    if (!head.empty()) dir.WriteText("shared.log", head);
    UseLog(dir / "shared.log", 'O');
    // The children wait until the parent closes the pipe, so that their first events race.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(start[1]);
        char ignored;
        if (::read(start[0], &ignored, 1) != 0) ::_exit(98);
        mode_ = child % 2 == 0 ? 'O' : 'N';
        for (int event = 0; event < kEventsEach; ++event) WriteEvent(ShortText{});
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    std::string rest = Masked(Text(dir.Read("shared.log")));
    const std::string kept = head.empty() ? "" : "head\r\n";
    ASSERT_EQ(rest.substr(0, kept.size()), kept);
    rest.erase(0, kept.size());
    const std::string old_event = MaskedEvent(kOldTail);
    const std::string new_event = MaskedEvent(kNewTail);
    int old_events = 0;
    int new_events = 0;
    while (!rest.empty()) {
      if (rest.compare(0, old_event.size(), old_event) == 0) {
        ++old_events;
        rest.erase(0, old_event.size());
      } else if (rest.compare(0, new_event.size(), new_event) == 0) {
        ++new_events;
        rest.erase(0, new_event.size());
      } else {
        FAIL() << "not a whole event: " << rest.substr(0, 120);
      }
    }
    EXPECT_EQ(old_events, kChildren / 2 * kEventsEach);
    EXPECT_EQ(new_events, kChildren / 2 * kEventsEach);
  }
}

// The "Runtime error" line goes to standard output; the child sends it to a file.
void RedirectStandardOutput(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0 || ::dup2(descriptor, STDOUT_FILENO) < 0) ::_exit(99);
  ::close(descriptor);
}

using EventLogDeathTest = EventLogTest;

TEST_F(EventLogDeathTest, FailuresStopWithTheErrorNumberAndTheirOwnLocation) {
  enum class Setup { kMissingDirectory, kReadOnlyLog, kDirectory, kFifo, kDiskFull, kFailingClose };
  struct Case {
    const char* what;
    Setup setup;
    int exit_status;
    const char* stop_line;
  };
  const Case cases[] = {
      {"missing directory", Setup::kMissingDirectory, 3, "Runtime error 003 at 0003:0010.\r\n"},
      {"read-only log", Setup::kReadOnlyLog, 5, "Runtime error 005 at 0003:0020.\r\n"},
      {"directory as log", Setup::kDirectory, 5, "Runtime error 005 at 0003:0010.\r\n"},
      {"FIFO as log, without blocking", Setup::kFifo, 5, "Runtime error 005 at 0003:0010.\r\n"},
      {"disk full on write", Setup::kDiskFull, 101, "Runtime error 101 at 0003:0028.\r\n"},
      {"failing close", Setup::kFailingClose, 162, "Runtime error 162 at 0003:0030.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string log =
        c.setup == Setup::kMissingDirectory ? dir / "missing/ra.log" : dir / "ra.log";
    switch (c.setup) {
      case Setup::kReadOnlyLog:
        dir.WriteText("ra.log", "kept\r\n\x1A");
        ASSERT_EQ(::chmod(log.c_str(), 0444), 0);
        break;
      case Setup::kDirectory:
        ASSERT_EQ(::mkdir(log.c_str(), 0755), 0);
        break;
      case Setup::kFifo:
        ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
        break;
      default:
        break;
    }
    const std::string output = dir / "stdout.txt";
    UseLog(log, 'O');
    EXPECT_EXIT(
        {
          RedirectStandardOutput(output);
          // Probe, create, write, close: the third and fourth operations of a new log.
          if (c.setup == Setup::kDiskFull) platform::fault::FailOperation(3, platform::kDiskFull);
          if (c.setup == Setup::kFailingClose) {
            platform::fault::FailOperation(4, platform::kGeneralFailure);
          }
          WriteEvent(ShortText{});
          ::_exit(0);
        },
        ::testing::ExitedWithCode(c.exit_status), "");
    EXPECT_EQ(Text(dir.Read("stdout.txt")), c.stop_line);
    if (c.setup == Setup::kReadOnlyLog) {
      EXPECT_EQ(Text(dir.Read("ra.log")), "kept\r\n\x1A");
    }
  }
}

}  // namespace
}  // namespace dropswap
