// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
// Before files.h: windows.h names its wide calls through macros that would rename the layer's.
#undef CreateFile
#undef ReplaceFile

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/console_translation.h"
#include "platform/fault_seam_hooks.h"
#include "platform/files.h"
#include "platform/windows/console.h"
#include "platform/windows/errors.h"
#include "platform/windows/text.h"

namespace dropswap::platform {

namespace {

using windows::ErrorFromWindows;
using windows::Request;
using windows::WideFromUtf8;

constexpr std::int32_t kLargestSize = 2147483647;
constexpr std::uint8_t kEndOfFileMark = 0x1A;
constexpr LONGLONG kEndOfFileWindow = 128;
constexpr DWORD kLockWaitMilliseconds = 10000;
constexpr DWORD kLockRetryMilliseconds = 20;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a replacing file takes over from the one it replaces; read-only is the layer's own rule.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The longest any call waits for another process; tests may shorten it through the seam.
DWORD WaitLimitMilliseconds() {
  const std::uint32_t shortened = fault::ShortenedWaitMilliseconds();
  return shortened != 0 ? shortened : kLockWaitMilliseconds;
}

HANDLE Native(FileHandle handle) { return reinterpret_cast<HANDLE>(handle); }
FileHandle Portable(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

ErrorNumber LastError(Request request = Request::kOther) {
  return ErrorFromWindows(::GetLastError(), request);
}

// What finding a name learned, so that no operation asks twice.
struct Entry {
  std::wstring path;  // the directories as given, the last component as the folder spells it
  DWORD error = 0;    // why nothing was found
  DWORD attributes = 0;
  [[nodiscard]] bool Exists() const { return error == 0; }
  [[nodiscard]] bool Has(DWORD attribute) const { return (attributes & attribute) != 0; }
};

std::size_t LastComponentStart(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// NUL, CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9 name a device in every folder, with any
// extension; so does anything under \\.\ (named pipes, mailslots, volumes).
bool NamesDevice(const std::wstring& path) {
  if (path.rfind(L"\\\\.\\", 0) == 0 || path.rfind(L"//./", 0) == 0) return true;
  std::wstring base = path.substr(LastComponentStart(path));
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.pop_back();
  for (wchar_t& c : base) c = UpperAscii(c);
  if (base == L"NUL" || base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"CONIN$" ||
      base == L"CONOUT$")
    return true;
  return base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// Windows finds names regardless of case itself; FindFirstFileW tells the spelling it found.
Entry FindEntry(const char* name) {
  Entry entry{WideFromUtf8(name)};
  if (entry.path.find_first_of(L"*?") != std::wstring::npos) {
    entry.error = ERROR_INVALID_NAME;
    return entry;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(entry.path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    entry.error = ::GetLastError();
    if (entry.error == ERROR_NO_MORE_FILES) entry.error = ERROR_FILE_NOT_FOUND;
    return entry;
  }
  ::FindClose(search);
  entry.attributes = found.dwFileAttributes;
  const std::size_t start = LastComponentStart(entry.path);
  // "." and ".." are found under their own names; a drive root has none.
  if (found.cFileName[0] != L'\0' && std::wcscmp(found.cFileName, L".") != 0 &&
      std::wcscmp(found.cFileName, L"..") != 0 && start < entry.path.size())
    entry.path = entry.path.substr(0, start) + found.cFileName;
  return entry;
}

ErrorNumber EntryError(const Entry& entry) {
  return ErrorFromWindows(entry.error, Request::kOther);
}

ErrorNumber CloseAndGive(HANDLE handle, ErrorNumber error) {
  ::CloseHandle(handle);
  return error;
}

enum class Kinds : std::uint8_t { kDisk, kDiskOrCharacterDevice };
enum class Access : std::uint8_t { kRead, kWrite };

// Decided before any open, so that nothing is opened through a link or on a device by mistake.
ErrorNumber CheckAdmissible(const Entry& entry, Kinds kinds, Access access) {
  if (NamesDevice(entry.path))
    return kinds == Kinds::kDiskOrCharacterDevice ? kSuccess : kAccessDenied;
  if (!entry.Exists()) return EntryError(entry);
  if (entry.Has(FILE_ATTRIBUTE_DIRECTORY)) return kAccessDenied;
  if (kinds == Kinds::kDisk && entry.Has(FILE_ATTRIBUTE_REPARSE_POINT)) return kAccessDenied;
  // Checked here: Wine run as root does not enforce the attribute.
  if (access == Access::kWrite && entry.Has(FILE_ATTRIBUTE_READONLY)) return kAccessDenied;
  return kSuccess;
}

bool KindAllowed(HANDLE handle, Kinds kinds) {
  const DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_DISK ||
         (kinds == Kinds::kDiskOrCharacterDevice && type == FILE_TYPE_CHAR);
}

ErrorNumber OpenAdmissible(const Entry& entry, DWORD access_rights, DWORD disposition, Kinds kinds,
                           Access access, HANDLE* handle) {
  if (const ErrorNumber error = CheckAdmissible(entry, kinds, access); error.Failed()) return error;
  const DWORD flags = kinds == Kinds::kDisk ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  const HANDLE opened = ::CreateFileW(entry.path.c_str(), access_rights, kShareAll, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return LastError();
  if (!KindAllowed(opened, kinds)) return CloseAndGive(opened, kAccessDenied);
  *handle = opened;
  return kSuccess;
}

// A device is opened for writing only: CON is the console's output only so.
DWORD TextFileRights(const Entry& entry) {
  return NamesDevice(entry.path) ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE;
}

bool IsDiskFile(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

// The whole file, as far as any file can reach.
bool TryLock(HANDLE handle) {
  OVERLAPPED whole{};
  return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole) != 0;
}

// A file system without locks still gets its log line; only a lock held too long fails.
ErrorNumber LockWithinTheBound(HANDLE handle) {
  const ULONGLONG deadline = ::GetTickCount64() + WaitLimitMilliseconds();
  while (!TryLock(handle)) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return kSuccess;
    if (::GetTickCount64() >= deadline) return kAccessDenied;
    ::Sleep(kLockRetryMilliseconds);
  }
  return kSuccess;
}

bool SizeOf(HANDLE handle, LONGLONG* size) {
  LARGE_INTEGER value;
  if (::GetFileSizeEx(handle, &value) == 0) return false;
  *size = value.QuadPart;
  return true;
}

bool SeekTo(HANDLE handle, LONGLONG position) {
  LARGE_INTEGER to;
  to.QuadPart = position;
  return ::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

// The file's identity: volume serial number and file index, the same by any path to it.
struct Identity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

bool IdentityOf(const std::wstring& path, bool follow, Identity* identity) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(handle, &information) != 0;
  ::CloseHandle(handle);
  if (!known) return false;
  *identity = Identity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                       information.nFileIndexLow};
  return true;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(written < length ? written : 0);
  return full;
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The model's DACL, as a security descriptor to create the new file with; null when unknown.
struct ModelSecurity {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  ModelSecurity() = default;
  ModelSecurity(const ModelSecurity&) = delete;
  ModelSecurity& operator=(const ModelSecurity&) = delete;
  ~ModelSecurity() {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
  SECURITY_ATTRIBUTES* Take(const std::wstring& model) {
    PACL dacl = nullptr;
    if (::GetNamedSecurityInfoW(model.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
      descriptor = nullptr;
      return nullptr;
    }
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor;
    attributes.bInheritHandle = FALSE;
    return &attributes;
  }
};

void WriteEverything(HANDLE handle, const char* bytes, std::uint32_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (::WriteFile(handle, bytes, count, &written, nullptr) == 0 || written == 0) return;
    bytes += written;
    count -= written;
  }
}

// A missing or closed standard handle is no failure: writes to it are simply not made.
HANDLE StandardHandle(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

// A rename and a link give an existing file a name that must be free, as DOS's rename wants.
ErrorNumber RefusedAsNewName(const Entry& source, const Entry& target) {
  if (NamesDevice(source.path) || NamesDevice(target.path)) return kAccessDenied;
  if (!source.Exists()) return EntryError(source);
  if (target.Exists()) return kAccessDenied;
  return kSuccess;
}

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("OpenExistingFile", name);
      injected.Failed())
    return injected;
  HANDLE opened;
  const ErrorNumber error = OpenAdmissible(FindEntry(name), GENERIC_READ | GENERIC_WRITE,
                                           OPEN_EXISTING, Kinds::kDisk, Access::kWrite, &opened);
  if (error.Failed()) return error;
  *handle = Portable(opened);
  return kSuccess;
}

ErrorNumber CreateFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateFile", name); injected.Failed())
    return injected;
  // Another process may create or remove the name between the steps; a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    const Entry entry = FindEntry(name);
    if (!entry.Exists() && entry.error == ERROR_FILE_NOT_FOUND && !NamesDevice(entry.path)) {
      const HANDLE created =
          ::CreateFileW(entry.path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (created != INVALID_HANDLE_VALUE) {
        *handle = Portable(created);
        return kSuccess;
      }
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return LastError();
    }
    HANDLE opened;
    const ErrorNumber error = OpenAdmissible(entry, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                             Kinds::kDisk, Access::kWrite, &opened);
    if (error == kFileNotFound) continue;
    if (error.Failed()) return error;
    if (::SetEndOfFile(opened) == 0) return CloseAndGive(opened, LastError());
    *handle = Portable(opened);
    return kSuccess;
  }
  return kAccessDenied;
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateNewFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  if (entry.Exists() || NamesDevice(entry.path)) return kAccessDenied;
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

ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("ReadFile", nullptr); injected.Failed())
    return injected;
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
  if (const ErrorNumber injected = fault::StartOperation("WriteFile", nullptr); injected.Failed())
    return injected;
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    DWORD stored = 0;
    if (::WriteFile(Native(handle), bytes, count, &stored, nullptr) == 0)
      return LastError(Request::kWrite);
    if (stored == 0) return kDiskFull;
    bytes += stored;
    count -= stored;
  }
  return kSuccess;
}

ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size) {
  if (const ErrorNumber injected = fault::StartOperation("MeasureFile", nullptr); injected.Failed())
    return injected;
  LONGLONG bytes;
  if (!SizeOf(Native(handle), &bytes)) return LastError();
  *size = bytes > kLargestSize ? kLargestSize : static_cast<std::int32_t>(bytes);
  return kSuccess;
}

ErrorNumber CloseFile(FileHandle handle) {
  if (const ErrorNumber injected = fault::StartOperation("CloseFile", nullptr); injected.Failed())
    return injected;
  if (::CloseHandle(Native(handle)) == 0) return LastError();
  return kSuccess;
}

ErrorNumber EraseFile(const char* name) {
  if (const ErrorNumber injected = fault::StartOperation("EraseFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  if (NamesDevice(entry.path)) return kAccessDenied;
  if (!entry.Exists()) return EntryError(entry);
  if (entry.Has(FILE_ATTRIBUTE_DIRECTORY) || entry.Has(FILE_ATTRIBUTE_READONLY))
    return kAccessDenied;
  // A symbolic link itself is deleted, never what it points to.
  if (::DeleteFileW(entry.path.c_str()) == 0) return LastError();
  return kSuccess;
}

ErrorNumber RenameFile(const char* from, const char* to) {
  if (const ErrorNumber injected = fault::StartOperation("RenameFile", from); injected.Failed())
    return injected;
  const Entry source = FindEntry(from);
  const Entry target = FindEntry(to);
  if (const ErrorNumber refused = RefusedAsNewName(source, target); refused.Failed())
    return refused;
  // Without MOVEFILE_REPLACE_EXISTING an existing name is refused and nothing changes.
  if (::MoveFileExW(source.path.c_str(), target.path.c_str(), 0) == 0) return LastError();
  return kSuccess;
}

ErrorNumber ReplaceFile(const char* temporary, const char* target) {
  if (const ErrorNumber injected = fault::StartOperation("ReplaceFile", temporary);
      injected.Failed())
    return injected;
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
    return LastError();
  return kSuccess;
}

ErrorNumber LinkFile(const char* existing, const char* new_name) {
  if (const ErrorNumber injected = fault::StartOperation("LinkFile", existing); injected.Failed())
    return injected;
  const Entry source = FindEntry(existing);
  const Entry target = FindEntry(new_name);
  if (const ErrorNumber refused = RefusedAsNewName(source, target); refused.Failed())
    return refused;
  if (source.Has(FILE_ATTRIBUTE_DIRECTORY) || source.Has(FILE_ATTRIBUTE_REPARSE_POINT))
    return kAccessDenied;
  if (fault::HardLinksRefused()) return kInvalidFunction;
  if (::CreateHardLinkW(target.path.c_str(), source.path.c_str(), nullptr) == 0) {
    const DWORD code = ::GetLastError();
    // FAT and some network file systems have no hard links.
    if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return kInvalidFunction;
    return ErrorFromWindows(code, Request::kOther);
  }
  return kSuccess;
}

void ExpectNames(std::span<const char* const> /*names*/) {
  // Windows finds a name regardless of case itself, without a scan of the folder.
}

ErrorNumber LockCurrentDirectory() {
  if (const ErrorNumber injected = fault::StartOperation("LockCurrentDirectory", ".");
      injected.Failed())
    return injected;
  Identity folder;
  // A folder whose identity cannot be learned is run unlocked, as a log without locks is.
  if (!IdentityOf(L".", true, &folder)) return kSuccess;
  wchar_t name[64];
  std::swprintf(name, sizeof name / sizeof name[0], L"dropswap-folder-%08lX-%08lX%08lX",
                static_cast<unsigned long>(folder.volume),
                static_cast<unsigned long>(folder.index_high),
                static_cast<unsigned long>(folder.index_low));
  // Nodes may run under different accounts: any of them may open the mutex another created.
  SECURITY_DESCRIPTOR open_to_all;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (::InitializeSecurityDescriptor(&open_to_all, SECURITY_DESCRIPTOR_REVISION) != 0 &&
      ::SetSecurityDescriptorDacl(&open_to_all, TRUE, nullptr, FALSE) != 0)
    attributes.lpSecurityDescriptor = &open_to_all;
  // Global\ reaches every session; without the right to create it, the session's own.
  HANDLE mutex = ::CreateMutexW(&attributes, FALSE, (std::wstring(L"Global\\") + name).c_str());
  if (mutex == nullptr)
    mutex = ::CreateMutexW(&attributes, FALSE, (std::wstring(L"Local\\") + name).c_str());
  if (mutex == nullptr) return kSuccess;
  // Held until the process ends; a holder that ended without releasing it leaves it abandoned.
  switch (::WaitForSingleObject(mutex, WaitLimitMilliseconds())) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return kSuccess;
    case WAIT_TIMEOUT:
      ::CloseHandle(mutex);
      return kAccessDenied;
    default:
      ::CloseHandle(mutex);
      return kSuccess;
  }
}

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
  if (const ErrorNumber injected = fault::StartOperation("CheckNoNameReachesAnother", nullptr);
      injected.Failed())
    return injected;
  std::vector<Entry> entries;
  for (const char* name : names) entries.push_back(FindEntry(name));
  for (const Entry& link : entries) {
    if (!link.Exists() || !link.Has(FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    Identity reached;
    if (!IdentityOf(link.path, true, &reached)) continue;
    for (const Entry& other : entries) {
      if (&other == &link || !other.Exists()) continue;
      Identity own;
      if (IdentityOf(other.path, false, &own) && own == reached) return kAccessDenied;
    }
  }
  return kSuccess;
}

ErrorNumber CheckNotAmong(const char* name, std::span<const char* const> names) {
  if (const ErrorNumber injected = fault::StartOperation("CheckNotAmong", name); injected.Failed())
    return injected;
  const std::wstring full = FullPath(WideFromUtf8(name));
  Identity identity;
  const bool known = IdentityOf(full, true, &identity);
  for (const char* other : names) {
    const std::wstring other_full = FullPath(WideFromUtf8(other));
    if (SameNameIgnoringCase(full, other_full)) return kAccessDenied;
    Identity other_identity;
    if (known && IdentityOf(other_full, true, &other_identity) && other_identity == identity)
      return kAccessDenied;
  }
  return kSuccess;
}

ErrorNumber OpenTextFileForReading(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("OpenTextFileForReading", name);
      injected.Failed())
    return injected;
  HANDLE opened;
  const ErrorNumber error = OpenAdmissible(FindEntry(name), GENERIC_READ, OPEN_EXISTING,
                                           Kinds::kDiskOrCharacterDevice, Access::kRead, &opened);
  if (error.Failed()) return error;
  *handle = Portable(opened);
  return kSuccess;
}

ErrorNumber CreateTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateTextFile", name); injected.Failed())
    return injected;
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
  if (!KindAllowed(opened, Kinds::kDiskOrCharacterDevice))
    return CloseAndGive(opened, kAccessDenied);
  if (IsDiskFile(opened)) {
    if (const ErrorNumber error = LockWithinTheBound(opened); error.Failed())
      return CloseAndGive(opened, error);
  }
  *handle = Portable(opened);
  return kSuccess;
}

ErrorNumber AppendTextFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("AppendTextFile", name); injected.Failed())
    return injected;
  const Entry entry = FindEntry(name);
  HANDLE opened;
  const ErrorNumber error = OpenAdmissible(entry, TextFileRights(entry), OPEN_EXISTING,
                                           Kinds::kDiskOrCharacterDevice, Access::kWrite, &opened);
  if (error.Failed()) return error;
  if (IsDiskFile(opened)) {
    if (const ErrorNumber locked = LockWithinTheBound(opened); locked.Failed())
      return CloseAndGive(opened, locked);
    // The size is read under the lock: a writer we waited for may have made the file longer.
    LONGLONG size;
    if (!SizeOf(opened, &size)) return CloseAndGive(opened, LastError());
    const LONGLONG window = size < kEndOfFileWindow ? size : kEndOfFileWindow;
    const LONGLONG start = size - window;
    std::uint8_t tail[kEndOfFileWindow];
    DWORD got = 0;
    if (!SeekTo(opened, start) ||
        ::ReadFile(opened, tail, static_cast<DWORD>(window), &got, nullptr) == 0)
      return CloseAndGive(opened, LastError());
    for (DWORD at = 0; at < got; ++at) {
      if (tail[at] != kEndOfFileMark) continue;
      if (!SeekTo(opened, start + at) || ::SetEndOfFile(opened) == 0)
        return CloseAndGive(opened, LastError());
      break;
    }
  }
  *handle = Portable(opened);
  return kSuccess;
}

ErrorNumber WriteTextFile(FileHandle handle, const char* text, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("WriteTextFile", nullptr);
      injected.Failed())
    return injected;
  const HANDLE file = Native(handle);
  if (!IsDiskFile(file)) {
    DWORD stored = 0;
    if (::WriteFile(file, text, count, &stored, nullptr) == 0) return LastError(Request::kWrite);
    return stored < count ? kDiskFull : kSuccess;
  }
  LONGLONG end;
  if (!SizeOf(file, &end) || !SeekTo(file, end)) return LastError();
  DWORD stored = 0;
  const bool written = ::WriteFile(file, text, count, &stored, nullptr) != 0;
  if (written && stored == count) return kSuccess;
  const ErrorNumber error = written ? kDiskFull : LastError(Request::kWrite);
  // An event is in the log whole or not at all.
  if (SeekTo(file, end)) ::SetEndOfFile(file);
  return error;
}

bool StandardErrorIsAnsiTerminal() { return IsConsole(StandardHandle(STD_ERROR_HANDLE)); }

void WriteStandardError(const char* bytes, std::uint32_t count) {
  const HANDLE handle = StandardHandle(STD_ERROR_HANDLE);
  if (handle == nullptr) return;
  if (IsConsole(handle)) {
    windows::WriteToConsole(handle, bytes, count);
    return;
  }
  const std::string text = WithCarriageReturns(std::string_view(bytes, count));
  WriteEverything(handle, text.data(), static_cast<std::uint32_t>(text.size()));
}

void WriteStandardOutput(const char* bytes, std::uint32_t count) {
  const HANDLE handle = StandardHandle(STD_OUTPUT_HANDLE);
  if (handle != nullptr) WriteEverything(handle, bytes, count);
}

LocalClock ReadClock() {
  if (LocalClock pinned; fault::PinnedClock(&pinned)) return pinned;
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return LocalClock{
      TimeOfDay{static_cast<std::uint8_t>(now.wHour), static_cast<std::uint8_t>(now.wMinute),
                static_cast<std::uint8_t>(now.wSecond),
                static_cast<std::uint8_t>(now.wMilliseconds / 10)},
      CalendarDate{now.wYear, static_cast<std::uint8_t>(now.wMonth),
                   static_cast<std::uint8_t>(now.wDay), static_cast<std::uint8_t>(now.wDayOfWeek)}};
}

void PrepareProcess() {
  // No "insert a disk" box: a drive that is not ready is an error number, as in DOS.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A closed standard handle is forgotten, so that no file opened later is taken for it.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    // GetFileType knows the console handles of every Windows version, old pseudo-handles too.
    ::SetLastError(NO_ERROR);
    if (::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
      ::SetStdHandle(which, nullptr);
  }
  windows::PrepareConsole(StandardHandle(STD_ERROR_HANDLE));
}

void EndProcess(std::uint8_t status) {
  windows::RestoreConsoleMode();
  fault::WriteCountReport();
  ::ExitProcess(status);
}

}  // namespace dropswap::platform
