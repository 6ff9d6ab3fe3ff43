// SPDX-License-Identifier: MIT
#include "platform/windows/names.h"

#include <cwchar>
#include <string>

namespace dropswap::platform::windows {

namespace {

std::size_t LastComponentStart(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? 0 : separator + 1;
}

wchar_t UpperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

}  // namespace

void WriteEverything(HANDLE handle, const char* bytes, std::size_t count) {
  while (handle != nullptr && count > 0) {
    DWORD written = 0;
    if (::WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) == 0 ||
        written == 0)
      return;
    bytes += written;
    count -= written;
  }
}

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

Entry FindEntry(const char* name) {
  Entry entry{WideFromUtf8(name)};
  // The long-path prefix \\?\ is no wildcard.
  const std::size_t named_from = entry.path.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
  if (entry.path.find_first_of(L"*?", named_from) != std::wstring::npos) {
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
  // A record file is the program's own, never another file reached through a link.
  if (kinds == Kinds::kDisk && ReachedElsewhere(opened, entry))
    return CloseAndGive(opened, kAccessDenied);
  *handle = opened;
  return kSuccess;
}

bool IsDiskFile(HANDLE handle) { return ::GetFileType(handle) == FILE_TYPE_DISK; }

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

namespace {

// \\?\C:\x and \\?\UNC\server\x as C:\x and \\server\x.
std::wstring WithoutLongPrefix(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The path the handle reached, as the system normalizes it; empty when it cannot say.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int round = 0; round < 2; ++round) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return WithoutLongPrefix(path);
    }
    path.resize(length);
  }
  return {};
}

}  // namespace

std::wstring PlainFullPath(const std::wstring& path) {
  std::wstring full = FullPath(WithoutLongPrefix(path));
  // As Windows itself drops them, where GetFullPathNameW did not.
  while (!full.empty() && (full.back() == L'.' || full.back() == L' ')) full.pop_back();
  return full;
}

bool ReachedElsewhere(HANDLE handle, const Entry& entry) {
  const std::wstring reached = FinalPath(handle);
  if (reached.empty()) return false;
  // The folder goes through the same normalization (a mapped drive, SUBST, a junction on the
  // way), so that only the last step is compared.
  const std::wstring full = PlainFullPath(entry.path);
  const std::size_t start = LastComponentStart(full);
  const HANDLE folder =
      ::CreateFileW(full.substr(0, start).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  std::wstring expected = FinalPath(folder);
  ::CloseHandle(folder);
  if (expected.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += full.substr(start);
  return !SameNameIgnoringCase(reached, expected);
}

std::wstring ReachedPath(const std::wstring& path, DWORD* names) {
  *names = 0;
  const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileInformationByHandle(handle, &information) != 0) *names = information.nNumberOfLinks;
  std::wstring reached = FinalPath(handle);
  ::CloseHandle(handle);
  return reached;
}

bool EntryReachesElsewhere(const Entry& entry) {
  const HANDLE handle =
      ::CreateFileW(entry.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool elsewhere = ReachedElsewhere(handle, entry);
  ::CloseHandle(handle);
  return elsewhere;
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace dropswap::platform::windows
