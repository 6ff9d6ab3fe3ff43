// SPDX-License-Identifier: MIT
// The kill sweep in DOSBox: DSFAULT.COM, the DOS program with the fault seam on its command
// line, ends just before each file operation of a successful run in turn (an exit without
// clean-up, after which DOS still closes the files, which a power cut would not), then the next
// run of the same mode goes, taking over the killed run's lock file. No stop may lose a record, and
// the next run reaches the end state. The operations are learnt from the trace of a successful run
// in a first session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/dos/dosbox_session.h"
#include "support/records.h"

#ifndef DROPSWAP_DOS_BUILD
#define DROPSWAP_DOS_BUILD ""
#endif

namespace dropswap::testing::dos {
namespace {

namespace fs = std::filesystem;

constexpr char kDropFile[] = "EXITINFO.BBS";
constexpr char kSavedCopy[] = "EXITINFO.N$$";
constexpr char kTemporary[] = "EXITINFO.$$$";
constexpr char kLog[] = "EV.LOG";
constexpr char kLockFile[] = "EXITINFO.LCK";
constexpr int kKilledStatus = 137;

using Directory = std::map<std::string, Bytes>;

Bytes ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The drop files of a folder; the log is checked on its own, the lock file too.
Directory Snapshot(const fs::path& folder) {
  Directory files = FolderFiles(folder.string(), kLog);
  files.erase(kLockFile);
  return files;
}

// A folder that the next run of the mode leaves as it is, stopping with `status`.
struct RestingState {
  Directory files;
  int status;
};

struct Mode {
  char letter;
  Directory initial;
  Directory converted;
  std::vector<RestingState> resting;
};

std::vector<Mode> Modes() {
  const SweepRecords records;
  const Directory converted_o = {{kDropFile, records.old}, {kSavedCopy, records.sample}};
  const Directory converted_n = {{kDropFile, records.merged}};
  return {{'O', {{kDropFile, records.sample}}, converted_o, {{converted_o, 7}}},
          {'N',
           {{kDropFile, records.door}, {kSavedCopy, records.sample}},
           converted_n,
           // RA's record rebuilt in place, its saved copy not yet erased: the sysop's to look at.
           {{converted_n, 4}, {{{kDropFile, records.merged}, {kSavedCopy, records.sample}}, 4}}}};
}

const Bytes& EarlierLog() {
  static const std::string text = "> 24-Dec 23:58:01 Node 2 logged off\r\n";
  static const Bytes bytes(text.begin(), text.end());
  return bytes;
}

// Whether RA's record and the door's work are whole somewhere after a stop.
bool NothingLost(char mode, const Directory& files) {
  const SweepRecords records;
  const auto holds = [&](const char* name, const Bytes& bytes) {
    const auto found = files.find(name);
    return found != files.end() && found->second == bytes;
  };
  if (mode == 'O') return holds(kDropFile, records.sample) || holds(kSavedCopy, records.sample);
  if (holds(kDropFile, records.merged)) return true;
  const bool door_kept = holds(kDropFile, records.door) || holds(kTemporary, records.merged);
  return door_kept && holds(kSavedCopy, records.sample);
}

std::string Tail(const std::string& settings, char mode) {
  return " " + settings + " -- " + std::string(1, mode) + " " + kLog;
}

DosCase FaultCase(std::string name, std::string folder, std::string tail, const Mode* mode) {
  DosCase c;
  c.name = std::move(name);
  c.folder = std::move(folder);
  c.tail = std::move(tail);
  c.program = "C:\\DSFAULT.COM";
  if (mode != nullptr) {
    c.prepare = [mode](const std::string& at) {
      for (const auto& [file, bytes] : mode->initial)
        WriteDated((fs::path(at) / file).string(), bytes);
      WriteDated((fs::path(at) / kLog).string(), EarlierLog());
    };
  }
  return c;
}

bool HaveDosBuild() { return !std::string(DROPSWAP_DOS_BUILD).empty(); }

// The operations of a successful run, one trace line each: "<number> <operation> <name>".
std::vector<std::string> TracedOperations(const fs::path& trace) {
  const Bytes bytes = ReadWhole(trace);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> operations;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) operations.push_back(line);
  }
  return operations;
}

class DosKillSweepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveDosBuild()) return;
    modes_ = Modes();
    // First the operations of each mode's successful run, then a stop before each of them.
    std::vector<DosCase> tracing;
    for (const Mode& mode : modes_) {
      const std::string name = std::string("TRACE") + mode.letter;
      tracing.push_back(FaultCase(
          name, "", Tail("--trace-file C:\\RESULTS\\" + name + ".TXT", mode.letter), &mode));
    }
    DosSession first(DROPSWAP_DOS_BUILD, std::move(tracing));
    if (!first.Run(&error_)) return;
    std::vector<DosCase> sweep;
    for (const Mode& mode : modes_) {
      const std::string letter(1, mode.letter);
      const CaseResult& traced = first.Result("TRACE" + letter);
      if (!traced.ran || traced.status != 0) {
        error_ = "the traced run of mode " + letter + " did not succeed: " + traced.Text();
        return;
      }
      operations_[mode.letter] =
          TracedOperations(first.root() / ("RESULTS/TRACE" + letter + ".TXT"));
      for (std::size_t stop = 1; stop <= operations_[mode.letter].size(); ++stop) {
        const std::string number = std::to_string(stop);
        const std::string folder = "F" + letter + number;
        DosCase killed =
            FaultCase("K" + letter + number, folder, Tail("--kill " + number, mode.letter), &mode);
        // The folder as the stop left it, before the next run changes it.
        const std::string snapshot = "S" + letter + number;
        killed.after = "MD C:\\" + snapshot + "\r\nCOPY *.* C:\\" + snapshot + " > NUL\r\n";
        sweep.push_back(killed);
        // A killed run's lock file is stale a second later, not a minute.
        sweep.push_back(FaultCase("N" + letter + number, folder,
                                  Tail("--lock-stale-seconds 0", mode.letter), nullptr));
      }
    }
    session_ = std::make_unique<DosSession>(DROPSWAP_DOS_BUILD, std::move(sweep));
    if (!session_->Run(&error_)) session_.reset();
  }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    if (!HaveDosBuild()) GTEST_SKIP() << "no DOS build given (-DDROPSWAP_DOS_BUILD=<folder>)";
    ASSERT_TRUE(session_ != nullptr) << error_;
  }

  static std::vector<Mode> modes_;
  static std::map<char, std::vector<std::string>> operations_;
  static std::unique_ptr<DosSession> session_;
  static std::string error_;
};

std::vector<Mode> DosKillSweepTest::modes_;
std::map<char, std::vector<std::string>> DosKillSweepTest::operations_;
std::unique_ptr<DosSession> DosKillSweepTest::session_;
std::string DosKillSweepTest::error_;

TEST_F(DosKillSweepTest, EveryStopLosesNothingAndTheNextRunReachesTheEndState) {
  for (const Mode& mode : modes_) {
    const std::string letter(1, mode.letter);
    const std::vector<std::string>& operations = operations_[mode.letter];
    ASSERT_FALSE(operations.empty()) << "mode " << letter;
    for (std::size_t stop = 1; stop <= operations.size(); ++stop) {
      const std::string number = std::to_string(stop);
      const std::string where = "mode " + letter + ", killed before " + operations[stop - 1];
      const CaseResult& killed = session_->Result("K" + letter + number);
      ASSERT_TRUE(killed.ran) << where;
      EXPECT_EQ(killed.status, kKilledStatus) << where << "\n" << killed.Text();
      const Directory stopped = Snapshot(session_->root() / ("S" + letter + number));
      EXPECT_TRUE(NothingLost(mode.letter, stopped)) << where << ": " << Describe(stopped);

      const CaseResult& next = session_->Result("N" + letter + number);
      ASSERT_TRUE(next.ran) << where;
      EXPECT_FALSE(fs::exists(fs::path(session_->Folder("N" + letter + number)) / kLockFile))
          << where << ": the killed run's lock was not taken over";
      const Directory finished = Snapshot(session_->Folder("N" + letter + number));
      EXPECT_TRUE(NothingLost(mode.letter, finished))
          << where << ": the next run (status " << next.status << ") left only "
          << Describe(finished);
      Directory expected_files = mode.converted;
      int expected_status = 0;
      for (const RestingState& resting : mode.resting) {
        if (stopped != resting.files) continue;
        expected_files = resting.files;
        expected_status = resting.status;
      }
      EXPECT_EQ(finished, expected_files) << where << ": the next run left " << Describe(finished)
                                          << "(status " << next.status << ")\n"
                                          << next.Text();
      EXPECT_EQ(next.status, expected_status) << where << "\n" << next.Text();
      // The log keeps the earlier line and whole lines only.
      const Bytes log = ReadWhole(fs::path(session_->Folder("N" + letter + number)) / kLog);
      EXPECT_TRUE(log.size() >= EarlierLog().size() &&
                  std::equal(EarlierLog().begin(), EarlierLog().end(), log.begin()))
          << where;
      EXPECT_TRUE(log.empty() ||
                  (log.size() >= 2 && log[log.size() - 2] == '\r' && log[log.size() - 1] == '\n'))
          << where << ": a torn line in the log";
    }
  }
}

}  // namespace
}  // namespace dropswap::testing::dos
