// SPDX-License-Identifier: MIT
// The Windows layer's own rules, each pinned on real files in a scratch folder under Wine.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/folder_lock.h"
#include "platform/node_folder.h"
#include "platform/process.h"
#include "platform/record_files.h"
#include "platform/text_files.h"
#include "platform/windows/errors.h"
#include "support/fault_seam.h"
#include "support/scratch_dir.h"

namespace dropswap::platform {
namespace {

using testing::Bytes;
using testing::ScratchDir;

// Each case runs with the scratch folder as the current directory, as the program does.
class WindowsLayerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the scratch folder exists and the old directory is
  // saved before the body changes the current directory.
  WindowsLayerTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  // Runs before dir_ is destroyed, which matters because Windows does not remove a folder that is
  // still a process's current directory.
  ~WindowsLayerTest() override { std::filesystem::current_path(previous_); }

  // A name that cannot be queried gives INVALID_FILE_ATTRIBUTES, which has every bit set, so test
  // single bits only on a file known to exist.
  static DWORD Attributes(const char* name) { return ::GetFileAttributesA(name); }
  static void SetAttributes(const char* name, DWORD attributes) {
    // A fatal assertion in a helper leaves just the helper: the test goes on, marked as failed.
    ASSERT_NE(::SetFileAttributesA(name, attributes), 0) << name;
  }

  ScratchDir dir_;
  std::filesystem::path previous_;
};

const Bytes kContent = {'r', 'e', 'c', 'o', 'r', 'd'};

// What tells that a move happened which answered failure, and what keeps RA's spelling.
TEST_F(WindowsLayerTest,
       AFilesIdentityIsTheSameUnderTheNameARenameGaveItAndTheSpellingIsTheFolders) {
  FileHandle handle;
  ASSERT_EQ(CreateNewFile("EXITINFO.$$$", nullptr, &handle), kSuccess);
  FileIdentity of_handle, of_name, of_other;
  ASSERT_EQ(CloseFile(handle), kSuccess);
  ASSERT_EQ(IdentifyFile("EXITINFO.$$$", &of_handle), kSuccess);
  ASSERT_EQ(RenameFile("EXITINFO.$$$", "exitinfo.bbs"), kSuccess);
  ASSERT_EQ(IdentifyFile("EXITINFO.BBS", &of_name), kSuccess);
  EXPECT_EQ(of_name, of_handle);
  EXPECT_EQ(IdentifyFile("EXITINFO.$$$", &of_other), kFileNotFound);
  char spelling[sizeof "EXITINFO.BBS"];
  LearnSpelling("EXITINFO.BBS", spelling, sizeof spelling);
  EXPECT_STREQ(spelling, "exitinfo.bbs");
  LearnSpelling("EXITINFO.N$$", spelling, sizeof spelling);
  EXPECT_STREQ(spelling, "EXITINFO.N$$") << "nothing found";
}

TEST_F(WindowsLayerTest, TheReadOnlyAttributeRefusesEveryWriteAndLeavesTheFile) {
  dir_.Write("EXITINFO.BBS", kContent);
  dir_.Write("EXITINFO.$$$", {'n', 'e', 'w'});
  // Set after both files are written, since the attribute would refuse the test's own write too.
  SetAttributes("EXITINFO.BBS", FILE_ATTRIBUTE_READONLY);
  FileHandle handle;
  EXPECT_EQ(OpenExistingFile("EXITINFO.BBS", &handle), kAccessDenied);
  EXPECT_EQ(EraseFile("EXITINFO.BBS"), kAccessDenied);
  EXPECT_EQ(ReplaceExistingFile("EXITINFO.$$$", "EXITINFO.BBS"), kAccessDenied);
  EXPECT_EQ(AppendTextFile("EXITINFO.BBS", &handle), kAccessDenied);
  // This call would empty an existing log, so the content check below also shows that the refusal
  // comes before any truncation.
  EXPECT_EQ(CreateTextFile("EXITINFO.BBS", &handle), kAccessDenied);
  // DeleteFile refuses a read-only file, so the attribute comes off before the scratch folder is
  // cleared away.
  SetAttributes("EXITINFO.BBS", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), kContent);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.$$$", "EXITINFO.BBS"}));
}

// A directory or a device is never a record file, under any of the program's names.
TEST_F(WindowsLayerTest, ADirectoryAndNulUnderEachNameAreRefusedWith5) {
  std::filesystem::create_directory(dir_.path() + "/EXITINFO.BBS");
  dir_.Write("EXITINFO.$$$", kContent);
  // The first name is the directory made above, the others are devices that need no entry in the
  // folder. "nul.bbs" counts because the part before the first dot, in upper case, is NUL.
  for (const char* name : {"EXITINFO.BBS", "NUL", "nul.bbs", "CON", "COM1"}) {
    SCOPED_TRACE(name);
    FileHandle handle;
    EXPECT_EQ(OpenExistingFile(name, &handle), kAccessDenied);
    EXPECT_EQ(CreateNewFile(name, nullptr, &handle), kAccessDenied);
    EXPECT_EQ(EraseFile(name), kAccessDenied);
    EXPECT_EQ(ReplaceExistingFile("EXITINFO.$$$", name), kAccessDenied);
    EXPECT_EQ(RenameFile("EXITINFO.$$$", name), kAccessDenied);
    EXPECT_EQ(LinkFile("EXITINFO.$$$", name), kAccessDenied);
  }
  // The source of the refused moves and links is still there under its own name, and no device
  // name turned up as a file.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.$$$", "EXITINFO.BBS"}));
  EXPECT_EQ(dir_.Read("EXITINFO.$$$"), kContent);
}

TEST_F(WindowsLayerTest, RenameAndLinkOntoAnExistingNameInAnotherCaseChangeNothing) {
  dir_.Write("EXITINFO.BBS", kContent);
  dir_.Write("exitinfo.n$$", {'o', 'l', 'd'});
  // The target exists as exitinfo.n$$, and names are matched without regard to case, so both calls
  // meet a taken name. Neither may replace it: that is left to ReplaceExistingFile.
  EXPECT_EQ(RenameFile("EXITINFO.BBS", "EXITINFO.N$$"), kAccessDenied);
  EXPECT_EQ(LinkFile("EXITINFO.BBS", "Exitinfo.N$$"), kAccessDenied);
  // The expected lists are in byte order, where upper-case letters come before lower-case ones.
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.BBS", "exitinfo.n$$"}));
  EXPECT_EQ(dir_.Read("exitinfo.n$$"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(dir_.Read("EXITINFO.BBS"), kContent);
}

TEST_F(WindowsLayerTest, ALinkKeepsTheFileUnderBothNamesAndANewNameItsSpelling) {
  dir_.Write("exitinfo.bbs", kContent);
  // The source is found under its lower-case spelling and keeps it, while the new name is created
  // exactly as the call spells it.
  ASSERT_EQ(LinkFile("EXITINFO.BBS", "EXITINFO.N$$"), kSuccess);
  EXPECT_EQ(dir_.List(), (std::vector<std::string>{"EXITINFO.N$$", "exitinfo.bbs"}));
  // Erasing removes one directory entry. The data stays as long as another hard link names it,
  // which is why the other name still reads in full.
  ASSERT_EQ(EraseFile("EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(dir_.Read("EXITINFO.N$$"), kContent);
}

// The file put in place keeps the spelling and the attributes of the one it replaces.
TEST_F(WindowsLayerTest, AReplaceKeepsTheReplacedFilesSpellingAndAttributes) {
  dir_.Write("exitinfo.bbs", kContent);
  SetAttributes("exitinfo.bbs", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  FileHandle handle;
  // The second argument is the model, the file whose settings the new one takes over. It is found
  // here despite the different case.
  ASSERT_EQ(CreateNewFile("EXITINFO.$$$", "EXITINFO.BBS", &handle), kSuccess);
  ASSERT_EQ(WriteFile(handle, "new", 3), kSuccess);
  ASSERT_EQ(CloseFile(handle), kSuccess);
  ASSERT_EQ(ReplaceExistingFile("EXITINFO.$$$", "EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"exitinfo.bbs"});
  EXPECT_EQ(dir_.Read("exitinfo.bbs"), (Bytes{'n', 'e', 'w'}));
  // The archive bit is not checked, because Windows sets it on newly written files anyway and it
  // would prove nothing. A hidden bit can only have come from the replaced file.
  EXPECT_NE(Attributes("exitinfo.bbs") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// Gives the DACL as SDDL text, so that two files can be compared as strings. Any failure gives
// "(unknown)", which callers must treat as no answer and not as a value to compare.
std::wstring DaclText(const char* name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Points into the descriptor, so it is never freed by itself: releasing the descriptor releases
  // both.
  PACL dacl = nullptr;
  if (::GetNamedSecurityInfoA(name, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return L"(unknown)";
  LPWSTR text = nullptr;
  std::wstring result = L"(unknown)";
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
    // Copied before the system's buffer is freed.
    result = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return result;
}

// What Wine can show of the security descriptor: the DACL the model has, the new file gets.
TEST_F(WindowsLayerTest, TheFilePutInPlaceHasTheDaclOfTheFileItReplaces) {
  dir_.Write("EXITINFO.BBS", kContent);
  PSECURITY_DESCRIPTOR wanted = nullptr;
  // A protected DACL with two entries, full access for administrators and read access for
  // everyone, which a file in the scratch folder would hardly get by default.
  ASSERT_NE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:P(A;;FA;;;BA)(A;;FR;;;WD)", SDDL_REVISION_1, &wanted, nullptr),
            0);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  // The DACL lies inside the wanted descriptor, so that one may be freed only after
  // SetNamedSecurityInfoA has used it.
  ASSERT_NE(::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted), 0);
  // The protected flag keeps the folder's inheritable entries from being merged in, which would
  // blur the difference from an ordinary file.
  const DWORD set =
      ::SetNamedSecurityInfoA(const_cast<char*>("EXITINFO.BBS"), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
  ::LocalFree(wanted);
  // Read back instead of compared with the text above, since the system may store and print the
  // same rights in another form.
  const std::wstring model = DaclText("EXITINFO.BBS");
  // The control file gets whatever DACL the folder gives. If it equals the model's, a new file
  // that copied nothing would pass as well, so the test is skipped.
  dir_.Write("control", kContent);
  // Wine reports one DACL for every file, whatever was set: nothing to tell a copy from.
  if (set != ERROR_SUCCESS || model == L"(unknown)" || DaclText("control") == model)
    GTEST_SKIP() << "this system shows no file's own DACL";
  FileHandle handle;
  ASSERT_EQ(CreateNewFile("EXITINFO.$$$", "EXITINFO.BBS", &handle), kSuccess);
  ASSERT_EQ(CloseFile(handle), kSuccess);
  // Checked twice: the new file must have the DACL from its creation, before it takes the final
  // name, and the replace must not lose it.
  EXPECT_EQ(DaclText("EXITINFO.$$$"), model);
  ASSERT_EQ(ReplaceExistingFile("EXITINFO.$$$", "EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(DaclText("EXITINFO.BBS"), model);
}

TEST_F(WindowsLayerTest, ANewFileNeverReplacesAnExistingOne) {
  dir_.Write("exitinfo.$$$", kContent);
  FileHandle handle;
  // The existing file differs in case only, and that is enough to count as taken. Its content
  // below shows it was not emptied either.
  EXPECT_EQ(CreateNewFile("EXITINFO.$$$", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(dir_.Read("exitinfo.$$$"), kContent);
}

// A character device takes the event in one write, with no end-of-file mark search.
TEST_F(WindowsLayerTest, TheLogOnNulIsWrittenLikeAnyDevice) {
  for (const bool exists : {false, true}) {
    FileHandle handle;
    // False takes the path that creates a log, true the one that appends. Both must accept NUL,
    // which the record file operations refuse.
    ASSERT_EQ(exists ? AppendTextFile("NUL", &handle) : CreateTextFile("NUL", &handle), kSuccess);
    EXPECT_EQ(WriteTextFile(handle, "> event\r\n", 9), kSuccess);
    EXPECT_EQ(CloseFile(handle), kSuccess);
  }
  // NUL names the device in every folder, so no file of that name may appear.
  EXPECT_EQ(dir_.List(), std::vector<std::string>{});
}

TEST_F(WindowsLayerTest, TheLogIsCutAtItsEndOfFileMarkAndAppendedTo) {
  // Six bytes of text, then 21 bytes of 0x1A. The cut falls at the first mark, offset 6, and six
  // new bytes follow, so the log ends with 12 bytes and no mark.
  dir_.WriteText("RA.LOG", std::string("line\r\n\x1A") + std::string(20, '\x1A'));
  FileHandle handle;
  ASSERT_EQ(AppendTextFile("ra.log", &handle), kSuccess);
  ASSERT_EQ(WriteTextFile(handle, "next\r\n", 6), kSuccess);
  ASSERT_EQ(CloseFile(handle), kSuccess);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"RA.LOG"});
  const Bytes log = dir_.Read("RA.LOG");
  EXPECT_EQ(std::string(log.begin(), log.end()), "line\r\nnext\r\n");
}

TEST_F(WindowsLayerTest, TheLogNamedAsADropFileOrReachingOneIsRefused) {
  dir_.Write("EXITINFO.BBS", kContent);
  const char* const names[] = {"EXITINFO.BBS", "EXITINFO.N$$", "EXITINFO.$$$"};
  // This file does not exist, so there is no identity to compare and the name alone must give the
  // refusal.
  EXPECT_EQ(CheckNotAmong("exitinfo.n$$", names), kAccessDenied);
  // A full path in another case still leads to the file in the current folder.
  EXPECT_EQ(CheckNotAmong((dir_.path() + "\\ExitInfo.Bbs").c_str(), names), kAccessDenied);
  // A hard link shares no part of its name with the drop file. Only the file's identity gives it
  // away, and appending log text through it would damage the record.
  ASSERT_NE(::CreateHardLinkA("other.log", "EXITINFO.BBS", nullptr), 0);
  EXPECT_EQ(CheckNotAmong("other.log", names), kAccessDenied);
  EXPECT_EQ(CheckNotAmong("RA.LOG", names), kSuccess);
}

// A lock as a run that holds it with LockFileEx writes it, and one of a run with the file alone.
const std::string kKernelLock = "0000BEEF 00001234 K\r\n";
const std::string kFileOnlyLock = "0000BEEF 00001234 F\r\n";

// Another run's lock on EXITINFO.LCK, as this program takes it: one byte far beyond the content.
HANDLE HoldKernelLock() {
  const HANDLE holder = ::CreateFileA(kLockFileName, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED beyond{};
  beyond.Offset = 0x7FFFFFF0;
  EXPECT_NE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond), 0);
  return holder;
}

// Writes a lock left by another run, last written `age_seconds` ago.
void LeaveLock(const ScratchDir& dir, const std::string& content, int age_seconds,
               DWORD attributes) {
  dir.Write(kLockFileName, Bytes(content.begin(), content.end()));
  const HANDLE file = ::CreateFileA(kLockFileName, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
  ticks.QuadPart -= static_cast<ULONGLONG>(static_cast<LONGLONG>(age_seconds) * 10000000);
  const FILETIME written{ticks.LowPart, ticks.HighPart};
  EXPECT_NE(::SetFileTime(file, nullptr, nullptr, &written), 0);
  ::CloseHandle(file);
  if (attributes != FILE_ATTRIBUTE_NORMAL) {
    ASSERT_NE(::SetFileAttributesA(kLockFileName, attributes), 0);
  }
}

struct LeftLockCase {
  const char* name;
  const std::string* content;
  int age_seconds;
  bool held;  // by another handle
  DWORD attributes;
  bool taken;  // else the run waits out the bound
};

// A lock left behind is taken or waited for by what its holder had: a LockFileEx that another
// run still holds is waited for; one whose holder is gone is taken at once; one of a run with
// the file alone (a share without byte locks) is judged by its last write time.
TEST_F(WindowsLayerTest, ALeftLockIsTakenOrWaitedForByWhatItsHolderHad) {
  const LeftLockCase cases[] = {
      {"kernel lock held", &kKernelLock, 0, true, FILE_ATTRIBUTE_NORMAL, false},
      {"kernel lock of a killed run", &kKernelLock, 0, false, FILE_ATTRIBUTE_NORMAL, true},
      {"file alone, live", &kFileOnlyLock, 5, false, FILE_ATTRIBUTE_NORMAL, false},
      {"file alone, stale", &kFileOnlyLock, 120, false, FILE_ATTRIBUTE_NORMAL, true},
      {"file alone, dated ahead", &kFileOnlyLock, -120, false, FILE_ATTRIBUTE_NORMAL, true},
      {"file alone, stale and read-only", &kFileOnlyLock, 120, false, FILE_ATTRIBUTE_READONLY,
       true},
  };
  for (const LeftLockCase& c : cases) {
    SCOPED_TRACE(c.name);
    LeaveLock(dir_, *c.content, c.age_seconds, c.attributes);
    const HANDLE holder = c.held ? HoldKernelLock() : INVALID_HANDLE_VALUE;
    fault::ShortenWaits(300);
    const DWORD start = ::GetTickCount();
    const ErrorNumber taken = TakeFolderLock();
    if (c.taken) {
      EXPECT_EQ(taken, kSuccess);
      const Bytes own = dir_.Read(kLockFileName);
      char expected[32];
      std::snprintf(expected, sizeof expected, "%08lX ",
                    static_cast<unsigned long>(::GetCurrentProcessId()));
      EXPECT_EQ(std::string(own.begin(), own.begin() + 9), expected);
      EXPECT_EQ(std::string(own.end() - 3, own.end()), "K\r\n") << "held by LockFileEx";
      EXPECT_EQ(CheckFolderLockKept(), kSuccess);
      ReleaseFolderLock();
      EXPECT_EQ(dir_.List(), std::vector<std::string>{}) << "the run's lock stayed";
    } else {
      EXPECT_EQ(taken, kAccessDenied);
      EXPECT_GE(::GetTickCount() - start, 250u) << "not waited for";
      EXPECT_EQ(dir_.Read(kLockFileName), Bytes(c.content->begin(), c.content->end()));
      EXPECT_EQ(dir_.List(), std::vector<std::string>{"EXITINFO.LCK"});
      ReleaseFolderLock();
      if (holder != INVALID_HANDLE_VALUE) ::CloseHandle(holder);
      ::SetFileAttributesA(kLockFileName, FILE_ATTRIBUTE_NORMAL);
      ASSERT_NE(::DeleteFileA(kLockFileName), 0);
    }
  }
  fault::Reset();
}

// The run lets go of its lock at the end: the next run in the folder takes it at once.
TEST_F(WindowsLayerTest, TheFolderLockIsFreedForTheNextRun) {
  ASSERT_EQ(LockCurrentDirectory(), kSuccess);
  const HANDLE other = ::CreateFileA(kLockFileName, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED beyond{};
  beyond.Offset = 0x7FFFFFF0;
  EXPECT_EQ(
      ::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &beyond), 0)
      << "the run's lock is not LockFileEx's";
  ::CloseHandle(other);
  UnlockCurrentDirectory();
  EXPECT_EQ(dir_.List(), std::vector<std::string>{});
  ASSERT_EQ(LockCurrentDirectory(), kSuccess);
  UnlockCurrentDirectory();
}

// Something other than a plain file under the lock's name: refused at once, nothing waited for.
TEST_F(WindowsLayerTest, AFolderUnderTheLocksNameGives5WithoutWaiting) {
  ASSERT_NE(::CreateDirectoryA(kLockFileName, nullptr), 0);
  fault::ShortenWaits(10000);
  const DWORD start = ::GetTickCount();
  EXPECT_EQ(TakeFolderLock(), kAccessDenied);
  EXPECT_LT(::GetTickCount() - start, 5000u) << "the run waited for a lock that is not there";
  fault::Reset();
}

// Another program holds the log's lock: both ways to open the log give 5 after the bound.
TEST_F(WindowsLayerTest, ALogLockedElsewhereGives5AfterTheBound) {
  dir_.WriteText("RA.LOG", "old line\r\n");
  const HANDLE holder =
      ::CreateFileA("RA.LOG", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  ASSERT_NE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole), 0);
  // The program's own 10 seconds are waited out in its black-box test.
  fault::ShortenWaits(300);
  FileHandle handle;
  EXPECT_EQ(AppendTextFile("RA.LOG", &handle), kAccessDenied);
  EXPECT_EQ(CreateTextFile("ra.log", &handle), kAccessDenied);
  fault::Reset();
  ::CloseHandle(holder);
  EXPECT_EQ(dir_.Read("RA.LOG"), (Bytes{'o', 'l', 'd', ' ', 'l', 'i', 'n', 'e', '\r', '\n'}));
}

// Another program holds a file open with a share mode that refuses ours: every operation on its
// name waits for it within the bound, then stops with the sharing violation itself.
TEST_F(WindowsLayerTest, AFileHeldOpenByAnotherProgramIsWaitedForThenGives32) {
  dir_.Write("EXITINFO.N$$", kContent);
  dir_.WriteText("RA.LOG", "old line\r\n");
  const auto hold = [](const char* name) {
    return ::CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  };
  FileHandle handle = -1;
  struct HeldOperation {
    const char* name;
    std::function<ErrorNumber()> run;
  };
  const std::vector<HeldOperation> operations = {
      {"EXITINFO.N$$", [&] { return OpenExistingFile("EXITINFO.N$$", &handle); }},
      {"EXITINFO.N$$", [&] { return EraseFile("exitinfo.n$$"); }},
      {"EXITINFO.N$$", [&] { return RenameFile("EXITINFO.N$$", "EXITINFO.$$$"); }},
      {"RA.LOG", [&] { return OpenTextFileForReading("RA.LOG", &handle); }},
      {"RA.LOG", [&] { return AppendTextFile("RA.LOG", &handle); }},
      {"RA.LOG", [&] { return CreateTextFile("ra.log", &handle); }},
  };
  for (const HeldOperation& operation : operations) {
    // Each as the first wait of its run.
    fault::ShortenWaits(200);
    const HANDLE holder = hold(operation.name);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << operation.name;
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(operation.run(), ErrorNumber{32}) << operation.name;
    EXPECT_GE(::GetTickCount() - start, 150u) << operation.name << ": not waited for";
    ::CloseHandle(holder);
  }
  fault::Reset();
  // Let go during the wait, the file is the run's.
  const HANDLE holder = hold("EXITINFO.N$$");
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::thread letting_go([holder] {
    ::Sleep(300);
    ::CloseHandle(holder);
  });
  EXPECT_EQ(OpenExistingFile("EXITINFO.N$$", &handle), kSuccess);
  letting_go.join();
  EXPECT_EQ(CloseFile(handle), kSuccess);
  EXPECT_EQ(dir_.Read("EXITINFO.N$$"), kContent);
}

// A log named with the long-path prefix is a name like any other, not a wildcard.
TEST_F(WindowsLayerTest, ALogWithTheLongPathPrefixIsWritten) {
  wchar_t full[MAX_PATH];
  // The prefix switches off the system's own path handling, so it needs a full path with
  // backslashes. The log need not exist for its full path to be formed.
  ASSERT_GT(::GetFullPathNameW(L"RA.LOG", MAX_PATH, full, nullptr), 0u);
  // The layer takes names as UTF-8, and u8string gives them in a character type of its own, hence
  // the copy into a plain string.
  const std::u8string utf8 = std::filesystem::path(full).u8string();
  const std::string name = "\\\\?\\" + std::string(utf8.begin(), utf8.end());
  FileHandle handle = -1;
  ASSERT_EQ(CreateTextFile(name.c_str(), &handle), kSuccess) << name;
  EXPECT_EQ(WriteTextFile(handle, "line\r\n", 6), kSuccess);
  EXPECT_EQ(CloseFile(handle), kSuccess);
  ASSERT_EQ(AppendTextFile(name.c_str(), &handle), kSuccess) << name;
  EXPECT_EQ(CloseFile(handle), kSuccess);
  EXPECT_EQ(dir_.Read("RA.LOG"), (Bytes{'l', 'i', 'n', 'e', '\r', '\n'}));
  // FindEntry turns the wildcard into ERROR_INVALID_NAME, code 123, which the error table gives as
  // 3.
  EXPECT_EQ(CreateTextFile("R?.LOG", &handle), kPathNotFound) << "a wildcard is still refused";
}

// A symbolic link from one of the program's names to another would lose the record.
TEST_F(WindowsLayerTest, ANameLinkedToAnotherOfTheNamesIsRefused) {
  dir_.Write("EXITINFO.N$$", kContent);
  // Wine's CreateSymbolicLinkW reports success and makes nothing.
  if (::CreateSymbolicLinkA("EXITINFO.BBS", "EXITINFO.N$$", 0) == 0 ||
      (::GetFileAttributesA("EXITINFO.BBS") & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
      ::GetFileAttributesA("EXITINFO.BBS") == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "no symbolic links here";
  const char* const names[] = {"EXITINFO.BBS", "EXITINFO.N$$", "EXITINFO.$$$"};
  EXPECT_EQ(CheckNoNameReachesAnother(names), kAccessDenied);
  FileHandle handle;
  // The open is refused by itself too, since a record file may not be a reparse point.
  EXPECT_EQ(OpenExistingFile("EXITINFO.BBS", &handle), kAccessDenied);
  // Deletes the link and not its target, so EXITINFO.N$$ is still there to be linked again.
  ASSERT_EQ(::DeleteFileA("EXITINFO.BBS"), TRUE);
  ASSERT_NE(::CreateHardLinkA("EXITINFO.BBS", "EXITINFO.N$$", nullptr), 0);
  // A hard link is a directory entry of its own, so erasing or renaming one name leaves the other.
  // CheckNotAmong is stricter and refuses such a link for the log.
  EXPECT_EQ(CheckNoNameReachesAnother(names), kSuccess) << "a second hard link is fine";
}

TEST(WindowsErrorTableTest, EachCodeGivesItsDosNumber) {
  using windows::ErrorFromWindows;
  using windows::Request;
  // Some codes pass unchanged, such as 5, 32 and 99. Others are folded together: names already
  // taken, 80 and 183, give 5, malformed or overlong names, 123, 161 and 206, give 3, and a full
  // disk, 39 and 112, gives 101.
  const struct {
    std::uint32_t code;
    std::uint16_t expected;
  } cases[] = {
      {2, 2},     {3, 3},  {4, 4},   {5, 5},   {19, 150}, {21, 152}, {31, 162}, {32, 32}, {39, 101},
      {112, 101}, {80, 5}, {183, 5}, {123, 3}, {161, 3},  {206, 3},  {1006, 5}, {100, 5}, {99, 99},
  };
  for (const auto& c : cases) {
    // Both kinds of request must agree on these codes; a code whose number depends on the request
    // does not belong in this table.
    EXPECT_EQ(ErrorFromWindows(c.code, Request::kOther).value, c.expected) << c.code;
    EXPECT_EQ(ErrorFromWindows(c.code, Request::kWrite).value, c.expected) << c.code;
  }
}

}  // namespace
}  // namespace dropswap::platform
