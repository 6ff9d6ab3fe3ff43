// SPDX-License-Identifier: MIT
// Standard streams that do not cooperate: a screen on a pipe nobody reads, a "Runtime error"
// line on a full standard output, and all three closed where there is no /dev/null. No run
// waits for them without a bound, none changes their flags, and no file of the run takes
// their place.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/linux/node_folder.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {
namespace {

// Generous: a bounded screen gives up after its deadline, whatever that is; only a run that
// waits for ever reaches this.
constexpr int kRunTimeoutSeconds = 90;

// A pipe whose reader never reads, already full, so that the next write blocks.
class FullPipe {
 public:
  FullPipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) return;
    ::fcntl(ends_[1], F_SETPIPE_SZ, 4096);
    // Filled through a description of its own: the flag must not reach the one the run gets.
    const int filler = ::open(("/proc/self/fd/" + std::to_string(ends_[1])).c_str(),
                              O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (filler < 0) return;
    const std::vector<char> block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    full_ = errno == EAGAIN;
    ::close(filler);
  }
  ~FullPipe() {
    for (const int end : ends_)
      if (end >= 0) ::close(end);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  bool full() const { return full_ && !NonBlocking(); }
  int write_end() const { return ends_[1]; }
  bool NonBlocking() const { return (::fcntl(ends_[1], F_GETFL) & O_NONBLOCK) != 0; }

 private:
  int ends_[2] = {-1, -1};
  bool full_ = false;
};

bool WaitFor(const ScratchDir& dir, const FolderContents& wanted, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Contents(dir) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Unread, it blocked the run for ever after the conversion, with the folder locked. The one
// run of the Linux tests that waits out the screen's real bound.
TEST(StreamsTest, AScreenNobodyReadsNeitherBlocksTheRunNorKeepsTheFolder) {
  FullPipe screen;
  ASSERT_TRUE(screen.full());
  ScratchDir dir;
  WriteModeInput(dir.path(), 'O');
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"O"};
  options.standard_error_descriptor = screen.write_end();
  options.timeout_seconds = kRunTimeoutSeconds;
  RunResult blocked;
  std::thread run([&] { blocked = RunProgram(options); });

  // Once converted, the folder is free for the next run, however long the screen takes.
  const bool converted = WaitFor(dir, ConvertedO(), std::chrono::seconds(kRunTimeoutSeconds / 2));
  EXPECT_TRUE(converted) << "mode O never converted";
  if (converted) {
    ASSERT_TRUE(WriteFile(dir / "EXITINFO.BBS", TheNodeRecords().door));
    const RunResult next = RunDropswap(dir.path(), {"N"});
    EXPECT_EQ(next.exit_status, 0) << next.standard_output;
    EXPECT_EQ(Contents(dir), ConvertedN());
  }
  run.join();
  EXPECT_FALSE(blocked.timed_out) << "the run waited for its screen without a bound";
  // Screen failures never change the outcome.
  EXPECT_EQ(blocked.exit_status, 0);
  EXPECT_FALSE(screen.NonBlocking()) << "the run changed the flags of its standard error";
}

// The line shares the screen's bound, shortened here.
TEST(StreamsTest, ARuntimeErrorLineOnAFullStandardOutputEndsTheRunWithItsStatus) {
  FullPipe output;
  ASSERT_TRUE(output.full());
  ScratchDir dir;
  WriteModeInput(dir.path(), 'N');
  RunOptions options;
  options.directory = dir.path();
  options.arguments = {"N", dir / "missing folder/ra.log"};
  options.standard_output_descriptor = output.write_end();
  options.timeout_seconds = kRunTimeoutSeconds;
  const RunResult result = RunProgram(WithShortenedWaits(options));
  EXPECT_FALSE(result.timed_out) << "the run waited for its standard output without a bound";
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_FALSE(output.NonBlocking()) << "the run changed the flags of its standard output";
}

// A program a chroot without any library can start.
bool LinkedStatically(const std::string& program) {
  std::ifstream in(program, std::ios::binary);
  Elf64_Ehdr header;
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    in.seekg(static_cast<std::streamoff>(header.e_phoff +
                                         static_cast<Elf64_Off>(i) * header.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
    if (segment.p_type == PT_INTERP) return false;
  }
  return true;
}

// Standard input, output and error closed and no /dev/null to fill them: the log's descriptor
// became 1, and the "Runtime error" line went into the log.
TEST(StreamsTest, WithTheStandardStreamsClosedAndNoDevNullNoLineLandsInTheLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "a chroot needs root";
  if (!LinkedStatically(DROPSWAP_BINARY))
    GTEST_SKIP() << "the program is linked dynamically: a bare chroot cannot start it";
  ScratchDir root;
  std::error_code error;
  std::filesystem::copy_file(DROPSWAP_BINARY, root / "dropswap", error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_EQ(::chmod((root / "dropswap").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root / "node").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((root / "logs").c_str(), 0777), 0);
  WriteModeInput(root / "node", 'O');
  // Full but for a few bytes under the file size limit, so that the event goes in part.
  std::string earlier;
  while (earlier.size() < 3000) earlier += "> 24-Dec 18:40:00 Node 1 logged on\r\n";
  ASSERT_TRUE(WriteFile(root / "logs/ra.log", Bytes(earlier.begin(), earlier.end())));
  RunOptions options;
  options.root_directory = root.path();
  options.program = "/dropswap";
  options.directory = "/node";
  options.arguments = {"O", "/logs/ra.log"};
  options.close_standard_input = true;
  options.close_standard_output = true;
  options.close_standard_error = true;
  options.file_size_limit = static_cast<long long>(earlier.size()) + 40;
  const RunResult result = RunProgram(options);
  EXPECT_EQ(result.exit_status, 101);
  std::ifstream log(root / "logs/ra.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged.find("Runtime error"), std::string::npos) << "the stop line is in the log";
  // The event went in part and was cut back.
  EXPECT_EQ(logged, earlier);
}

}  // namespace
}  // namespace dropswap::testing
