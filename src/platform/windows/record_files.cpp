// SPDX-License-Identifier: MIT
// Record files on Windows: found by their DOS names, never replacing by a rename, a new file
// taking over its model's attributes and DACL.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/fault_points.h"
#include "platform/primitives.h"
#include "platform/record_files.h"
#include "platform/windows/errors.h"
#include "platform/windows/names.h"

namespace dropswap::platform::native {

namespace {

using windows::Access;
using windows::CheckAdmissible;
using windows::CloseAndGive;
using windows::Entry;
using windows::EntryError;
using windows::ErrorFromWindows;
using windows::FindEntry;
using windows::Kinds;
using windows::kKeptAttributes;
using windows::kShareAll;
using windows::LastError;
using windows::NamesDevice;
using windows::Native;
using windows::OpenAdmissible;
using windows::Portable;
using windows::Request;
using windows::SizeOf;

// Largest value of std::int32_t: MeasureFile reports any longer file as this size, so its cast
// cannot wrap to a negative number.
constexpr std::int32_t kLargestSize = 2147483647;

// The model's DACL, as a security descriptor to create the new file with; null when unknown.
struct ModelSecurity {
  // Owned here once Take succeeds. The attributes point at it, so the object must outlive the
  // CreateFileW call that is given them.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  ModelSecurity() = default;
  // A copy would hold the same descriptor, and the two destructors would free it twice.
  ModelSecurity(const ModelSecurity&) = delete;
  ModelSecurity& operator=(const ModelSecurity&) = delete;
  ~ModelSecurity() {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
  // Meant for one call per object, since a second would overwrite the descriptor without freeing
  // the first. The result points into this object. Null means the model's DACL could not be read,
  // and the new file then gets the default security.
  SECURITY_ATTRIBUTES* Take(const std::wstring& model) {
    // Points into the descriptor, so freeing the descriptor is enough.
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(model.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
      // The destructor frees whatever is not null, so a failed call must not leave a value behind.
      descriptor = nullptr;
      return nullptr;
    }
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    return &attributes;
  }
};

// A rename and a link give an existing file a name that must be free, as DOS's rename wants.
ErrorNumber RefusedAsNewName(const Entry& source, const Entry& target) {
  // The order picks the error number: a device name is refused whether or not anything exists
  // under it, and a missing source is reported before a taken target.
  if (NamesDevice(source.path) || NamesDevice(target.path)) return kAccessDenied;
  if (!source.Exists()) return EntryError(source);
  if (target.Exists()) return kAccessDenied;
  return kSuccess;
}

// Whether the volume of `path` says it has hard links; Wine says so of none, ext4 included.
bool VolumeReportsHardLinks(const std::wstring& path) {
  DWORD flags = 0;
  // Asking about the volume needs no right to the file's data, and without
  // FILE_FLAG_BACKUP_SEMANTICS a directory could not be opened.
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    const BOOL known =
        ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
    ::CloseHandle(handle);
    if (known != 0) return (flags & FILE_SUPPORTS_HARD_LINKS) != 0;
  }
  // Second way, when the file cannot be opened or its handle gives no answer: ask by the root of
  // the volume. If that fails too the answer is false, and NoHardLinks then takes access denied to
  // mean that links are not to be had.
  wchar_t root[MAX_PATH + 1];
  if (::GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1) == 0 ||
      ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) == 0)
    return false;
  return (flags & FILE_SUPPORTS_HARD_LINKS) != 0;
}

// FAT answers that it cannot; a share or a FUSE folder under Wine answers access denied.
bool NoHardLinks(DWORD code, const std::wstring& path) {
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return true;
  // On a volume that does report hard links, access denied stays a real refusal and LinkFile
  // passes it on.
  return code == ERROR_ACCESS_DENIED && !VolumeReportsHardLinks(path);
}

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  HANDLE opened;
  const ErrorNumber error = OpenAdmissible(FindEntry(name), GENERIC_READ | GENERIC_WRITE,
                                           OPEN_EXISTING, Kinds::kDisk, Access::kWrite, &opened);
  if (error.Failed()) return error;
  *handle = Portable(opened);
  return kSuccess;
}
// Creates the file only under a free name. The model is optional: a missing model, or one that is
// a directory, leaves normal attributes and default security, and is no error.
ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  const Entry entry = FindEntry(name);
  if (entry.Exists() || NamesDevice(entry.path)) return kAccessDenied;
  // Only "file not found" shows that the name is free; any other error from the search, such as a
  // missing folder, goes back to the caller.
  if (entry.error != ERROR_FILE_NOT_FOUND) return EntryError(entry);
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  ModelSecurity security;
  SECURITY_ATTRIBUTES* taken = nullptr;
  if (model_name != nullptr) {
    const Entry model = FindEntry(model_name);
    if (model.Exists() && !model.Has(FILE_ATTRIBUTE_DIRECTORY)) {
      if ((model.attributes & kKeptAttributes) != 0)
        attributes = model.attributes & kKeptAttributes;
      taken = security.Take(model.path);
    }
  }
  // CREATE_NEW fails on any existing entry, a link included, so nothing is reached through one.
  const HANDLE created = ::CreateFileW(entry.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                       taken, CREATE_NEW, attributes, nullptr);
  if (created == INVALID_HANDLE_VALUE) return LastError();
  *handle = Portable(created);
  return kSuccess;
}

// Reads exactly count bytes or fails. With 100 asked for and 60 left, the first pass takes 60, the
// second gets 0 and the result is kReadPastEnd, with those 60 bytes already in the buffer. A count
// of 0 succeeds without a call.
ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count) {
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    DWORD got = 0;
    if (::ReadFile(Native(handle), bytes, count, &got, nullptr) == 0) return LastError();
    if (got == 0) return kReadPastEnd;
    bytes += got;
    count -= got;
  }
  return kSuccess;
}

ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    DWORD stored = 0;
    if (::WriteFile(Native(handle), bytes, count, &stored, nullptr) == 0)
      return LastError(Request::kWrite);
    // A write that succeeds but stores nothing counts as a full disk; without this check the loop
    // would never end.
    if (stored == 0) return kDiskFull;
    bytes += stored;
    count -= stored;
  }
  return kSuccess;
}

// A file of 3221225472 bytes is reported as 2147483647.
ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size) {
  LONGLONG bytes;
  if (!SizeOf(Native(handle), &bytes)) return LastError();
  *size = bytes > kLargestSize ? kLargestSize : static_cast<std::int32_t>(bytes);
  return kSuccess;
}

ErrorNumber CloseFile(FileHandle handle) {
  if (::CloseHandle(Native(handle)) == 0) return LastError();
  return kSuccess;
}

namespace {

// Access denied on a name whose attributes allow the change is another program's open without
// delete sharing, as often as a refusal of the ACL: a look with the right to delete tells which,
// and a held file is waited for within the bound like a sharing violation.
ErrorNumber HeldOrDenied(const std::wstring& path) {
  const DWORD code = ::GetLastError();
  if (code != ERROR_ACCESS_DENIED) return ErrorFromWindows(code, Request::kOther);
  const HANDLE look =
      ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    ::CloseHandle(look);
    return kAccessDenied;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION ? kSharingViolation : kAccessDenied;
}

}  // namespace

ErrorNumber EraseFile(const char* name) {
  const Entry entry = FindEntry(name);
  if (NamesDevice(entry.path)) return kAccessDenied;
  if (!entry.Exists()) return EntryError(entry);
  if (entry.Has(FILE_ATTRIBUTE_DIRECTORY) || entry.Has(FILE_ATTRIBUTE_READONLY))
    return kAccessDenied;
  // Wine's DeleteFileW removes what a Unix link leads to: such a name is no leftover of ours.
  if (windows::EntryReachesElsewhere(entry)) return kAccessDenied;
  // A symbolic link itself is deleted, never what it points to.
  if (::DeleteFileW(entry.path.c_str()) == 0) return HeldOrDenied(entry.path);
  return kSuccess;
}

ErrorNumber RenameFile(const char* from, const char* to) {
  const Entry source = FindEntry(from);
  const Entry target = FindEntry(to);
  if (const ErrorNumber refused = RefusedAsNewName(source, target); refused.Failed())
    return refused;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is refused and nothing changes.
  if (::MoveFileExW(source.path.c_str(), target.path.c_str(), 0) == 0) return LastError();
  return kSuccess;
}

ErrorNumber ReplaceExistingFile(const char* temporary, const char* target) {
  const Entry source = FindEntry(temporary);
  const Entry replaced = FindEntry(target);
  if (NamesDevice(source.path) || NamesDevice(replaced.path)) return kAccessDenied;
  if (!source.Exists()) return EntryError(source);
  if (!replaced.Exists()) return EntryError(replaced);
  if (replaced.Has(FILE_ATTRIBUTE_DIRECTORY) || replaced.Has(FILE_ATTRIBUTE_READONLY) ||
      replaced.Has(FILE_ATTRIBUTE_REPARSE_POINT))
    return kAccessDenied;
  // ReplaceFileW is not one step; a replacing move is, once the attributes are the old file's.
  const DWORD kept = replaced.attributes & kKeptAttributes;
  if (::SetFileAttributesW(source.path.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL) == 0)
    return LastError();
  if (::MoveFileExW(source.path.c_str(), replaced.path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
    return HeldOrDenied(replaced.path);
  return kSuccess;
}

ErrorNumber LinkFile(const char* existing, const char* new_name) {
  const Entry source = FindEntry(existing);
  const Entry target = FindEntry(new_name);
  if (const ErrorNumber refused = RefusedAsNewName(source, target); refused.Failed())
    return refused;
  if (source.Has(FILE_ATTRIBUTE_DIRECTORY) || source.Has(FILE_ATTRIBUTE_REPARSE_POINT))
    return kAccessDenied;
  if (fault::HardLinksRefused()) return kInvalidFunction;
  if (::CreateHardLinkW(target.path.c_str(), source.path.c_str(), nullptr) == 0) {
    const DWORD code = ::GetLastError();
    if (NoHardLinks(code, source.path)) return kInvalidFunction;
    return ErrorFromWindows(code, Request::kOther);
  }
  return kSuccess;
}

}  // namespace dropswap::platform::native

namespace dropswap::platform {

ErrorNumber IdentifyFile(const char* name, FileIdentity* identity) {
  const windows::Entry entry = windows::FindEntry(name);
  if (windows::NamesDevice(entry.path)) return kAccessDenied;
  if (!entry.Exists()) return windows::EntryError(entry);
  windows::Identity found;
  if (!windows::IdentityOf(entry.path, false, &found)) return windows::LastError();
  *identity = {found.volume,
               (static_cast<std::uint64_t>(found.index_high) << 32) | found.index_low};
  return kSuccess;
}

// Gives the last part of the name as the folder spells it, or the caller's own name where there is
// no such entry or it does not fit. The capacity must be at least 1, since the ending zero is
// always written.
void LearnSpelling(const char* name, char* spelling, std::uint32_t capacity) {
  const windows::Entry entry = windows::FindEntry(name);
  // In C:\drop\LOG.TXT the last separator is at 7, so the name starts at 8. The colon serves paths
  // such as C:LOG.TXT; with no separator the whole path is taken.
  const std::size_t slash = entry.path.find_last_of(L"\\/:");
  std::string chosen =
      windows::Utf8FromWide(entry.path.c_str() + (slash == std::wstring::npos ? 0 : slash + 1));
  // The ending zero needs a byte too: a capacity of 13 takes a spelling of 12 bytes, but not one
  // of 13.
  if (!entry.Exists() || chosen.size() >= capacity) chosen = name;
  // The caller's name may itself be too long, and is then cut to fit.
  const std::size_t length = std::min<std::size_t>(chosen.size(), capacity - 1);
  chosen.copy(spelling, length);
  spelling[length] = '\0';
}

}  // namespace dropswap::platform
