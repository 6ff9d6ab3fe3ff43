// SPDX-License-Identifier: MIT
#include "dropfile/record_file.h"

#include <algorithm>
#include <cstddef>

#include "platform/failure_notes.h"

namespace dropswap {

namespace {

void Bind(RecordFile& file, const char* name, std::uint16_t record_size) {
  file.name = name;
  file.record_size = record_size;
  file.open = false;
  file.known = {};
}

ErrorNumber MarkOpenIfSucceeded(RecordFile& file, ErrorNumber error) {
  file.open = !error.Failed();
  return error;
}

// A file system may do a call and answer failure (an NFS reply lost, the call sent again):
// what the folder holds then decides. The two layouts differ in size, and this run knows the
// bytes: a fresh open of the name (never through a link) tells which record it holds, where
// inode numbers may be given anew at each look. Where nothing is known the answer stands.
bool Holds(const char* name, const RecordFile& file) {
  if (file.known.size() != file.record_size) return false;
  // The look's own failures are no cause of the answer it checks.
  const platform::QuietFailures quiet;
  platform::FileHandle handle;
  if (platform::OpenExistingFile(name, &handle).Failed()) return false;
  std::int32_t size = 0;
  bool same = !platform::MeasureFile(handle, &size).Failed() && size == file.record_size;
  // A piece at a time: a second record's room is more than a DOS segment can spare.
  std::uint8_t piece[128];
  for (std::size_t at = 0; same && at < file.known.size(); at += sizeof piece) {
    const std::size_t count = std::min(sizeof piece, file.known.size() - at);
    same = !platform::ReadFile(handle, piece, static_cast<std::uint32_t>(count)).Failed() &&
           std::equal(piece, piece + count, file.known.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Only what was read decides; a close that fails changes nothing of it.
  static_cast<void>(platform::CloseFile(handle));
  return same;
}

bool Gone(const char* name) {
  platform::FileIdentity found;
  return platform::IdentifyFile(name, &found) == platform::kFileNotFound;
}

bool MovedDespiteAnswer(const RecordFile& file, const char* new_name) {
  return Gone(file.name) && Holds(new_name, file);
}

ErrorNumber Rename(RecordFile& file, const char* new_name) {
  ErrorNumber error = platform::RenameFile(file.name, new_name);
  if (error.Failed() && MovedDespiteAnswer(file, new_name)) error = platform::kSuccess;
  if (!error.Failed()) file.name = new_name;
  return error;
}

}  // namespace

ErrorNumber OpenRecordFile(RecordFile& file, const char* name, std::uint16_t record_size) {
  Bind(file, name, record_size);
  return MarkOpenIfSucceeded(file, platform::OpenExistingFile(name, &file.handle));
}

ErrorNumber CreateTemporaryRecordFile(RecordFile& file, const char* name, const char* model_name,
                                      std::uint16_t record_size) {
  Bind(file, name, record_size);
  return MarkOpenIfSucceeded(file, platform::CreateNewFile(name, model_name, &file.handle));
}

ErrorNumber ReadRecord(RecordFile& file, std::span<std::uint8_t> record) {
  const ErrorNumber error = platform::ReadFile(file.handle, record.data(), file.record_size);
  if (!error.Failed()) file.known = record.first(file.record_size);
  return error;
}

ErrorNumber WriteRecord(RecordFile& file, std::span<const std::uint8_t> record) {
  const ErrorNumber error = platform::WriteFile(file.handle, record.data(), file.record_size);
  if (!error.Failed()) file.known = record.first(file.record_size);
  return error;
}

ErrorNumber RecordFileSize(RecordFile& file, std::int32_t* records) {
  std::int32_t bytes = 0;
  const ErrorNumber error = platform::MeasureFile(file.handle, &bytes);
  *records = bytes / file.record_size;
  return error;
}

ErrorNumber CloseRecordFile(RecordFile& file) {
  file.open = false;
  return platform::CloseFile(file.handle);
}

ErrorNumber EraseRecordFile(RecordFile& file) { return platform::EraseFile(file.name); }

ErrorNumber RenameRecordFile(RecordFile& file, const char* new_name) {
  return Rename(file, new_name);
}

ErrorNumber LinkRecordFile(RecordFile& file, const char* new_name) {
  const ErrorNumber error = platform::LinkFile(file.name, new_name);
  if (error.Failed() && error != platform::kInvalidFunction && Holds(new_name, file))
    return platform::kSuccess;
  return error;
}

ErrorNumber ReplaceWithRecordFile(RecordFile& file, const char* target, ReplaceStep* failed_step) {
  *failed_step = ReplaceStep::kReplace;
  const ErrorNumber replaced = platform::ReplaceExistingFile(file.name, target);
  if (replaced != platform::kInvalidFunction) {
    if (replaced.Failed() && !MovedDespiteAnswer(file, target)) return replaced;
    file.name = target;
    return platform::kSuccess;
  }
  *failed_step = ReplaceStep::kEraseTarget;
  const ErrorNumber erased = platform::EraseFile(target);
  if (erased.Failed() && !Gone(target)) return erased;
  *failed_step = ReplaceStep::kRenameIntoPlace;
  return Rename(file, target);
}

}  // namespace dropswap
