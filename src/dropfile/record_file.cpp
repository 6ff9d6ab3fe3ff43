// SPDX-License-Identifier: MIT
#include "dropfile/record_file.h"

namespace dropswap {

namespace {

void Bind(RecordFile& file, const char* name, std::uint16_t record_size) {
  file.name = name;
  file.record_size = record_size;
  file.open = false;
}

ErrorNumber MarkOpenIfSucceeded(RecordFile& file, ErrorNumber error) {
  file.open = !error.Failed();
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
  return platform::ReadFile(file.handle, record.data(), file.record_size);
}

ErrorNumber WriteRecord(RecordFile& file, std::span<const std::uint8_t> record) {
  return platform::WriteFile(file.handle, record.data(), file.record_size);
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
  const ErrorNumber error = platform::RenameFile(file.name, new_name);
  if (!error.Failed()) file.name = new_name;
  return error;
}

ErrorNumber LinkRecordFile(RecordFile& file, const char* new_name) {
  return platform::LinkFile(file.name, new_name);
}

ErrorNumber ReplaceWithRecordFile(RecordFile& file, const char* target) {
  const ErrorNumber error = platform::ReplaceExistingFile(file.name, target);
  if (!error.Failed()) file.name = target;
  return error;
}

}  // namespace dropswap
