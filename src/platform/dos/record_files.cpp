// SPDX-License-Identifier: MIT
// Record files on DOS: the seam's primitives (record_files.h).
#include "platform/record_files.h"
#include "platform/primitives.h"

#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/dos/entries.h"
#include "platform/dos/open_files.h"

namespace dropswap::platform::native {

namespace {

constexpr std::int32_t kLargestSize = 2147483647;
// One DOS read or write moves at most 64 KB; half of it keeps every count positive.
constexpr std::uint32_t kLargestTransfer = 0x8000;
// What a replacing file takes over from the one it replaces; read-only is the layer's own rule.
constexpr std::uint16_t kKeptAttributes = dos::kHidden | dos::kSystem | dos::kArchive;
constexpr std::uint16_t kNotAFile = dos::kDirectory | dos::kVolumeLabel;

dos::Handle DosHandle(FileHandle handle) { return static_cast<dos::Handle>(handle); }

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  dos::Entry entry;
  if (const ErrorNumber error = dos::FindEntry(name, &entry); error.Failed()) return error;
  if (!entry.exists) return kFileNotFound;
  if ((entry.attributes & (dos::kReadOnly | kNotAFile)) != 0) return kAccessDenied;
  dos::Handle opened = 0;
  if (const ErrorNumber error = dos::Open(name, dos::Access::kReadWrite, &opened); error.Failed())
    return error;
  *handle = opened;
  return kSuccess;
}

// DOS files have no owner or permission bits; the attributes follow at the replace.
ErrorNumber CreateNewFile(const char* name, const char* /*model_name*/, FileHandle* handle) {
  dos::Handle created = 0;
  if (const ErrorNumber error = dos::CreateNew(name, &created); error.Failed()) return error;
  *handle = created;
  return kSuccess;
}

ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count) {
  auto* at = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const auto part =
        static_cast<std::uint16_t>(count < kLargestTransfer ? count : kLargestTransfer);
    std::uint16_t done = 0;
    if (const ErrorNumber error = dos::Read(DosHandle(handle), at, part, &done); error.Failed())
      return error;
    if (done < part) return kReadPastEnd;
    at += part;
    count -= part;
  }
  return kSuccess;
}

ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count) {
  // A write of 0 bytes would cut the file at the position: no call for it.
  const auto* at = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    const auto part =
        static_cast<std::uint16_t>(count < kLargestTransfer ? count : kLargestTransfer);
    std::uint16_t done = 0;
    if (const ErrorNumber error = dos::Write(DosHandle(handle), at, part, &done); error.Failed())
      return error;
    if (done < part) return kDiskFull;
    at += part;
    count -= part;
  }
  return kSuccess;
}

ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size) {
  std::uint32_t position = 0;
  std::uint32_t end = 0;
  std::uint32_t back = 0;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kCurrent, 0, &position);
      error.Failed())
    return error;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kEnd, 0, &end);
      error.Failed())
    return error;
  if (const ErrorNumber error = dos::Seek(DosHandle(handle), dos::SeekFrom::kStart,
                                          static_cast<std::int32_t>(position), &back);
      error.Failed())
    return error;
  *size = end > static_cast<std::uint32_t>(kLargestSize) ? kLargestSize
                                                         : static_cast<std::int32_t>(end);
  return kSuccess;
}

ErrorNumber CloseFile(FileHandle handle) { return dos::CloseOpenFile(DosHandle(handle)); }

ErrorNumber EraseFile(const char* name) {
  if (const ErrorNumber error = dos::RefuseUnwritable(name); error.Failed()) return error;
  return dos::Delete(name);
}

// 56h never replaces, the rename the program expects; there is no other way to take.
ErrorNumber RenameFile(const char* from, const char* to) { return dos::Rename(from, to); }

// DOS has no atomic replace: the shared code erases the target, then renames the temporary file
// into its place. The attributes that file takes over go ahead of it, as a courtesy whose
// failure changes nothing.
ErrorNumber ReplaceExistingFile(const char* temporary, const char* target) {
  dos::Entry entry;
  if (!dos::FindEntry(target, &entry).Failed() && entry.exists)
    static_cast<void>(dos::SetAttributes(temporary, entry.attributes & kKeptAttributes));
  return kInvalidFunction;
}

// FAT has no hard links.
ErrorNumber LinkFile(const char* /*existing*/, const char* /*new_name*/) {
  return kInvalidFunction;
}

}  // namespace dropswap::platform::native

namespace dropswap::platform {

// FAT keeps no number for a file that outlives its name: the shared code trusts the rename.
ErrorNumber IdentifyFile(const char* /*name*/, FileIdentity* /*identity*/) {
  return kInvalidFunction;
}

// DOS keeps every name of the folder in upper case and finds it in any case: the name as given
// reaches it.
void LearnSpelling(const char* name, char* spelling, std::uint32_t capacity) {
  if (capacity == 0) return;
  std::uint32_t at = 0;
  for (; at + 1 < capacity && name[at] != '\0'; ++at) spelling[at] = name[at];
  spelling[at] = '\0';
}

}  // namespace dropswap::platform
