// SPDX-License-Identifier: MIT
#include "dropfile/conversions.h"

#include "app/program_state.h"
#include "console/console.h"
#include "dropfile/record_file.h"
#include "dropfile/stop_on_io_error.h"
#include "log/event_log.h"
#include "platform/node_folder.h"
#include "platform/record_files.h"
#include "report/failure_reporter.h"

namespace dropswap {

namespace {

constexpr std::uint16_t kMeasuringRecordSize = 1;

// The places that stop, one location each: segment 1 is mode O, segment 2 mode N.
constexpr StopLocation kOCheckReplace{0x0001, 0x0008};
constexpr StopLocation kOEraseLeftover{0x0001, 0x0010};
constexpr StopLocation kOMeasure{0x0001, 0x0020};
constexpr StopLocation kOCloseMeasured{0x0001, 0x0028};
constexpr StopLocation kOReadNew{0x0001, 0x0030};
constexpr StopLocation kOCloseNew{0x0001, 0x0038};
constexpr StopLocation kOCreateTemporary{0x0001, 0x0040};
constexpr StopLocation kOWriteTemporary{0x0001, 0x0048};
constexpr StopLocation kOCloseTemporary{0x0001, 0x0050};
constexpr StopLocation kOCloseStale{0x0001, 0x0058};
constexpr StopLocation kOEraseStale{0x0001, 0x0060};
constexpr StopLocation kOLinkToSaved{0x0001, 0x0068};
constexpr StopLocation kOReplaceIntoPlace{0x0001, 0x0070};
constexpr StopLocation kORenameToSaved{0x0001, 0x0078};
constexpr StopLocation kORenameIntoPlace{0x0001, 0x0080};

constexpr StopLocation kNEraseLeftover{0x0002, 0x0010};
constexpr StopLocation kNMeasure{0x0002, 0x0020};
constexpr StopLocation kNCloseMeasured{0x0002, 0x0028};
constexpr StopLocation kNReadSaved{0x0002, 0x0030};
constexpr StopLocation kNCloseSaved{0x0002, 0x0038};
constexpr StopLocation kNReadOld{0x0002, 0x0040};
constexpr StopLocation kNCloseOld{0x0002, 0x0048};
constexpr StopLocation kNCreateTemporary{0x0002, 0x0050};
constexpr StopLocation kNWriteTemporary{0x0002, 0x0058};
constexpr StopLocation kNCloseTemporary{0x0002, 0x0060};
constexpr StopLocation kNReplace{0x0002, 0x0068};
constexpr StopLocation kNEraseSaved{0x0002, 0x0070};

// Segment 4 is the node folder, claimed before either conversion.
constexpr StopLocation kLockFolder{0x0004, 0x0010};
constexpr StopLocation kCheckLinks{0x0004, 0x0020};
constexpr StopLocation kCheckLog{0x0004, 0x0030};

constexpr const char* kFolderNames[] = {kDropFileName, kSavedCopyName, kTemporaryName, kLockName};

// Only a killed run leaves the temporary file behind; the next run clears it first.
void RemoveLeftoverTemporary(StopLocation location) {
  const ErrorNumber error = platform::EraseFile(kTemporaryName);
  if (error != platform::kFileNotFound) StopIfFailed(error, location);
}

// A failed safe write takes its temporary file with it; the inputs stay as they were.
void StopIfFailedDiscarding(RecordFile& temporary, ErrorNumber error, StopLocation location) {
  if (!error.Failed()) return;
  // The stop reports the first failure; the clean-up's own outcome changes nothing.
  if (temporary.open) static_cast<void>(CloseRecordFile(temporary));
  static_cast<void>(EraseRecordFile(temporary));
  StopOnIoError(error, location);
}

std::int32_t MeasureDropFile(StopLocation measure, StopLocation close) {
  RecordFile measuring;
  if (OpenRecordFile(measuring, kDropFileName, kMeasuringRecordSize).Failed())
    ReportFailure(FailureKind::DropFileNotFound);
  std::int32_t size = 0;
  StopIfFailed(RecordFileSize(measuring, &size), measure);
  StopIfFailed(CloseRecordFile(measuring), close);
  return size;
}

void ShowOldVersions() {
  Yellow("v1.10");
  SetForegroundColour(Colour::kCyan);
  WriteCharacter('/');
  Yellow("v1.11");
}

void ShowLayout(bool old_layout) {
  if (old_layout) {
    ShowOldVersions();
  } else {
    Yellow("v2.00");
  }
}

// The success line on row 4: which layout the drop file had and which it has now.
void ShowConversion(bool to_old_layout) {
  MoveCursor(1, 4);
  Yellow("\xFE ");
  Cyan("Converting EXITINFO.BBS (");
  ShowLayout(!to_old_layout);
  Cyan(") to EXITINFO.BBS (");
  ShowLayout(to_old_layout);
  Cyan(").");
  EndLine();
}

void LogConversion() {
  if (LogPath[0] != 0) WriteLogEvent(ShortText{});
}

}  // namespace

void ClaimNodeFolder() {
  // Another run may hold the folder for a while: the banner shows meanwhile.
  FlushConsole();
  StopIfFailed(platform::LockCurrentDirectory(), kLockFolder);
  StopIfFailed(platform::CheckNoNameReachesAnother(kFolderNames), kCheckLinks);
  if (LogPath[0] != 0) StopIfFailed(platform::CheckNotAmong(LogFileName, kFolderNames), kCheckLog);
}

void ConvertNewToOld() {
  // A sticky folder that would refuse the replace would refuse taking the link back too.
  StopIfFailed(platform::CheckReplaceAllowed(kDropFileName), kOCheckReplace);
  RemoveLeftoverTemporary(kOEraseLeftover);
  if (MeasureDropFile(kOMeasure, kOCloseMeasured) != static_cast<std::int32_t>(kNewRecordSize))
    ReportFailure(FailureKind::OldStyleFound);

  RecordFile new_file;
  if (OpenRecordFile(new_file, kDropFileName, kNewRecordSize).Failed())
    ReportFailure(FailureKind::DropFileNotFound);
  StopIfFailed(ReadRecord(new_file, NewRecord), kOReadNew);
  StopIfFailed(CloseRecordFile(new_file), kOCloseNew);

  MapNewToOld(NewRecord, ProgramNameText, OldRecord);

  RecordFile old_file;
  StopIfFailed(CreateTemporaryRecordFile(old_file, kTemporaryName, kDropFileName, kOldRecordSize),
               kOCreateTemporary);
  StopIfFailedDiscarding(old_file, WriteRecord(old_file, OldRecord), kOWriteTemporary);
  StopIfFailedDiscarding(old_file, CloseRecordFile(old_file), kOCloseTemporary);

  // A stale saved copy goes only now that RA's file has proved convertible; one that cannot
  // be opened stays, and the link below refuses to pass it.
  RecordFile stale;
  if (!OpenRecordFile(stale, kSavedCopyName, kMeasuringRecordSize).Failed()) {
    StopIfFailedDiscarding(old_file, CloseRecordFile(stale), kOCloseStale);
    StopIfFailedDiscarding(old_file, EraseRecordFile(stale), kOEraseStale);
  }
  // RA's file gets its second name first, so that the drop file is never missing; only a file
  // system without hard links takes the two renames, with a moment of no EXITINFO.BBS.
  const ErrorNumber linked = LinkRecordFile(new_file, kSavedCopyName);
  if (linked == platform::kInvalidFunction) {
    StopIfFailedDiscarding(old_file, RenameRecordFile(new_file, kSavedCopyName), kORenameToSaved);
    StopIfFailedDiscarding(old_file, RenameRecordFile(old_file, kDropFileName), kORenameIntoPlace);
  } else {
    StopIfFailedDiscarding(old_file, linked, kOLinkToSaved);
    const ErrorNumber replaced = ReplaceWithRecordFile(old_file, kDropFileName);
    // RA's file keeps only its own name again: a door script that finds EXITINFO.N$$ runs the
    // door, which must not write RA's layout as its own through the shared file.
    if (replaced.Failed()) static_cast<void>(platform::EraseFile(kSavedCopyName));
    StopIfFailedDiscarding(old_file, replaced, kOReplaceIntoPlace);
  }

  ShowConversion(true);
  LogConversion();
}

void ConvertOldToNew() {
  RemoveLeftoverTemporary(kNEraseLeftover);
  if (MeasureDropFile(kNMeasure, kNCloseMeasured) != static_cast<std::int32_t>(kOldRecordSize))
    ReportFailure(FailureKind::NewStyleFound);

  RecordFile saved_file;
  if (OpenRecordFile(saved_file, kSavedCopyName, kNewRecordSize).Failed())
    ReportFailure(FailureKind::SavedCopyMissing);
  StopIfFailed(ReadRecord(saved_file, NewRecord), kNReadSaved);
  StopIfFailed(CloseRecordFile(saved_file), kNCloseSaved);

  RecordFile old_file;
  if (OpenRecordFile(old_file, kDropFileName, kOldRecordSize).Failed())
    ReportFailure(FailureKind::DropFileNotFound);
  StopIfFailed(ReadRecord(old_file, OldRecord), kNReadOld);
  StopIfFailed(CloseRecordFile(old_file), kNCloseOld);

  MapOldToNew(OldRecord, NewRecord);

  RecordFile new_file;
  StopIfFailed(CreateTemporaryRecordFile(new_file, kTemporaryName, kDropFileName, kNewRecordSize),
               kNCreateTemporary);
  StopIfFailedDiscarding(new_file, WriteRecord(new_file, NewRecord), kNWriteTemporary);
  StopIfFailedDiscarding(new_file, CloseRecordFile(new_file), kNCloseTemporary);
  StopIfFailedDiscarding(new_file, ReplaceWithRecordFile(new_file, kDropFileName), kNReplace);
  // The saved copy goes only once the rebuilt file is in place.
  StopIfFailed(EraseRecordFile(saved_file), kNEraseSaved);

  ShowConversion(false);
  LogConversion();
}

}  // namespace dropswap
