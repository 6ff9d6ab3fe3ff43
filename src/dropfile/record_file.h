// SPDX-License-Identifier: MIT
// Files in the current directory read and written one whole record at a time. Every
// operation yields its error number; only the open's failure is the caller's to handle.
#pragma once

#include <cstdint>
#include <span>

#include "platform/record_files.h"

namespace dropswap {

using platform::ErrorNumber;

struct RecordFile {
  platform::FileHandle handle = -1;
  const char* name = nullptr;  // the binding outlives the handle: erase and rename use it
  std::uint16_t record_size = 0;
  bool open = false;
  /// The record this run read from the file or wrote into it: a move that answers failure may
  /// still have happened, and a fresh look at the new name then finds these bytes there.
  std::span<const std::uint8_t> known;
};

/// Binds the file and opens the existing file for reading and writing; never creates.
ErrorNumber OpenRecordFile(RecordFile& file, const char* name, std::uint16_t record_size);

/// Binds the file and creates it where no entry of that name may exist, with the permission
/// bits and owner of `model_name`: the temporary file of a safe write.
ErrorNumber CreateTemporaryRecordFile(RecordFile& file, const char* name, const char* model_name,
                                      std::uint16_t record_size);

/// One read of exactly one record; 100 when the end of the file came first.
ErrorNumber ReadRecord(RecordFile& file, std::span<std::uint8_t> record);

/// One write of exactly one record; 101 when fewer bytes were stored.
ErrorNumber WriteRecord(RecordFile& file, std::span<const std::uint8_t> record);

/// The size in whole records, without moving the position.
ErrorNumber RecordFileSize(RecordFile& file, std::int32_t* records);

ErrorNumber CloseRecordFile(RecordFile& file);

/// Deletes the closed file of the bound name.
ErrorNumber EraseRecordFile(RecordFile& file);

/// Renames the closed file; on success it is bound to the new name. A rename that answered
/// failure but left the file under the new name alone (its record there) is a success.
ErrorNumber RenameRecordFile(RecordFile& file, const char* new_name);

/// Gives the closed file the second name `new_name`; it stays bound to its own. A link that
/// answered failure but gave the file that name is a success.
ErrorNumber LinkRecordFile(RecordFile& file, const char* new_name);

/// The steps of a replace: one atomic step, or where the system has none (DOS) the target's
/// erase, then the rename into its place.
enum class ReplaceStep : std::uint8_t { kReplace, kEraseTarget, kRenameIntoPlace };

/// Puts the closed file in the place of the existing `target` (spelled as the folder spells
/// it); on success it is bound to `target`. On failure `failed_step` tells which step failed:
/// after kRenameIntoPlace the target is gone. A step that answered failure but did its work,
/// as the folder shows, is a success.
ErrorNumber ReplaceWithRecordFile(RecordFile& file, const char* target, ReplaceStep* failed_step);

}  // namespace dropswap
