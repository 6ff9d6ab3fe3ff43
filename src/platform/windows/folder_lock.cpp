// SPDX-License-Identifier: MIT
// The folder lock's primitives on Windows: EXITINFO.LCK opened as a plain file of the folder,
// never through a link, its LockFileEx beyond the content, its content and last write time.
#include <windows.h>

#include <cstdint>

#include "platform/folder_lock.h"
#include "platform/primitives.h"
#include "platform/windows/names.h"

namespace dropswap::platform::native {

namespace {

using windows::CloseAndGive;
using windows::Entry;
using windows::EntryError;
using windows::FindEntry;
using windows::kShareAll;
using windows::LastError;
using windows::NamesDevice;
using windows::Native;
using windows::Portable;
using windows::SeekTo;

// Far beyond any content: LockFileEx locks are mandatory, and would hide the bytes they cover.
constexpr DWORD kLockOffset = 0x7FFFFFF0;

constexpr DWORD kNotAPlainFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

constexpr LONG kStatusDeletePending = static_cast<LONG>(0xC0000056);

// Windows answers access denied to an open of a file whose erase waits for its last handle;
// only the status it came from tells that apart from a refusal.
bool DeletePending() {
  using LastStatus = LONG(WINAPI*)();
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto last_status = reinterpret_cast<LastStatus>(
      reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetLastNtStatus")));
  return last_status != nullptr && last_status() == kStatusDeletePending;
}

// The open's failure, read at once; a lock being erased is busy, as its holder still has it.
ErrorNumber OpenFailure() {
  const DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED && DeletePending()) return kLockViolation;
  return windows::ErrorFromWindows(code, windows::Request::kOther);
}

HANDLE OpenAs(const Entry& entry, DWORD disposition) {
  return ::CreateFileW(entry.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsPlainFile(HANDLE handle, const Entry& entry) {
  BY_HANDLE_FILE_INFORMATION information;
  return windows::IsDiskFile(handle) && ::GetFileInformationByHandle(handle, &information) != 0 &&
         (information.dwFileAttributes & kNotAPlainFile) == 0 &&
         !windows::ReachedElsewhere(handle, entry);
}

}  // namespace

ErrorNumber OpenLockFile(const char* name, bool may_create, FileHandle* handle, bool* created) {
  *created = false;
  const Entry entry = FindEntry(name);
  if (NamesDevice(entry.path) || (entry.Exists() && entry.Has(kNotAPlainFile)))
    return kAccessDenied;
  if (!entry.Exists() && (!may_create || entry.error != ERROR_FILE_NOT_FOUND))
    return EntryError(entry);
  HANDLE opened = INVALID_HANDLE_VALUE;
  if (!entry.Exists()) {
    // CREATE_NEW fails on any existing entry, a link included.
    opened = OpenAs(entry, CREATE_NEW);
    if (opened != INVALID_HANDLE_VALUE) {
      *created = true;
    } else if (const DWORD code = ::GetLastError();
               code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      return OpenFailure();
    }
  }
  if (opened == INVALID_HANDLE_VALUE) {
    opened = OpenAs(entry, OPEN_EXISTING);
    if (opened == INVALID_HANDLE_VALUE) {
      // Gone since it was found: its holder erased it, and the next attempt makes it.
      const ErrorNumber error = OpenFailure();
      return error == kFileNotFound && may_create ? kLockViolation : error;
    }
    if (!IsPlainFile(opened, entry)) return CloseAndGive(opened, kAccessDenied);
  }
  *handle = Portable(opened);
  return kSuccess;
}

KernelLock TryKernelLock(FileHandle handle) {
  OVERLAPPED beyond{};
  beyond.Offset = kLockOffset;
  if (::LockFileEx(Native(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &beyond) != 0)
    return KernelLock::kHeld;
  const DWORD code = ::GetLastError();
  // Anything else (ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION from a share) is no lock here.
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? KernelLock::kBusy
                                                                  : KernelLock::kNone;
}

ErrorNumber ReadLockFile(FileHandle handle, char* content, std::uint32_t capacity,
                         std::uint32_t* got, std::int64_t* modified) {
  *got = 0;
  if (!SeekTo(Native(handle), 0)) return LastError();
  while (*got < capacity) {
    DWORD read = 0;
    if (::ReadFile(Native(handle), content + *got, capacity - *got, &read, nullptr) == 0)
      return LastError();
    if (read == 0) break;
    *got += read;
  }
  FILETIME written;
  if (::GetFileTime(Native(handle), nullptr, nullptr, &written) == 0) return LastError();
  constexpr std::uint64_t kTicksPerSecond = 10000000;
  *modified = static_cast<std::int64_t>(
      ((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime) /
      kTicksPerSecond);
  return kSuccess;
}

ErrorNumber WriteLockFile(FileHandle handle, const char* content, std::uint32_t count) {
  if (!SeekTo(Native(handle), 0)) return LastError();
  for (std::uint32_t done = 0; done < count;) {
    DWORD stored = 0;
    if (::WriteFile(Native(handle), content + done, count - done, &stored, nullptr) == 0)
      return LastError(windows::Request::kWrite);
    if (stored == 0) return kDiskFull;
    done += stored;
  }
  if (::SetEndOfFile(Native(handle)) == 0) return LastError();
  return kSuccess;
}

bool LockFileErased(FileHandle handle) {
  FILE_STANDARD_INFO information;
  if (::GetFileInformationByHandleEx(Native(handle), FileStandardInfo, &information,
                                     sizeof information) == 0)
    return true;
  return information.DeletePending != 0 || information.NumberOfLinks == 0;
}

ErrorNumber EraseLockFile(const char* name) {
  const Entry entry = FindEntry(name);
  if (NamesDevice(entry.path)) return kAccessDenied;
  if (!entry.Exists()) return EntryError(entry);
  // Read-only or not, a lock is no record; but what a link reaches is not ours to erase, and
  // Wine's DeleteFileW erases the target of a Unix link.
  if (entry.Has(kNotAPlainFile) || windows::EntryReachesElsewhere(entry)) return kAccessDenied;
  if (entry.Has(FILE_ATTRIBUTE_READONLY) &&
      ::SetFileAttributesW(entry.path.c_str(),
                           entry.attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0)
    return LastError();
  if (::DeleteFileW(entry.path.c_str()) == 0) return LastError();
  return kSuccess;
}

void CloseLockFile(FileHandle handle) { ::CloseHandle(Native(handle)); }

// The lock lasts until the close, and FILE_SHARE_DELETE lets the erase go while it is open:
// erased first, no other run can take the lock in between.
void CloseAndEraseLockFile(FileHandle handle, const char* name) {
  static_cast<void>(EraseLockFile(name));
  CloseLockFile(handle);
}

std::uint32_t RunIdentity() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

}  // namespace dropswap::platform::native
