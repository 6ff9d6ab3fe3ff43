// SPDX-License-Identifier: MIT
// One run at a time on DOS without SHARE (DOSBox): EXITINFO.LCK made exclusively stands alone,
// judged by its age, the time stamp (5700h) of the lock against that of a file the run has just
// made. One DOSBox session: a lock another run holds (made now, within a minute either way) is
// waited for and the run stops with 5; a stale one (older or newer than a minute) is taken
// over; the test build's seam shortens the minute. Whatever the lock holds (a run's content
// with the file alone or with SHARE's lock, something else), only its age counts here.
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
constexpr char kLockFile[] = "EXITINFO.LCK";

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

}  // namespace
}  // namespace dropswap::testing::dos
