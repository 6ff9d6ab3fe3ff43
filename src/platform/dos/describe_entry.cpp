// SPDX-License-Identifier: MIT
// What a name finds, for the line that names a failure's cause: its attributes (4300h) and,
// for a file, its size from an open for reading alone. DOS has no links.
#include "platform/dos/dos.h"
#include "platform/record_files.h"

namespace dropswap::platform {

EntryDescription DescribeEntry(const char* name) {
  EntryDescription description;
  std::uint16_t attributes = 0;
  if (const ErrorNumber error = dos::GetAttributes(name, &attributes); error.Failed()) {
    description.kind = error == kPathNotFound   ? EntryKind::kFolderMissing
                       : error == kFileNotFound ? EntryKind::kMissing
                                                : EntryKind::kOther;
    return description;
  }
  description.read_only = (attributes & dos::kReadOnly) != 0;
  if ((attributes & dos::kDirectory) != 0) {
    description.kind = EntryKind::kDirectory;
    return description;
  }
  if ((attributes & dos::kVolumeLabel) != 0) {
    description.kind = EntryKind::kOther;
    return description;
  }
  description.kind = EntryKind::kFile;
  dos::Handle handle = 0;
  if (dos::Open(name, dos::Access::kRead, &handle).Failed()) return description;
  bool device = false;
  std::uint32_t end = 0;
  if (!dos::IsDevice(handle, &device).Failed() && device) {
    description.kind = EntryKind::kDevice;
  } else if (!dos::Seek(handle, dos::SeekFrom::kEnd, 0, &end).Failed()) {
    constexpr std::uint32_t kLargest = 2147483647;
    description.size = static_cast<std::int32_t>(end > kLargest ? kLargest : end);
  }
  static_cast<void>(dos::Close(handle));
  return description;
}

}  // namespace dropswap::platform
