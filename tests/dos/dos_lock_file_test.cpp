// SPDX-License-Identifier: MIT
// One run at a time on DOS without SHARE (DOSBox): EXITINFO.LCK made exclusively stands alone,
// judged by its age, the time stamp (5700h) of the lock against that of a file the run has just
// made. One DOSBox session: a lock another run holds (made now, within a minute either way) is
// waited for and the run stops with 5; a stale one (older or newer than a minute) is taken
// over; the test build's seam shortens the minute. Whatever the lock holds (a run's content
// with the file alone or with SHARE's lock, something else), only its age counts here.
// On a host folder DOSBox keeps the files' times; on its FAT images every file is dated 0.
// A directory EXITINFO.LCD left by a run killed while it made the lock file keeps no run out.
// Two DOSBox sessions on one host folder at once, as two nodes pointed at one folder by mistake:
// DOSBox's 5Bh looks for the file and then creates it, two steps another session can come
// between, so each trial starts both runs together, and exactly one converts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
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
constexpr char kLockFile[] = "EXITINFO.LCK";
constexpr char kCreationGuard[] = "EXITINFO.LCD";

using Directory = std::map<std::string, Bytes>;

Directory Initial(char mode) {
  const Bytes sample = SampleNewRecord();
  if (mode == 'O') return {{kDropFile, sample}};
  return {{kDropFile, ExpectedOldRecord(sample)}, {kSavedCopy, sample}};
}

Directory Converted(char mode) {
  const Bytes sample = SampleNewRecord();
  if (mode == 'O') return {{kDropFile, ExpectedOldRecord(sample)}, {kSavedCopy, sample}};
  return {{kDropFile, ExpectedNewRecord(ExpectedOldRecord(sample), sample)}};
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// What another run wrote: its identity, its moment and how it held the lock, with the file
// alone (F) or with SHARE's lock (K, on a machine with SHARE beside this one); or a content
// of no run.
const Bytes kFileOnlyLock = Text("0000BEEF 00001234 F\r\n");
const Bytes kKernelLock = Text("0000BEEF 00001234 K\r\n");
const Bytes kForeignLock = Text("a lock another run holds\r\n");

Directory WithLock(Directory files, const Bytes& lock) {
  files[kLockFile] = lock;
  return files;
}

struct LockCase {
  const char* name;      // with the mode's letter, the case's name: at most 7 characters
  const Bytes* content;  // of the lock
  int age_seconds;       // of the lock, before now; negative: after now
  const char* settings;  // of DSFAULT.COM
  bool stale;            // taken over, so that the run converts
};

// A live lock is refreshed while its run waits, so one within a minute of now is live.
const std::vector<LockCase>& LockCases() {
  static const std::vector<LockCase> cases = {
      {"HNOW", &kForeignLock, 0, "--wait-limit 300", false},
      {"H50OLD", &kForeignLock, 50, "--wait-limit 300", false},
      {"H50NEW", &kForeignLock, -50, "--wait-limit 300", false},
      {"S2MOLD", &kForeignLock, 120, "", true},
      {"S2MNEW", &kForeignLock, -120, "", true},
      {"SDAY", &kForeignLock, 86400, "", true},
      {"FNOW", &kFileOnlyLock, 0, "--wait-limit 300", false},
      {"F2MOLD", &kFileOnlyLock, 120, "", true},
      // Without SHARE here, a holder's SHARE lock is none of this run's to see.
      {"KNOW", &kKernelLock, 0, "--wait-limit 300", false},
      {"K2MOLD", &kKernelLock, 120, "", true},
      // The seam's stale age: a lock of 40 seconds is stale after 20, one made now is not; the
      // locks are dated before the session starts, so "now" may be seconds old when it runs.
      {"SEAM40", &kForeignLock, 40, "--lock-stale-seconds 20", true},
      {"SEAMNOW", &kForeignLock, 0, "--lock-stale-seconds 20 --wait-limit 300", false},
  };
  return cases;
}

std::string CaseName(const LockCase& c, char mode) { return std::string(c.name) + mode; }

// A run killed between the making of EXITINFO.LCD and its removal left it: the next run waits a
// moment for its maker, then removes it, whether EXITINFO.LCK was never made or was made and
// never written (then stale, and taken over).
struct LeftGuardCase {
  const char* name;  // with the mode's letter, the case's name
  bool lock_file;    // an empty EXITINFO.LCK, two minutes old, beside it
};

constexpr LeftGuardCase kLeftGuardCases[] = {
    {"LCD", false},
    {"LCDLCK", true},
};

std::string CaseName(const LeftGuardCase& c, char mode) { return std::string(c.name) + mode; }

std::vector<DosCase> Cases() {
  std::vector<DosCase> cases;
  for (const LockCase& lock : LockCases()) {
    for (const char mode : {'O', 'N'}) {
      DosCase c;
      c.name = CaseName(lock, mode);
      c.program = "C:\\DSFAULT.COM";
      c.tail = " " + std::string(lock.settings) + " -- " + std::string(1, mode);
      c.prepare = [mode, &lock](const std::string& folder) {
        for (const auto& [name, bytes] : Initial(mode)) WriteDated(folder + "/" + name, bytes);
        WriteDated(folder + "/" + kLockFile, *lock.content, lock.age_seconds);
      };
      cases.push_back(std::move(c));
    }
  }
  for (const LeftGuardCase& left : kLeftGuardCases) {
    for (const char mode : {'O', 'N'}) {
      DosCase c;
      c.name = CaseName(left, mode);
      c.tail = std::string(" ") + mode;
      c.prepare = [mode, &left](const std::string& folder) {
        for (const auto& [name, bytes] : Initial(mode)) WriteDated(folder + "/" + name, bytes);
        fs::create_directory(folder + "/" + kCreationGuard);
        if (left.lock_file) WriteDated(folder + "/" + kLockFile, {}, 120);
      };
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

bool HaveDosBuild() { return !std::string(DROPSWAP_DOS_BUILD).empty(); }

class DosLockFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveDosBuild()) return;
    session_ = std::make_unique<DosSession>(DROPSWAP_DOS_BUILD, Cases());
    if (!session_->Run(&error_)) session_.reset();
  }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override {
    if (!HaveDosBuild()) GTEST_SKIP() << "no DOS build given (-DDROPSWAP_DOS_BUILD=<folder>)";
    ASSERT_TRUE(session_ != nullptr) << error_;
  }

  static std::unique_ptr<DosSession> session_;
  static std::string error_;
};

std::unique_ptr<DosSession> DosLockFileTest::session_;
std::string DosLockFileTest::error_;

TEST_F(DosLockFileTest, AHeldLockIsWaitedForThenTheRunStopsWith5AndAStaleOneIsTakenOver) {
  for (const LockCase& lock : LockCases()) {
    for (const char mode : {'O', 'N'}) {
      const std::string name = CaseName(lock, mode);
      const CaseResult& result = session_->Result(name);
      ASSERT_TRUE(result.ran) << name;
      const Directory files = FolderFiles(session_->Folder(name));
      if (lock.stale) {
        EXPECT_EQ(result.status, 0) << name << "\n" << result.Text();
        EXPECT_EQ(files, Converted(mode)) << name << ": " << Describe(files);
      } else {
        EXPECT_EQ(result.status, 5) << name << "\n" << result.Text();
        EXPECT_EQ(result.standard_output.rfind("Runtime error 005", 0), 0u)
            << name << ": " << result.standard_output;
        EXPECT_EQ(files, WithLock(Initial(mode), *lock.content)) << name << ": " << Describe(files);
      }
    }
  }
}

TEST_F(DosLockFileTest, AGuardLeftByAKilledRunIsRemovedAndTheRunConverts) {
  for (const LeftGuardCase& left : kLeftGuardCases) {
    for (const char mode : {'O', 'N'}) {
      const std::string name = CaseName(left, mode);
      const CaseResult& result = session_->Result(name);
      ASSERT_TRUE(result.ran) << name;
      EXPECT_EQ(result.status, 0) << name << "\n" << result.Text() << result.standard_output;
      const Directory files = FolderFiles(session_->Folder(name));
      EXPECT_EQ(files, Converted(mode)) << name << ": " << Describe(files);
    }
  }
}

// Trials of each mode: the two sessions run them one after another. DROPSWAP_DOS_TRIALS asks for
// another number, to measure by hand.
int Trials() {
  constexpr int kTrials = 50;
  const char* asked = std::getenv("DROPSWAP_DOS_TRIALS");
  return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : kTrials;
}

// What the run that comes second meets: the folder the first converted.
int SecondStatus(char mode) { return mode == 'O' ? 7 : 4; }

std::string TrialName(char mode, int trial) { return std::string(1, mode) + std::to_string(trial); }

// Drive D: in both sessions: the trials' node folders, and SYNC for the marks.
constexpr char kSharedDrive[] = "D";

// A session's trials: before each run it makes its mark and waits until the other's is there.
std::vector<DosCase> TrialCases(char self, char other) {
  std::vector<DosCase> cases;
  for (const char mode : {'O', 'N'}) {
    for (int trial = 1; trial <= Trials(); ++trial) {
      const std::string name = TrialName(mode, trial);
      DosCase c;
      c.name = name;
      c.drive = kSharedDrive;
      c.folder = name;
      c.tail = std::string(" ") + mode;
      c.mark = "D:\\SYNC\\" + name + "." + self;
      c.wait_for = "D:\\SYNC\\" + name + "." + other;
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

class DosTwoSessionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveDosBuild()) return;
    shared_ = std::make_unique<ScratchDir>();
    fs::create_directory(*shared_ / "SYNC");
    for (const char mode : {'O', 'N'}) {
      for (int trial = 1; trial <= Trials(); ++trial) {
        const std::string folder = *shared_ / TrialName(mode, trial);
        fs::create_directory(folder);
        for (const auto& [name, bytes] : Initial(mode)) WriteDated(folder + "/" + name, bytes);
      }
    }
    SessionOptions options;
    options.folders = {{kSharedDrive, shared_->path()}};
    first_ = std::make_unique<DosSession>(DROPSWAP_DOS_BUILD, TrialCases('A', 'B'), options);
    second_ = std::make_unique<DosSession>(DROPSWAP_DOS_BUILD, TrialCases('B', 'A'), options);
    // Both are waited for, whatever came of the other.
    std::string ignored;
    const bool first_started = first_->Start(&error_);
    const bool second_started = first_started && second_->Start(&error_);
    const bool first_ran = first_started && first_->Finish(second_started ? &error_ : &ignored);
    const bool second_ran = second_started && second_->Finish(first_ran ? &error_ : &ignored);
    if (!first_ran || !second_ran) first_.reset();
  }
  static void TearDownTestSuite() {
    first_.reset();
    second_.reset();
    shared_.reset();
  }
  void SetUp() override {
    if (!HaveDosBuild()) GTEST_SKIP() << "no DOS build given (-DDROPSWAP_DOS_BUILD=<folder>)";
    ASSERT_TRUE(first_ != nullptr) << error_;
  }

  static std::unique_ptr<ScratchDir> shared_;
  static std::unique_ptr<DosSession> first_;
  static std::unique_ptr<DosSession> second_;
  static std::string error_;
};

std::unique_ptr<ScratchDir> DosTwoSessionsTest::shared_;
std::unique_ptr<DosSession> DosTwoSessionsTest::first_;
std::unique_ptr<DosSession> DosTwoSessionsTest::second_;
std::string DosTwoSessionsTest::error_;

TEST_F(DosTwoSessionsTest, OfTwoRunsAtOnceInOneFolderExactlyOneConvertsAndNoRecordIsLost) {
  for (const char mode : {'O', 'N'}) {
    for (int trial = 1; trial <= Trials(); ++trial) {
      const std::string name = TrialName(mode, trial);
      const CaseResult& first = first_->Result(name);
      const CaseResult& second = second_->Result(name);
      ASSERT_TRUE(first.ran && second.ran) << name;
      std::vector<int> statuses = {first.status, second.status};
      std::sort(statuses.begin(), statuses.end());
      EXPECT_EQ(statuses, (std::vector<int>{0, SecondStatus(mode)}))
          << name << "\n"
          << first.Text() << first.standard_output << "\n"
          << second.Text() << second.standard_output;
      const Directory files = FolderFiles(*shared_ / name);
      EXPECT_EQ(files, Converted(mode)) << name << ": " << Describe(files);
    }
  }
}

}  // namespace
}  // namespace dropswap::testing::dos
