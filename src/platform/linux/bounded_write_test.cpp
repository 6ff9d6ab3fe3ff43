// SPDX-License-Identifier: MIT
// Standard streams whose reader does not read: the write gives up at its deadline, on a pipe
// and on a terminal that polls writable but holds a long write, and never changes their flags.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/bounded_write.h"

namespace dropswap::platform {
namespace {

constexpr std::uint32_t kDeadlineMilliseconds = 300;

// Fills `descriptor`'s pipe or terminal through a description of its own, so that its flags
// stay as they are.
void Fill(int descriptor) {
  const int filler = ::open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(),
                            O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  const std::vector<char> block(256, 'x');
  while (::write(filler, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, EAGAIN);
  ::close(filler);
}

bool PollsWritable(int descriptor) {
  struct pollfd room {};
  room.fd = descriptor;
  room.events = POLLOUT;
  return ::poll(&room, 1, 1000) == 1;
}

// The child writes 4 KiB and ends; true when it ended well before a wait without a bound would.
bool WriteEndsInTime(int descriptor) {
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string text(4096, 'y');
    posix::WriteBeforeDeadline(descriptor, text.data(), text.size(),
                               Deadline(kDeadlineMilliseconds));
    ::_exit(0);
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(BoundedWrite, GivesUpOnAFullPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  Fill(ends[1]);
  EXPECT_TRUE(WriteEndsInTime(ends[1])) << "the write waited for the pipe without a bound";
  EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);
  ::close(ends[0]);
  ::close(ends[1]);
}

// Room for less than the write, which poll calls writable: the interval timer breaks it.
TEST(BoundedWrite, GivesUpOnATerminalWithLittleRoom) {
  const int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (leader < 0 || ::grantpt(leader) != 0 || ::unlockpt(leader) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  const int follower = ::open(::ptsname(leader), O_RDWR | O_NOCTTY);
  ASSERT_GE(follower, 0);
  struct termios raw {};
  ASSERT_EQ(::tcgetattr(follower, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(follower, TCSANOW, &raw), 0);
  Fill(follower);
  char taken[1000];
  ASSERT_GT(::read(leader, taken, sizeof taken), 0);
  if (!PollsWritable(follower)) GTEST_SKIP() << "this kernel's terminal does not poll writable";
  EXPECT_TRUE(WriteEndsInTime(follower)) << "the write waited for the terminal without a bound";
  EXPECT_EQ(::fcntl(follower, F_GETFL) & O_NONBLOCK, 0);
  ::close(follower);
  ::close(leader);
}

// A deadline that has passed drops only what would wait: the "Runtime error" line after a
// long wait for a lock still goes out.
TEST(BoundedWrite, PastTheDeadlineWhatGoesOutAtOnceStillGoes) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string line = "Runtime error 005 at 0000:0000.\r\n";
  posix::WriteBeforeDeadline(ends[1], line.data(), line.size(), Deadline{});
  ::close(ends[1]);
  char received[64];
  const ssize_t got = ::read(ends[0], received, sizeof received);
  ::close(ends[0]);
  EXPECT_EQ(std::string(received, got > 0 ? static_cast<std::size_t>(got) : 0), line);
}

TEST(BoundedWrite, AReaderGetsEveryByte) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  std::thread reader([&] {
    char block[512];
    ssize_t got;
    while ((got = ::read(ends[0], block, sizeof block)) > 0)
      received.append(block, static_cast<std::size_t>(got));
  });
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += std::to_string(i) + ' ';
  posix::WriteBeforeDeadline(ends[1], text.data(), text.size(), Deadline(10000));
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(received, text);
}

}  // namespace
}  // namespace dropswap::platform
