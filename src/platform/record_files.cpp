// SPDX-License-Identifier: MIT
// Every record file operation is counted by the test seam before the platform does it, and its
// outcome passes the seam after; one that names a file another program holds open waits for it
// within the bound. A failure is noted under the name it was about.
#include "platform/record_files.h"

#include "platform/bounded_wait.h"
#include "platform/failure_notes.h"

#include "platform/fault_points.h"

namespace dropswap::platform {

namespace {

ErrorNumber Noted(const char* operation, const char* name, ErrorNumber error) {
  NoteFailure(operation, FileRole::kRecord, name, error);
  return error;
}

ErrorNumber Opened(const char* operation, const char* name, FileHandle* handle, ErrorNumber error) {
  if (!error.Failed()) NoteOpenedFile(*handle, FileRole::kRecord, name);
  return Noted(operation, name, error);
}

ErrorNumber NotedOnHandle(const char* operation, FileHandle handle, ErrorNumber error) {
  NoteHandleFailure(operation, handle, error);
  return error;
}

// DOS refuses a move onto a name that is taken: what stands there then is the cause.
ErrorNumber NotedMove(const char* operation, const char* name, const char* new_name,
                      ErrorNumber error) {
  const bool taken = error == kAccessDenied && DescribeEntry(new_name).kind != EntryKind::kMissing;
  NoteFailure(operation, FileRole::kRecord, name, error, taken ? new_name : nullptr);
  return error;
}

constexpr WaitFor HeldOpen(const char* name) { return {WaitSubject::kFile, name}; }

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  static constexpr char kOperation[] = "OpenExistingFile";
  ErrorNumber error = fault::StartOperation(kOperation, name);
  if (!error.Failed())
    error = fault::ReportedOutcome(
        WaitWhileHeldOpen(HeldOpen(name), [&] { return native::OpenExistingFile(name, handle); }));
  return Opened(kOperation, name, handle, error);
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  static constexpr char kOperation[] = "CreateNewFile";
  ErrorNumber error = fault::StartOperation(kOperation, name);
  if (!error.Failed())
    error = fault::ReportedOutcome(WaitWhileHeldOpen(
        HeldOpen(name), [&] { return native::CreateNewFile(name, model_name, handle); }));
  return Opened(kOperation, name, handle, error);
}

ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count) {
  static constexpr char kOperation[] = "ReadFile";
  ErrorNumber error = fault::StartOperation(kOperation, nullptr);
  if (!error.Failed()) error = fault::ReportedOutcome(native::ReadFile(handle, buffer, count));
  return NotedOnHandle(kOperation, handle, error);
}

ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count) {
  static constexpr char kOperation[] = "WriteFile";
  ErrorNumber error = fault::StartOperation(kOperation, nullptr);
  if (!error.Failed()) error = fault::ReportedOutcome(native::WriteFile(handle, buffer, count));
  return NotedOnHandle(kOperation, handle, error);
}

ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size) {
  static constexpr char kOperation[] = "MeasureFile";
  ErrorNumber error = fault::StartOperation(kOperation, nullptr);
  if (!error.Failed()) error = fault::ReportedOutcome(native::MeasureFile(handle, size));
  return NotedOnHandle(kOperation, handle, error);
}

ErrorNumber CloseFile(FileHandle handle) {
  static constexpr char kOperation[] = "CloseFile";
  ErrorNumber error = fault::StartOperation(kOperation, nullptr);
  if (error.Failed()) return NotedOnHandle(kOperation, handle, error);
  error = NotedOnHandle(kOperation, handle, fault::ReportedOutcome(native::CloseFile(handle)));
  ForgetOpenedFile(handle);
  return error;
}

ErrorNumber EraseFile(const char* name) {
  static constexpr char kOperation[] = "EraseFile";
  ErrorNumber error = fault::StartOperation(kOperation, name);
  if (!error.Failed())
    error = fault::ReportedOutcome(
        WaitWhileHeldOpen(HeldOpen(name), [&] { return native::EraseFile(name); }));
  return Noted(kOperation, name, error);
}

ErrorNumber RenameFile(const char* from, const char* to) {
  static constexpr char kOperation[] = "RenameFile";
  ErrorNumber error = fault::StartOperation(kOperation, from);
  if (!error.Failed()) {
    const native::RenameWay way = fault::RenameFallbackForced() ? native::RenameWay::kLinkThenUnlink
                                                                : native::RenameWay::kNoReplace;
    error = fault::ReportedOutcome(
        WaitWhileHeldOpen(HeldOpen(from), [&] { return native::RenameFile(from, to, way); }));
  }
  return NotedMove(kOperation, from, to, error);
}

ErrorNumber ReplaceExistingFile(const char* temporary, const char* target) {
  // The trace keeps the operation's older name, which the sweeps know it by.
  static constexpr char kOperation[] = "ReplaceFile";
  ErrorNumber error = fault::StartOperation(kOperation, temporary);
  if (!error.Failed()) {
    if (fault::ReplaceInTwoSteps()) return kInvalidFunction;
    error = fault::ReportedOutcome(WaitWhileHeldOpen(
        HeldOpen(target), [&] { return native::ReplaceExistingFile(temporary, target); }));
  }
  // A replace that fails is about the file it would replace, which another program may hold.
  return Noted(kOperation, target, error);
}

ErrorNumber LinkFile(const char* existing, const char* new_name) {
  static constexpr char kOperation[] = "LinkFile";
  ErrorNumber error = fault::StartOperation(kOperation, existing);
  if (!error.Failed()) {
    const native::HardLinks links =
        fault::HardLinksRefused() ? native::HardLinks::kRefused : native::HardLinks::kMade;
    error = fault::ReportedOutcome(WaitWhileHeldOpen(
        HeldOpen(existing), [&] { return native::LinkFile(existing, new_name, links); }));
  }
  return NotedMove(kOperation, existing, new_name, error);
}

}  // namespace dropswap::platform
