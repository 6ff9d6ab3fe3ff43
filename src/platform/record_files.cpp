// SPDX-License-Identifier: MIT
// Every record file operation is counted by the test seam before the platform does it, and its
// outcome passes the seam after; one that names a file another program holds open waits for it
// within the bound. A failure is noted under the name it was about.
#include "platform/record_files.h"

#include "platform/bounded_wait.h"
#include "platform/failure_notes.h"
#include "platform/fault_points.h"
#include "platform/primitives.h"

namespace dropswap::platform {

namespace {

constexpr WaitFor HeldOpen(const char* name) { return {WaitSubject::kFile, name}; }

// An operation on a name: counted, its failure noted, waiting within the bound while another
// program holds the file open.
template <typename Primitive>
ErrorNumber OnName(const char* operation, const char* name, Primitive primitive) {
  return CountedAndNoted(operation, FileRole::kRecord, name,
                         [&] { return WaitWhileHeldOpen(HeldOpen(name), primitive); });
}

ErrorNumber Opened(const char* name, const FileHandle* handle, ErrorNumber error) {
  if (!error.Failed()) NoteOpenedFile(*handle, FileRole::kRecord, name);
  return error;
}

// DOS refuses a move onto a name that is taken: what stands there then is the cause, noted.
template <typename Primitive>
ErrorNumber Move(const char* operation, const char* name, const char* new_name,
                 Primitive primitive) {
  const ErrorNumber error =
      fault::Counted(operation, name, [&] { return WaitWhileHeldOpen(HeldOpen(name), primitive); });
  const bool taken = error == kAccessDenied && DescribeEntry(new_name).kind != EntryKind::kMissing;
  NoteFailure(operation, FileRole::kRecord, name, error, taken ? new_name : nullptr);
  return error;
}

}  // namespace

ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  return Opened(name, handle, OnName("OpenExistingFile", name, [&] {
                  return native::OpenExistingFile(name, handle);
                }));
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  return Opened(name, handle, OnName("CreateNewFile", name, [&] {
                  return native::CreateNewFile(name, model_name, handle);
                }));
}

ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count) {
  return CountedAndNoted("ReadFile", handle,
                         [&] { return native::ReadFile(handle, buffer, count); });
}

ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count) {
  return CountedAndNoted("WriteFile", handle,
                         [&] { return native::WriteFile(handle, buffer, count); });
}

ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size) {
  return CountedAndNoted("MeasureFile", handle, [&] { return native::MeasureFile(handle, size); });
}

ErrorNumber CloseFile(FileHandle handle) {
  bool closed = false;
  const ErrorNumber error = CountedAndNoted("CloseFile", handle, [&] {
    closed = true;
    return native::CloseFile(handle);
  });
  // Its number may name another file next.
  if (closed) ForgetOpenedFile(handle);
  return error;
}

ErrorNumber EraseFile(const char* name) {
  return OnName("EraseFile", name, [&] { return native::EraseFile(name); });
}

ErrorNumber RenameFile(const char* from, const char* to) {
  return Move("RenameFile", from, to, [&] { return native::RenameFile(from, to); });
}

ErrorNumber ReplaceExistingFile(const char* temporary, const char* target) {
  static constexpr char kOperation[] = "ReplaceExistingFile";
  // Counted under the temporary file; a failure is about the file it would replace, which
  // another program may hold.
  const ErrorNumber error = fault::Counted(kOperation, temporary, [&] {
    // As on a system without an atomic replace, where the seam chose it.
    if (fault::ReplaceInTwoSteps()) return kInvalidFunction;
    return WaitWhileHeldOpen(HeldOpen(target),
                             [&] { return native::ReplaceExistingFile(temporary, target); });
  });
  if (error != kInvalidFunction || !fault::ReplaceInTwoSteps())
    NoteFailure(kOperation, FileRole::kRecord, target, error);
  return error;
}

ErrorNumber LinkFile(const char* existing, const char* new_name) {
  return Move("LinkFile", existing, new_name, [&] { return native::LinkFile(existing, new_name); });
}

}  // namespace dropswap::platform
