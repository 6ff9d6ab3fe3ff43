// SPDX-License-Identifier: MIT
// A busy multi-node BBS: many nodes convert at once and all log into one shared log. Nothing
// may be lost, overwritten, torn or interleaved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {
namespace {

constexpr int kNodes = 16;
constexpr int kDefaultRounds = 25;

// DROPSWAP_LOAD_ROUNDS: rounds per node, for a longer soak than the default.
int RoundsPerNode(int default_rounds) {
  const char* setting = std::getenv("DROPSWAP_LOAD_ROUNDS");
  if (setting == nullptr || *setting == '\0') return default_rounds;
  const int rounds = std::atoi(setting);
  return rounds > 0 ? rounds : default_rounds;
}

struct NodeReport {
  int runs = 0;
  std::vector<std::string> failures;
};

// One node: mode O then mode N, round after round, each run checked as it ends. All nodes
// start each round together.
template <typename Barrier>
void RunNode(const ScratchDir& node, const std::string& log, int rounds, Barrier& round_start,
             NodeReport& report) {
  for (int round = 0; round < rounds; ++round) {
    round_start.arrive_and_wait();
    for (const char* mode : {"O", "N"}) {
      const RunResult result = RunDropswap(node.path(), {mode, log});
      ++report.runs;
      if (result.timed_out || result.exit_status != 0)
        report.failures.push_back("round " + std::to_string(round) + " mode " + mode +
                                  ": exit status " + std::to_string(result.exit_status) +
                                  (result.timed_out ? " (timed out)" : "") + ", standard output " +
                                  result.standard_output);
    }
  }
}

// Every line ends with CR LF; lines come in whole adjacent pairs with one timestamp.
void ExpectWholeAdjacentPairs(const std::string& log, std::size_t expected_events) {
  const std::regex first(
      "(> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]) "
      "DROPSWAP Converting EXITINFO\\.BBS to (OLD|NEW) format\\.");
  const std::regex second(
      "(> [0-3][0-9]-[A-Z][a-z][a-z] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]) "
      "DROPSWAP v0\\.50");
  ASSERT_TRUE(log.ends_with("\r\n")) << "the log's last line is not ended";
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  std::map<std::string, std::size_t> counts;
  ASSERT_EQ(lines.size() % 2, 0u) << "an odd number of lines";
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    std::smatch one, two;
    ASSERT_EQ(lines[i].find_first_of("\r\n"), std::string::npos) << "line " << i + 1;
    ASSERT_TRUE(std::regex_match(lines[i], one, first)) << "line " << i + 1 << ": " << lines[i];
    ASSERT_TRUE(std::regex_match(lines[i + 1], two, second))
        << "line " << i + 2 << ": " << lines[i + 1];
    EXPECT_EQ(one[1].str(), two[1].str()) << "the pair at line " << i + 1 << " is split";
    ++counts[one[2].str()];
  }
  EXPECT_EQ(counts["OLD"], expected_events);
  EXPECT_EQ(counts["NEW"], expected_events);
}

struct LoadCase {
  const char* name;
  std::string old_log;   // what the shared log holds before; empty: it does not exist yet
  std::string kept;      // what of it stays in front of the new lines
  bool mark_each_round;  // an end-of-file mark and a tail behind it before every round
};

// Test names and failures show the case by its name.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

const char kMarkAndTail[] = "\x1A tail to be cut";

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, NodesSharingOneLogLoseNothing) {
  const LoadCase& c = GetParam();
  const int rounds = RoundsPerNode(kDefaultRounds);
  ScratchDir log_dir;
  const std::string log = log_dir / "RA.LOG";
  if (!c.old_log.empty()) log_dir.WriteText("RA.LOG", c.old_log);

  std::vector<std::unique_ptr<ScratchDir>> nodes;
  std::vector<Bytes> samples;
  for (int node = 0; node < kNodes; ++node) {
    nodes.push_back(std::make_unique<ScratchDir>());
    samples.push_back(SampleNewRecord(static_cast<std::uint32_t>(100 + node)));
    nodes.back()->Write("EXITINFO.BBS", samples.back());
  }

  std::vector<NodeReport> reports(kNodes);
  // Runs between rounds, while no node runs: the next round's first runs all meet the mark.
  const auto between_rounds = [&]() noexcept {
    if (!c.mark_each_round) return;
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << kMarkAndTail;
  };
  std::barrier round_start(kNodes, between_rounds);
  std::vector<std::thread> threads;
  for (int node = 0; node < kNodes; ++node)
    threads.emplace_back(RunNode<decltype(round_start)>,
                         std::cref(*nodes[static_cast<std::size_t>(node)]), std::cref(log), rounds,
                         std::ref(round_start), std::ref(reports[static_cast<std::size_t>(node)]));
  for (auto& thread : threads) thread.join();

  std::size_t runs = 0;
  for (int node = 0; node < kNodes; ++node) {
    const auto index = static_cast<std::size_t>(node);
    SCOPED_TRACE("node " + std::to_string(node));
    for (const auto& failure : reports[index].failures) ADD_FAILURE() << failure;
    runs += static_cast<std::size_t>(reports[index].runs);
    EXPECT_EQ(nodes[index]->List(), std::vector<std::string>{"EXITINFO.BBS"});
    EXPECT_EQ(nodes[index]->Read("EXITINFO.BBS"), samples[index]);
  }
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(runs, static_cast<std::size_t>(kNodes * rounds * 2));

  const Bytes bytes = log_dir.Read("RA.LOG");
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_TRUE(text.starts_with(c.kept)) << text.substr(0, 200);
  ExpectWholeAdjacentPairs(text.substr(c.kept.size()),
                           static_cast<std::size_t>(kNodes) * static_cast<std::size_t>(rounds));
}

INSTANTIATE_TEST_SUITE_P(
    SharedLog, LoadTest,
    ::testing::Values(
        // All nodes start at once on a missing log: none may empty what another created.
        LoadCase{"MissingLog", "", "", false},
        // Every round the nodes meet an end-of-file mark at once: it is cut exactly once, and
        // no node cuts away lines that another has written behind it.
        LoadCase{"MarkBeforeEachRound", "> 01-Jan 00:00:00 kept\r\n", "> 01-Jan 00:00:00 kept\r\n",
                 true}),
    [](const auto& test) { return std::string(test.param.name); });

// A node in the middle of its append holds the log's lock: a run that meets it waits, and
// writes nothing, not even the cut at the mark, until the lock is released.
TEST(LoadLockTest, RunWaitsWhileAnotherNodeHoldsTheLogsLock) {
  ScratchDir node, log_dir;
  const Bytes sample = SampleNewRecord(7);
  node.Write("EXITINFO.BBS", sample);
  const std::string log = log_dir / "RA.LOG";
  const std::string old_log = "> 01-Jan 00:00:00 kept\r\n\x1A tail";
  log_dir.WriteText("RA.LOG", old_log);
  const int holder = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  RunResult result;
  std::thread run([&] { result = RunDropswap(node.path(), {"O", log}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Bytes while_locked = log_dir.Read("RA.LOG");
  ::flock(holder, LOCK_UN);
  ::close(holder);
  run.join();

  EXPECT_EQ(std::string(while_locked.begin(), while_locked.end()), old_log);
  EXPECT_EQ(result.exit_status, 0) << result.standard_output;
  const Bytes bytes = log_dir.Read("RA.LOG");
  const std::string text(bytes.begin(), bytes.end());
  const std::string kept = "> 01-Jan 00:00:00 kept\r\n";
  ASSERT_TRUE(text.starts_with(kept)) << text;
  const std::string event = text.substr(kept.size());
  EXPECT_TRUE(event.find("Converting EXITINFO.BBS to OLD format.\r\n") != std::string::npos &&
              event.find("tail") == std::string::npos)
      << text;
}

}  // namespace
}  // namespace dropswap::testing
