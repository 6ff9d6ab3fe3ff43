// SPDX-License-Identifier: MIT
// A node folder whose files change their letter case between runs (a DOS emulator, a door that
// writes in lower case, a sysop by hand): every run reads its folder once and still finds them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/records.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The entries that `name` matches regardless of case.
std::vector<std::string> Spellings(const ScratchDir& dir, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : dir.List())
    if (SameIgnoringCase(entry, name)) found.push_back(entry);
  return found;
}

// The one entry that `name` matches; fails the test when there is not exactly one.
std::string OnlySpelling(const ScratchDir& dir, const std::string& name) {
  const std::vector<std::string> found = Spellings(dir, name);
  EXPECT_EQ(found.size(), 1u) << name;
  return found.empty() ? name : found.front();
}

void Rename(const ScratchDir& dir, const std::string& from, const std::string& to) {
  ASSERT_EQ(::rename((dir / from).c_str(), (dir / to).c_str()), 0) << from << " -> " << to;
}

TEST(NamesTest, FilesRenamedToOtherCasesBetweenRunsAreFoundByEachRun) {
  ScratchDir node, log_dir;
  ASSERT_EQ(::mkdir((log_dir / "ra").c_str(), 0755), 0);
  const std::string log = log_dir / "RA/RA.LOG";
  const Bytes ra_record = SampleNewRecord(11);
  node.Write("exitinfo.bbs", ra_record);

  RunResult result = RunDropswap(node.path(), {"O", log});
  ASSERT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(node.Read(OnlySpelling(node, "EXITINFO.N$$")), ra_record);
  EXPECT_EQ(node.Read(OnlySpelling(node, "EXITINFO.BBS")).size(), 1493u);

  // The door's turn, and names in other cases for mode N.
  Rename(node, OnlySpelling(node, "EXITINFO.BBS"), "ExitInfo.Bbs");
  Rename(node, OnlySpelling(node, "EXITINFO.N$$"), "exitinfo.n$$");
  result = RunDropswap(node.path(), {"N", log});
  ASSERT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_EQ(node.List(), std::vector<std::string>{"ExitInfo.Bbs"});
  EXPECT_EQ(node.Read("ExitInfo.Bbs").size(), 2363u);

  // A killed run's leftover and a stale saved copy, in cases of their own.
  node.Write("ExitInfo.Bbs", ra_record);
  node.WriteText("exitinfo.$$$", "leftover");
  node.WriteText("Exitinfo.N$$", "stale");
  result = RunDropswap(node.path(), {"O", log});
  ASSERT_EQ(result.exit_status, 0) << result.standard_output;
  EXPECT_TRUE(Spellings(node, "EXITINFO.$$$").empty());
  EXPECT_EQ(node.Read(OnlySpelling(node, "EXITINFO.N$$")), ra_record);
  EXPECT_EQ(node.Read(OnlySpelling(node, "EXITINFO.BBS")).size(), 1493u);

  EXPECT_EQ(log_dir.List(), std::vector<std::string>{"ra"});
  const Bytes events = log_dir.Read("ra/RA.LOG");
  EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 6) << "three events of two lines";
}

}  // namespace
}  // namespace dropswap::testing
