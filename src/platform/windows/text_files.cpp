// SPDX-License-Identifier: MIT
// The text files of the Windows layer: the event log, a disk file shared by every node or a
// device such as NUL or CON.
#include <windows.h>

#include <cstdint>

#include "platform/bounded_wait.h"
#include "platform/primitives.h"
#include "platform/text_files.h"
#include "platform/windows/errors.h"
#include "platform/windows/names.h"

namespace dropswap::platform::native {

namespace {

using windows::Access;
using windows::CheckAdmissible;
using windows::CloseAndGive;
using windows::Entry;
using windows::EntryError;
using windows::FindEntry;
using windows::Identity;
using windows::IdentityOf;
using windows::IsDiskFile;
using windows::KindAllowed;
using windows::Kinds;
using windows::kShareAll;
using windows::LastError;
using windows::NamesDevice;
using windows::Native;
using windows::OpenAdmissible;
using windows::Portable;
using windows::Request;
using windows::SeekTo;
using windows::SizeOf;

// A device is opened for writing only: CON is the console's output only so.
DWORD TextFileRights(const Entry& entry) {
  return NamesDevice(entry.path) ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
}

TextKind KindOf(HANDLE handle) {
  return IsDiskFile(handle) ? TextKind::kDiskFile : TextKind::kDevice;
}

}  // namespace

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
  HANDLE opened;
  const ErrorNumber error = OpenAdmissible(FindEntry(name), GENERIC_READ, OPEN_EXISTING,
                                           Kinds::kDiskOrCharacterDevice, Access::kRead, &opened);
  if (error.Failed()) return error;
  *handle = Portable(opened);
  return kSuccess;
}

ErrorNumber CreateTextFile(const char* name, FileHandle* handle, TextKind* kind, bool* created) {
  const Entry entry = FindEntry(name);
  if (entry.Exists() || NamesDevice(entry.path)) {
    if (const ErrorNumber error =
            CheckAdmissible(entry, Kinds::kDiskOrCharacterDevice, Access::kWrite);
        error.Failed())
      return error;
  } else if (entry.error != ERROR_FILE_NOT_FOUND) {
    return EntryError(entry);
  }
  // OPEN_ALWAYS never empties a file that appeared meanwhile.
  const HANDLE opened = ::CreateFileW(entry.path.c_str(), TextFileRights(entry), kShareAll, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  const bool made = ::GetLastError() != ERROR_ALREADY_EXISTS;
  if (!KindAllowed(opened, Kinds::kDiskOrCharacterDevice))
    return CloseAndGive(opened, kAccessDenied);
  *handle = Portable(opened);
  *kind = KindOf(opened);
  *created = made && *kind == TextKind::kDiskFile;
  return kSuccess;
}

ErrorNumber OpenTextFile(const char* name, FileHandle* handle, TextKind* kind) {
  const Entry entry = FindEntry(name);
  HANDLE opened;
  const ErrorNumber error = OpenAdmissible(entry, TextFileRights(entry), OPEN_EXISTING,
                                           Kinds::kDiskOrCharacterDevice, Access::kWrite, &opened);
  if (error.Failed()) return error;
  *handle = Portable(opened);
  *kind = KindOf(opened);
  return kSuccess;
}

// The whole file, as far as any file can reach.
TryAnswer TryLockTextFile(FileHandle handle, bool* locked) {
  OVERLAPPED whole{};
  *locked = ::LockFileEx(Native(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &whole) != 0;
  if (*locked) return TryAnswer::Done();
  const DWORD code = ::GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? TryAnswer::Busy()
                                                                  : TryAnswer::Done();
}

ErrorNumber TextFileSize(FileHandle handle, TextOffset* size) {
  LONGLONG bytes;
  if (!SizeOf(Native(handle), &bytes)) return LastError();
  *size = bytes;
  return kSuccess;
}

ErrorNumber ReadTextAt(FileHandle handle, TextOffset offset, void* buffer, std::uint32_t count,
                       std::uint32_t* got) {
  DWORD read = 0;
  if (!SeekTo(Native(handle), offset) ||
      ::ReadFile(Native(handle), buffer, count, &read, nullptr) == 0)
    return LastError();
  *got = read;
  return kSuccess;
}

ErrorNumber CutTextFile(FileHandle handle, TextOffset length) {
  if (!SeekTo(Native(handle), length) || ::SetEndOfFile(Native(handle)) == 0) return LastError();
  return kSuccess;
}

ErrorNumber TextFilePosition(FileHandle handle, TextOffset* position) {
  LARGE_INTEGER at;
  if (::SetFilePointerEx(Native(handle), LARGE_INTEGER{}, &at, FILE_CURRENT) == 0)
    return LastError();
  *position = at.QuadPart;
  return kSuccess;
}

// An erased file that is still open elsewhere waits for its last handle, its deletion pending.
ErrorNumber TextFileErased(FileHandle handle, bool* erased) {
  FILE_STANDARD_INFO information;
  if (::GetFileInformationByHandleEx(Native(handle), FileStandardInfo, &information,
                                     sizeof information) == 0)
    return LastError();
  *erased = information.DeletePending != 0 || information.NumberOfLinks == 0;
  return kSuccess;
}

ErrorNumber EraseTextFile(FileHandle handle, const char* name) {
  const Entry entry = FindEntry(name);
  if (!entry.Exists()) return EntryError(entry);
  BY_HANDLE_FILE_INFORMATION open;
  if (::GetFileInformationByHandle(Native(handle), &open) == 0) return LastError();
  Identity named;
  // A link to the file, or another file under the name by now, stays.
  if (entry.Has(FILE_ATTRIBUTE_REPARSE_POINT) || !IdentityOf(entry.path, false, &named) ||
      !(named == Identity{open.dwVolumeSerialNumber, open.nFileIndexHigh, open.nFileIndexLow}))
    return kAccessDenied;
  // Opened with FILE_SHARE_DELETE, the file goes when this run's handle closes.
  return ::DeleteFileW(entry.path.c_str()) != 0 ? kSuccess : LastError();
}

// Every write goes to the end, where another node's event may have gone meanwhile.
TryAnswer AppendText(FileHandle handle, const char* text, std::uint32_t count,
                     std::uint32_t* stored) {
  const HANDLE file = Native(handle);
  if (IsDiskFile(file)) {
    LONGLONG end;
    if (!SizeOf(file, &end) || !SeekTo(file, end)) return TryAnswer::Gave(LastError());
  }
  DWORD written = 0;
  if (::WriteFile(file, text, count, &written, nullptr) == 0)
    return TryAnswer::Gave(LastError(Request::kWrite));
  *stored = written;
  return TryAnswer::Done();
}

// On a local volume a flush reports nothing more and costs milliseconds; a network volume may
// report a full disk or quota only when what it kept back is sent.
ErrorNumber CommitTextFile(FileHandle handle) {
  const HANDLE file = Native(handle);
  if (!IsDiskFile(file)) return kSuccess;
  wchar_t path[MAX_PATH + 16];
  const DWORD length = ::GetFinalPathNameByHandleW(file, path, MAX_PATH + 16, VOLUME_NAME_DOS);
  bool remote = length >= 8 && length < MAX_PATH + 16 && ::_wcsnicmp(path, L"\\\\?\\UNC\\", 8) == 0;
  if (!remote && length >= 7 && length < MAX_PATH + 16 && path[5] == L':') {
    const wchar_t root[] = {path[4], L':', L'\\', 0};
    remote = ::GetDriveTypeW(root) == DRIVE_REMOTE;
  }
  if (remote && ::FlushFileBuffers(file) == 0) return LastError(Request::kWrite);
  return kSuccess;
}

}  // namespace dropswap::platform::native
