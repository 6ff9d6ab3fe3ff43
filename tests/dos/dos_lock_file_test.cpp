// SPDX-License-Identifier: MIT
// DOS has no lock on a folder: the dot-lock EXITINFO.LCK is its one run at a time, aged by its
// time stamp (5700h) against the DOS clock. One DOSBox session: a lock another run holds
// (made now, within a minute either way) is waited for and the run stops with 5; a stale one
// (older or newer than a minute) is taken over; the test build's seam shortens the minute.
// On a host folder DOSBox keeps the files' times; on its FAT images every file is dated 0.
#include <gtest/gtest.h>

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

constexpr char kDropFile[] = "EXITINFO.BBS";
constexpr char kSavedCopy[] = "EXITINFO.N$$";
constexpr char kDotLock[] = "EXITINFO.LCK";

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

const Bytes& AnotherRunsLock() {
  static const std::string text = "a lock another run holds\r\n";
  static const Bytes bytes(text.begin(), text.end());
  return bytes;
}

Directory WithLock(Directory files) {
  files[kDotLock] = AnotherRunsLock();
  return files;
}

struct LockCase {
  const char* name;      // with the mode's letter, the case's name: at most 7 characters
  int age_seconds;       // of the lock, before now; negative: after now
  const char* settings;  // of DSFAULT.COM
  bool stale;            // taken over, so that the run converts
};

// A live lock is refreshed while its run waits, so one within a minute of now is live.
const std::vector<LockCase>& LockCases() {
  static const std::vector<LockCase> cases = {
      {"HNOW", 0, "--wait-limit 300", false},
      {"H50OLD", 50, "--wait-limit 300", false},
      {"H50NEW", -50, "--wait-limit 300", false},
      {"S2MOLD", 120, "", true},
      {"S2MNEW", -120, "", true},
      {"SDAY", 86400, "", true},
      // The seam's stale age: a lock of 40 seconds is stale after 20, one made now is not; the
      // locks are dated before the session starts, so "now" may be seconds old when it runs.
      {"SEAM40", 40, "--lock-stale-seconds 20", true},
      {"SEAMNOW", 0, "--lock-stale-seconds 20 --wait-limit 300", false},
  };
  return cases;
}

std::string CaseName(const LockCase& c, char mode) { return std::string(c.name) + mode; }

std::vector<DosCase> Cases() {
  std::vector<DosCase> cases;
  for (const LockCase& lock : LockCases()) {
    for (const char mode : {'O', 'N'}) {
      DosCase c;
      c.name = CaseName(lock, mode);
      c.program = "C:\\DSFAULT.COM";
      c.tail = " " + std::string(lock.settings) + " -- " + std::string(1, mode);
      const int age = lock.age_seconds;
      c.prepare = [mode, age](const std::string& folder) {
        for (const auto& [name, bytes] : Initial(mode)) WriteDated(folder + "/" + name, bytes);
        WriteDated(folder + "/" + kDotLock, AnotherRunsLock(), age);
      };
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

bool HaveDosBuild() { return !std::string(DROPSWAP_DOS_BUILD).empty(); }

class DosDotLockTest : public ::testing::Test {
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

std::unique_ptr<DosSession> DosDotLockTest::session_;
std::string DosDotLockTest::error_;

TEST_F(DosDotLockTest, AHeldLockIsWaitedForThenTheRunStopsWith5AndAStaleOneIsTakenOver) {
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
        EXPECT_EQ(files, WithLock(Initial(mode))) << name << ": " << Describe(files);
      }
    }
  }
}

}  // namespace
}  // namespace dropswap::testing::dos
