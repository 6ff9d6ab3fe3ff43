// SPDX-License-Identifier: MIT
// Every record file operation is counted by the test seam before the platform does it, and its
// outcome passes the seam after; one that names a file another program holds open waits for it
// within the bound.
#include "platform/record_files.h"

#include "platform/bounded_wait.h"

#include "platform/fault_points.h"

namespace dropswap::platform {

// The pattern of every operation here: an error injected by the seam returns at once, so the
// platform is not called and `handle` is not set.
ErrorNumber OpenExistingFile(const char* name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("OpenExistingFile", name);
      injected.Failed())
    return injected;
  // The wait lies inside the reported outcome, so however long another program holds the file, the
  // operation is counted once and passes the seam once, with its final result.
  return fault::ReportedOutcome(
      WaitWhileHeldOpen([&] { return native::OpenExistingFile(name, handle); }));
}

ErrorNumber CreateNewFile(const char* name, const char* model_name, FileHandle* handle) {
  if (const ErrorNumber injected = fault::StartOperation("CreateNewFile", name); injected.Failed())
    return injected;
  return fault::ReportedOutcome(
      WaitWhileHeldOpen([&] { return native::CreateNewFile(name, model_name, handle); }));
}

// Operations on a handle have no name to give the seam, and they do not wait: the file is already
// open, so no other program's hold on its name is in the way.
ErrorNumber ReadFile(FileHandle handle, void* buffer, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("ReadFile", nullptr); injected.Failed())
    return injected;
  return fault::ReportedOutcome(native::ReadFile(handle, buffer, count));
}

ErrorNumber WriteFile(FileHandle handle, const void* buffer, std::uint32_t count) {
  if (const ErrorNumber injected = fault::StartOperation("WriteFile", nullptr); injected.Failed())
    return injected;
  return fault::ReportedOutcome(native::WriteFile(handle, buffer, count));
}

ErrorNumber MeasureFile(FileHandle handle, std::int32_t* size) {
  if (const ErrorNumber injected = fault::StartOperation("MeasureFile", nullptr); injected.Failed())
    return injected;
  return fault::ReportedOutcome(native::MeasureFile(handle, size));
}

// An injected failure returns before the native close, so the file is then still open.
ErrorNumber CloseFile(FileHandle handle) {
  if (const ErrorNumber injected = fault::StartOperation("CloseFile", nullptr); injected.Failed())
    return injected;
  return fault::ReportedOutcome(native::CloseFile(handle));
}

ErrorNumber EraseFile(const char* name) {
  if (const ErrorNumber injected = fault::StartOperation("EraseFile", name); injected.Failed())
    return injected;
  return fault::ReportedOutcome(WaitWhileHeldOpen([&] { return native::EraseFile(name); }));
}

ErrorNumber RenameFile(const char* from, const char* to) {
  if (const ErrorNumber injected = fault::StartOperation("RenameFile", from); injected.Failed())
    return injected;
  // The seam can force the link and unlink way, so that tests reach it on file systems whose own
  // rename would do.
  const native::RenameWay way = fault::RenameFallbackForced() ? native::RenameWay::kLinkThenUnlink
                                                              : native::RenameWay::kNoReplace;
  return fault::ReportedOutcome(
      WaitWhileHeldOpen([&] { return native::RenameFile(from, to, way); }));
}

ErrorNumber ReplaceExistingFile(const char* temporary, const char* target) {
  // The trace keeps the operation's older name, which the sweeps know it by.
  if (const ErrorNumber injected = fault::StartOperation("ReplaceFile", temporary);
      injected.Failed())
    return injected;
  // Asked only after StartOperation, so the attempt is counted even when it is refused. The answer
  // is the 1 that tells the caller to erase and rename in two steps, as on DOS.
  if (fault::ReplaceInTwoSteps()) return kInvalidFunction;
  return fault::ReportedOutcome(
      WaitWhileHeldOpen([&] { return native::ReplaceExistingFile(temporary, target); }));
}

ErrorNumber LinkFile(const char* existing, const char* new_name) {
  if (const ErrorNumber injected = fault::StartOperation("LinkFile", existing); injected.Failed())
    return injected;
  // The refusal is handed down instead of answered here, because the primitive checks the names
  // first: a `new_name` that is already taken must still give 5, not 1.
  const native::HardLinks links =
      fault::HardLinksRefused() ? native::HardLinks::kRefused : native::HardLinks::kMade;
  return fault::ReportedOutcome(
      WaitWhileHeldOpen([&] { return native::LinkFile(existing, new_name, links); }));
}

}  // namespace dropswap::platform
