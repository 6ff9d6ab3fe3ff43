// SPDX-License-Identifier: MIT
// The quick start's first command, run as a sysop runs it: bash scripts/demo.sh from the
// repository, with no terminal and no standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

extern char** environ;

namespace dropswap::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kBullet[] = "\xE2\x96\xA0";  // U+25A0, the bullet as UTF-8
constexpr char kHeadingPrefix[] = "==> ";

// The source tree is found above the program under test; a build outside it has no demo.
fs::path RepositoryRoot() {
  for (fs::path dir = fs::path(DROPSWAP_BINARY).parent_path(); !dir.empty();
       dir = dir.parent_path()) {
    if (fs::exists(dir / "scripts" / "demo.sh")) return dir;
    if (dir == dir.root_path()) break;
  }
  return {};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Section {
  std::string heading;
  std::vector<std::string> lines;
};

std::vector<Section> Sections(const std::string& output) {
  std::vector<Section> sections;
  for (const std::string& line : Lines(output)) {
    if (line.rfind(kHeadingPrefix, 0) == 0) {
      sections.push_back({line, {}});
    } else if (!sections.empty() && !line.empty()) {
      sections.back().lines.push_back(line);
    }
  }
  return sections;
}

const Section* FindSection(const std::vector<Section>& sections, const std::string& words) {
  for (const Section& section : sections) {
    if (section.heading.find(words) != std::string::npos) return &section;
  }
  return nullptr;
}

TEST(DemoTest, RoundTripBringsBackOnlyTheDoorsChange) {
  const fs::path root = RepositoryRoot();
  if (root.empty()) GTEST_SKIP() << "no scripts/demo.sh above " << DROPSWAP_BINARY;
  // The demo builds into build/demo of the source tree.
  const fs::path build = fs::exists(root / "build") ? root / "build" : root;
  if (::access(build.c_str(), W_OK) != 0) GTEST_SKIP() << build << " is not writable";
  const fs::path bash = fs::exists("/bin/bash") ? "/bin/bash" : "/usr/bin/bash";

  RunOptions options;
  options.program = bash.string();
  options.directory = root.string();
  options.arguments = {"scripts/demo.sh"};
  options.environment.clear();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (variable.rfind("KEEP=", 0) != 0 && variable.rfind("CI=", 0) != 0)
      options.environment.push_back(variable);
  }
  options.environment.push_back("CI=true");
  options.timeout_seconds = 600;  // the first run builds the program in build/demo
  const RunResult result = RunProgram(options);

  ASSERT_FALSE(result.timed_out);
  ASSERT_EQ(result.exit_status, 0) << result.standard_output << result.standard_error;
  const std::string& out = result.standard_output;
  EXPECT_NE(out.find(std::string(kBullet) +
                     " Converting EXITINFO.BBS (v2.00) to EXITINFO.BBS (v1.10/v1.11).\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(kBullet) +
                     " Converting EXITINFO.BBS (v1.10/v1.11) to EXITINFO.BBS (v2.00).\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << "no escape sequences without a terminal";

  const std::vector<Section> sections = Sections(out);
  // exitinfo's view, by field name: the door's one change, which mode N will carry back.
  const Section* door = FindSection(sections, "What the door changed");
  ASSERT_NE(door, nullptr) << out;
  EXPECT_EQ(door->lines, std::vector<std::string>{" 435  TimeLimit  60 -> 45  (carried back)"})
      << out;
  const Section* compare = FindSection(sections, "What changed");
  ASSERT_NE(compare, nullptr) << out;
  ASSERT_GE(compare->lines.size(), 2u) << out;
  EXPECT_EQ(compare->lines[0], "1293  TimeLimit  60 -> 45") << out;
  // 60 minutes less the door's 15: only the low byte of the 16-bit field changes.
  EXPECT_EQ(compare->lines[1], "Bytes that differ: 1 of 2363.") << out;

  const Section* log = FindSection(sections, "The log");
  ASSERT_NE(log, nullptr) << out;
  ASSERT_EQ(log->lines.size(), 4u) << out;
  EXPECT_NE(log->lines[0].find(" DROPSWAP Converting EXITINFO.BBS to OLD format."),
            std::string::npos);
  EXPECT_NE(log->lines[1].find(" DROPSWAP v0.50"), std::string::npos);
  EXPECT_NE(log->lines[2].find(" DROPSWAP Converting EXITINFO.BBS to NEW format."),
            std::string::npos);
  EXPECT_NE(log->lines[3].find(" DROPSWAP v0.50"), std::string::npos);

  // The scratch folder is the log's folder, and it is gone after the run.
  const std::string log_path = log->heading.substr(log->heading.find('/'));
  EXPECT_FALSE(fs::exists(fs::path(log_path).parent_path())) << log_path;
}

}  // namespace
}  // namespace dropswap::testing
