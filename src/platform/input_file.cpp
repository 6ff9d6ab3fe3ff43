// SPDX-License-Identifier: MIT
// Only a regular file is read: the name is looked at before the open, since opening a device
// or a FIFO can wait or do something of its own, and the open file once more, since the name
// may stand for another file by then.
#include "platform/input_file.h"

namespace dropswap::platform {

OpenedInput OpenInputFile(const char* name) {
  OpenedInput opened;
  // A name that cannot be looked at goes on to the open, whose words tell why.
  if (native::LookAtName(name, &opened.type) && opened.type != InputFileType::kRegular) {
    opened.outcome = InputOpenOutcome::kNotRegular;
    return opened;
  }
  InputHandle handle = -1;
  if (!native::OpenForReading(name, &handle, opened.error)) return opened;
  if (!native::LookAtHandle(handle, &opened.type, opened.error)) {
    CloseInputFile(handle);
    return opened;
  }
  if (opened.type != InputFileType::kRegular) {
    CloseInputFile(handle);
    opened.outcome = InputOpenOutcome::kNotRegular;
    return opened;
  }
  opened.outcome = InputOpenOutcome::kOpened;
  opened.handle = handle;
  return opened;
}

}  // namespace dropswap::platform
