// SPDX-License-Identifier: MIT
// The node folder on Windows: a named mutex per folder, and the checks that no name reaches
// another's file.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/bounded_wait.h"
#include "platform/node_folder.h"
#include "platform/windows/names.h"
#include "platform/windows/text.h"

namespace dropswap::platform::native {

namespace {

using windows::Entry;
using windows::FindEntry;
using windows::FullPath;
using windows::Identity;
using windows::IdentityOf;
using windows::PlainFullPath;
using windows::SameNameIgnoringCase;
using windows::WideFromUtf8;

// The folder's mutex while the attempts at it go on; then it stays open, held until the
// process ends. A holder that ended without releasing it leaves it abandoned.
HANDLE folder_mutex = nullptr;
bool folder_unlockable = false;

// The folder's own mutex, named by the folder's identity; null where it cannot be had.
HANDLE OpenFolderMutex() {
  Identity folder;
  if (!IdentityOf(L".", true, &folder)) return nullptr;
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
  return mutex;
}

}  // namespace

ErrorNumber TryLockCurrentDirectory() {
  if (folder_unlockable) return kSuccess;
  if (folder_mutex == nullptr) folder_mutex = OpenFolderMutex();
  // A folder whose identity cannot be learned is run unlocked, as a log without locks is.
  if (folder_mutex == nullptr) {
    folder_unlockable = true;
    return kSuccess;
  }
  switch (::WaitForSingleObject(folder_mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return kSuccess;
    case WAIT_TIMEOUT:
      return kBusy;
    default:
      AbandonDirectoryLock();
      folder_unlockable = true;
      return kSuccess;
  }
}

void AbandonDirectoryLock() {
  if (folder_mutex != nullptr) ::CloseHandle(folder_mutex);
  folder_mutex = nullptr;
}

// A mutex closed while owned would stay owned until the thread ends: released first.
void UnlockCurrentDirectory() {
  if (folder_mutex != nullptr) static_cast<void>(::ReleaseMutex(folder_mutex));
  AbandonDirectoryLock();
}

ErrorNumber CheckNoNameReachesAnother(std::span<const char* const> names) {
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
  const std::wstring full = PlainFullPath(WideFromUtf8(name));
  // A ':' past the drive letter names a stream, of a drop file as like as not.
  if (full.find(L':', 2) != std::wstring::npos) return kAccessDenied;
  const std::wstring last = full.substr(full.find_last_of(L"\\/") + 1);
  Identity identity;
  const bool known = IdentityOf(full, true, &identity);
  for (const char* other : names) {
    // Another node's drop file is no log either, whatever folder it is in.
    if (SameNameIgnoringCase(last, WideFromUtf8(other))) return kAccessDenied;
    Identity other_identity;
    if (known && IdentityOf(FullPath(WideFromUtf8(other)), true, &other_identity) &&
        other_identity == identity)
      return kAccessDenied;
  }
  return kSuccess;
}

// Windows has no sticky folders: whoever may delete in a folder may replace there too.
ErrorNumber CheckReplaceAllowed(const char* /*name*/) { return kSuccess; }

}  // namespace dropswap::platform::native

namespace dropswap::platform {

void ExpectNames(std::span<const char* const> /*names*/) {
  // Windows finds a name regardless of case itself, without a scan of the folder.
}

}  // namespace dropswap::platform
