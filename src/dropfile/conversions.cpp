// SPDX-License-Identifier: MIT
#include "dropfile/conversions.h"

#include "base/ways_out.h"
#include "console/console.h"
#include "dropfile/exit_info.h"
#include "dropfile/record_file.h"
#include "dropfile/run_log.h"
#include "platform/failure_notes.h"
#include "platform/folder_lock.h"
#include "platform/node_folder.h"
#include "platform/record_files.h"

namespace dropswap {

namespace {

// Static storage: zero before the first step, which decides the bytes behind every text of the
// old-layout file.
OldStyleExitInfo OldRecord;
NewStyleExitInfo NewRecord;

constexpr std::uint16_t kMeasuringRecordSize = 1;

// The places that stop, one location each, by the steps of each conversion below: segment 1 is
// mode O, segment 2 mode N. A kO...LockBefore... or kN...LockBefore... is the look at the
// folder's lock just before a step that changes the drop files.

// Mode O, step 1: the replace allowed (and the log taken).
constexpr StopLocation kOCheckReplace{0x0001, 0x0008};
// Mode O, step 2: EXITINFO.BBS measured, a leftover EXITINFO.$$$ beside it erased; or, with no
// EXITINFO.BBS, an interrupted run finished.
constexpr StopLocation kOEraseLeftover{0x0001, 0x0010};
constexpr StopLocation kOMeasure{0x0001, 0x0020};
constexpr StopLocation kOCloseMeasured{0x0001, 0x0028};
constexpr StopLocation kOCloseInterruptedSaved{0x0001, 0x0098};
constexpr StopLocation kOMeasureInterrupted{0x0001, 0x00A0};
constexpr StopLocation kOCloseInterrupted{0x0001, 0x00A8};
constexpr StopLocation kOLockBeforeFinish{0x0001, 0x00B4};
constexpr StopLocation kOFinishInterrupted{0x0001, 0x00B0};
// Mode O, step 3: RA's record read.
constexpr StopLocation kOReadNew{0x0001, 0x0030};
constexpr StopLocation kOCloseNew{0x0001, 0x0038};
// Mode O, step 4: the old-layout record written whole as EXITINFO.$$$.
constexpr StopLocation kOCreateTemporary{0x0001, 0x0040};
constexpr StopLocation kOWriteTemporary{0x0001, 0x0048};
constexpr StopLocation kOCloseTemporary{0x0001, 0x0050};
// Mode O, step 5: a stale EXITINFO.N$$ erased.
constexpr StopLocation kOCloseStale{0x0001, 0x0058};
constexpr StopLocation kOEraseStale{0x0001, 0x0060};
// Mode O, step 6: the event logged ahead of the change (also when finishing, step 2).
constexpr StopLocation kOLogConversion{0x0001, 0x0064};
constexpr StopLocation kOCommitConversionEvent{0x0001, 0x0066};
// Mode O, step 7: RA's file set aside as EXITINFO.N$$ and the converted file put in its place,
// by a link and a replace (one step, or erase and rename where the system has no atomic one)...
constexpr StopLocation kOLockBeforeSetAside{0x0001, 0x006C};
constexpr StopLocation kOLinkToSaved{0x0001, 0x0068};
constexpr StopLocation kOLockBeforeReplace{0x0001, 0x0074};
constexpr StopLocation kOReplaceIntoPlace{0x0001, 0x0070};
constexpr StopLocation kOEraseReplaced{0x0001, 0x0088};
constexpr StopLocation kORenameOverErased{0x0001, 0x0090};
// ... or, without hard links, by two renames.
constexpr StopLocation kORenameToSaved{0x0001, 0x0078};
constexpr StopLocation kOLockBeforeRenameIntoPlace{0x0001, 0x007C};
constexpr StopLocation kORenameIntoPlace{0x0001, 0x0080};

// Mode N, step 1: EXITINFO.BBS measured, a leftover EXITINFO.$$$ beside it erased; or, with no
// EXITINFO.BBS, an interrupted run finished and EXITINFO.N$$ erased.
constexpr StopLocation kNEraseLeftover{0x0002, 0x0010};
constexpr StopLocation kNMeasure{0x0002, 0x0020};
constexpr StopLocation kNCloseMeasured{0x0002, 0x0028};
constexpr StopLocation kNCloseInterruptedSaved{0x0002, 0x0088};
constexpr StopLocation kNMeasureInterrupted{0x0002, 0x0090};
constexpr StopLocation kNCloseInterrupted{0x0002, 0x0098};
constexpr StopLocation kNLockBeforeFinish{0x0002, 0x00A4};
constexpr StopLocation kNFinishInterrupted{0x0002, 0x00A0};
constexpr StopLocation kNEraseInterruptedSaved{0x0002, 0x00A8};
// Mode N, step 2: RA's record read back from EXITINFO.N$$.
constexpr StopLocation kNReadSaved{0x0002, 0x0030};
constexpr StopLocation kNCloseSaved{0x0002, 0x0038};
// Mode N, step 3: the door's record read.
constexpr StopLocation kNReadOld{0x0002, 0x0040};
constexpr StopLocation kNCloseOld{0x0002, 0x0048};
// Mode N, step 4: the merged new-layout record written whole as EXITINFO.$$$.
constexpr StopLocation kNCreateTemporary{0x0002, 0x0050};
constexpr StopLocation kNWriteTemporary{0x0002, 0x0058};
constexpr StopLocation kNCloseTemporary{0x0002, 0x0060};
// Mode N, step 5: EXITINFO.$$$ put in the place of the door's file (one step, or erase and
// rename where the system has no atomic replace).
constexpr StopLocation kNLockBeforeReplace{0x0002, 0x0064};
constexpr StopLocation kNReplace{0x0002, 0x0068};
constexpr StopLocation kNEraseDoorFile{0x0002, 0x0078};
constexpr StopLocation kNRenameIntoPlace{0x0002, 0x0080};
// Mode N, step 6: EXITINFO.N$$ erased.
constexpr StopLocation kNLockBeforeEraseSaved{0x0002, 0x006C};
constexpr StopLocation kNEraseSaved{0x0002, 0x0070};

// Where each mode stops on the way that finishes a run interrupted between two steps.
struct FinishLocations {
  StopLocation close_saved, measure, close, lock_kept, put_in_place;
  bool event_before_change;  // mode O logs before it changes the folder, mode N after
};
constexpr FinishLocations kOFinishLocations{kOCloseInterruptedSaved, kOMeasureInterrupted,
                                            kOCloseInterrupted,      kOLockBeforeFinish,
                                            kOFinishInterrupted,     true};
constexpr FinishLocations kNFinishLocations{kNCloseInterruptedSaved, kNMeasureInterrupted,
                                            kNCloseInterrupted,      kNLockBeforeFinish,
                                            kNFinishInterrupted,     false};

// Segment 4 is the node folder, claimed before either conversion.
constexpr StopLocation kLockFolder{0x0004, 0x0010};
constexpr StopLocation kCheckLinks{0x0004, 0x0020};
constexpr StopLocation kCheckLog{0x0004, 0x0030};

constexpr const char* kFolderNames[] = {kDropFileName, kSavedCopyName, kTemporaryName,
                                        platform::kLockFileName};

// EXITINFO.BBS as the folder spells it (exitinfo.bbs stays exitinfo.bbs when it moves), and
// the saved copy spelled alike, so that a run finishing an interrupted one learns it back.
char DropFileSpelling[sizeof kDropFileName];
char SavedCopySpelling[sizeof kSavedCopyName];

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `name` in the letter case of `model`, another of the program's names: the base name letter
// by letter, the extension in lower case where every letter of the model's is.
void SpellLike(const char* model, const char* name, char* spelling) {
  constexpr int kBase = 8;  // "EXITINFO"
  bool extension_lower = true;
  for (int at = kBase + 1; model[at] != 0; ++at)
    if (model[at] >= 'A' && model[at] <= 'Z') extension_lower = false;
  int at = 0;
  for (; name[at] != 0; ++at) {
    const bool lower = at < kBase ? IsLower(model[at]) : at > kBase && extension_lower;
    spelling[at] = lower ? Lower(name[at]) : name[at];
  }
  spelling[at] = 0;
}

void LearnDropFileSpelling() {
  platform::LearnSpelling(kDropFileName, DropFileSpelling, sizeof DropFileSpelling);
  SpellLike(DropFileSpelling, kSavedCopyName, SavedCopySpelling);
}

// The folder's lock, looked at just before a step that changes the drop files: a run that lost
// it to another (paused past the stale age) changes nothing more.
ErrorNumber LockKept() { return platform::CheckFolderLockKept(); }

// Beside an EXITINFO.BBS a temporary file is what a killed or failed run left: it goes.
void RemoveLeftoverTemporary(StopLocation location) {
  const ErrorNumber error = platform::EraseFile(kTemporaryName);
  if (error != platform::kFileNotFound) StopIfFailed(error, location);
}

// A failed safe write takes its temporary file with it; the inputs stay as they were.
void StopIfFailedDiscarding(RecordFile& temporary, ErrorNumber error, StopLocation location) {
  if (!error.Failed()) return;
  // The stop reports the first failure; the clean-up's own outcome changes nothing.
  {
    const platform::QuietFailures quiet;
    if (temporary.open) static_cast<void>(CloseRecordFile(temporary));
    static_cast<void>(EraseRecordFile(temporary));
  }
  StopOnIoError(error, location);
}

std::int32_t MeasureOpenFile(RecordFile& measuring, StopLocation measure, StopLocation close) {
  std::int32_t size = 0;
  StopIfFailed(RecordFileSize(measuring, &size), measure);
  StopIfFailed(CloseRecordFile(measuring), close);
  return size;
}

// A run killed between two steps (the renames without hard links, a replace as erase then
// rename) left no EXITINFO.BBS but the saved copy and its finished file, renamed only once
// closed whole: of this mode's size, it is put in place. Anything else stays as it is.
bool FinishedInterruptedRun(std::uint16_t record_size, const FinishLocations& stops) {
  RecordFile saved;
  if (OpenRecordFile(saved, kSavedCopyName, kMeasuringRecordSize).Failed()) return false;
  StopIfFailed(CloseRecordFile(saved), stops.close_saved);
  RecordFile finished;
  if (OpenRecordFile(finished, kTemporaryName, kMeasuringRecordSize).Failed()) return false;
  if (MeasureOpenFile(finished, stops.measure, stops.close) != record_size) return false;
  // The finished file stays for a later run should the event not go in.
  if (stops.event_before_change) {
    StopIfFailed(WriteRunLogEvent(), kOLogConversion);
    StopIfFailed(CommitRunLogEvent(), kOCommitConversionEvent);
  }
  // The drop file's spelling is gone from the folder; the saved copy was spelled alike.
  platform::LearnSpelling(kSavedCopyName, SavedCopySpelling, sizeof SavedCopySpelling);
  SpellLike(SavedCopySpelling, kDropFileName, DropFileSpelling);
  StopIfFailed(LockKept(), stops.lock_kept);
  StopIfFailed(RenameRecordFile(finished, DropFileSpelling), stops.put_in_place);
  return true;
}

// The size of EXITINFO.BBS; false when there is none and an interrupted run was finished.
// Only beside an EXITINFO.BBS is a temporary file a leftover: without one it may be the
// finished file of an interrupted run of the other mode, which must stay.
bool MeasureDropFile(std::uint16_t record_size, const FinishLocations& finish,
                     StopLocation erase_leftover, StopLocation measure, StopLocation close,
                     std::int32_t* size) {
  RecordFile measuring;
  const ErrorNumber opened = OpenRecordFile(measuring, kDropFileName, kMeasuringRecordSize);
  if (opened.Failed()) {
    if (opened == platform::kFileNotFound && FinishedInterruptedRun(record_size, finish))
      return false;
    ReportFailure(FailureKind::DropFileNotFound);
  }
  *size = MeasureOpenFile(measuring, measure, close);
  RemoveLeftoverTemporary(erase_leftover);
  return true;
}

enum class ConvertedTo : std::uint8_t { kOldLayout, kNewLayout };

// The success line on row 4: which layout the drop file had and which it has now.
void ShowConversion(ConvertedTo layout) {
  static constexpr Fragment kToOld[] = {
      {Colour::kYellow, "\xFE "}, {Colour::kCyan, "Converting EXITINFO.BBS ("},
      {Colour::kYellow, "v2.00"}, {Colour::kCyan, ") to EXITINFO.BBS ("},
      {Colour::kYellow, "v1.10"}, {Colour::kCyan, "/"},
      {Colour::kYellow, "v1.11"}, {Colour::kCyan, ")."},
      {Colour::kCyan, nullptr},
  };
  static constexpr Fragment kToNew[] = {
      {Colour::kYellow, "\xFE "}, {Colour::kCyan, "Converting EXITINFO.BBS ("},
      {Colour::kYellow, "v1.10"}, {Colour::kCyan, "/"},
      {Colour::kYellow, "v1.11"}, {Colour::kCyan, ") to EXITINFO.BBS ("},
      {Colour::kYellow, "v2.00"}, {Colour::kCyan, ")."},
      {Colour::kCyan, nullptr},
  };
  MoveCursor(1, 4);
  if (layout == ConvertedTo::kOldLayout) {
    WriteFragments(kToOld);
  } else {
    WriteFragments(kToNew);
  }
}

// The event goes just before the change; a stop until the change is in place cuts it back.
void LogConversionAhead(RecordFile& temporary) {
  StopIfFailedDiscarding(temporary, WriteRunLogEvent(), kOLogConversion);
  StopIfFailedDiscarding(temporary, CommitRunLogEvent(), kOCommitConversionEvent);
}

// The change is in place and logged: nothing may change the status now, and no other run waits
// for a slow screen.
void LetGoOfLogAndFolder() {
  ReleaseRunLog();
  platform::UnlockCurrentDirectory();
}

// RA's file is only EXITINFO.N$$ now: it gets its own name back, and the temporary file goes.
// When even that fails, the finished temporary file stays for the next mode O to put in place.
[[noreturn]] void TakeBackSavedCopy(RecordFile& old_file, ErrorNumber error,
                                    StopLocation location) {
  {
    const platform::QuietFailures quiet;
    if (!platform::RenameFile(SavedCopySpelling, DropFileSpelling).Failed())
      static_cast<void>(EraseRecordFile(old_file));
  }
  StopOnIoError(error, location);
}

// Mode O's step 7: RA's file `new_file` keeps its record as EXITINFO.N$$ and the closed
// `old_file` takes the name EXITINFO.BBS. RA's file gets its second name first, so that the drop
// file is never missing; only a file system without hard links takes the two renames, with a
// moment of no EXITINFO.BBS, which the next mode O finishes should the run end there.
void SetAsideAndPutInPlace(RecordFile& new_file, RecordFile& old_file) {
  const ErrorNumber linked = LinkRecordFile(new_file, SavedCopySpelling);
  if (linked == platform::kInvalidFunction) {
    StopIfFailedDiscarding(old_file, RenameRecordFile(new_file, SavedCopySpelling),
                           kORenameToSaved);
    const ErrorNumber kept = LockKept();
    if (kept.Failed()) TakeBackSavedCopy(old_file, kept, kOLockBeforeRenameIntoPlace);
    const ErrorNumber moved = RenameRecordFile(old_file, DropFileSpelling);
    if (moved.Failed()) TakeBackSavedCopy(old_file, moved, kORenameIntoPlace);
  } else {
    StopIfFailedDiscarding(old_file, linked, kOLinkToSaved);
    if (const ErrorNumber kept = LockKept(); kept.Failed()) {
      const platform::QuietFailures quiet;
      static_cast<void>(platform::EraseFile(SavedCopySpelling));
      StopIfFailedDiscarding(old_file, kept, kOLockBeforeReplace);
    }
    ReplaceStep failed_step = ReplaceStep::kReplace;
    const ErrorNumber replaced = ReplaceWithRecordFile(old_file, DropFileSpelling, &failed_step);
    if (replaced.Failed()) {
      if (failed_step == ReplaceStep::kRenameIntoPlace)
        TakeBackSavedCopy(old_file, replaced, kORenameOverErased);
      // RA's file keeps only its own name again: a door script that finds EXITINFO.N$$ runs
      // the door, which must not write RA's layout as its own through the shared file.
      {
        const platform::QuietFailures quiet;
        static_cast<void>(platform::EraseFile(SavedCopySpelling));
      }
      StopIfFailedDiscarding(
          old_file, replaced,
          failed_step == ReplaceStep::kReplace ? kOReplaceIntoPlace : kOEraseReplaced);
    }
  }
}

}  // namespace

void ClaimNodeFolder(const char* log_path) {
  // Another run may hold the folder for a while: the banner shows meanwhile.
  FlushConsole();
  StopIfFailed(platform::LockCurrentDirectory(), kLockFolder);
  StopIfFailed(platform::CheckNoNameReachesAnother(kFolderNames), kCheckLinks);
  if (log_path != nullptr) StopIfFailed(platform::CheckNotAmong(log_path, kFolderNames), kCheckLog);
}

void ConvertNewToOld(const ShortText& program_name) {
  // 1. The replace allowed: a sticky folder that would refuse it would refuse taking the link
  // back too. Mode O's status decides whether a door runs: the log is had before anything
  // changes.
  StopIfFailed(platform::CheckReplaceAllowed(kDropFileName), kOCheckReplace);
  TakeRunLog();
  // 2. EXITINFO.BBS measured: RA's layout, or none and an interrupted run finished.
  std::int32_t size = 0;
  if (!MeasureDropFile(kOldRecordSize, kOFinishLocations, kOEraseLeftover, kOMeasure,
                       kOCloseMeasured, &size)) {
    LetGoOfLogAndFolder();
    ShowConversion(ConvertedTo::kOldLayout);
    return;
  }
  if (size != static_cast<std::int32_t>(kNewRecordSize)) ReportFailure(FailureKind::OldStyleFound);

  // 3. RA's record read and converted.
  RecordFile new_file;
  if (OpenRecordFile(new_file, kDropFileName, kNewRecordSize).Failed())
    ReportFailure(FailureKind::DropFileNotFound);
  StopIfFailed(ReadRecord(new_file, NewRecord), kOReadNew);
  StopIfFailed(CloseRecordFile(new_file), kOCloseNew);

  MapNewToOld(NewRecord, program_name, OldRecord);

  // 4. The old-layout record written whole as EXITINFO.$$$.
  RecordFile old_file;
  StopIfFailed(CreateTemporaryRecordFile(old_file, kTemporaryName, kDropFileName, kOldRecordSize),
               kOCreateTemporary);
  StopIfFailedDiscarding(old_file, WriteRecord(old_file, OldRecord), kOWriteTemporary);
  StopIfFailedDiscarding(old_file, CloseRecordFile(old_file), kOCloseTemporary);

  // 5. A stale saved copy erased, only now that RA's file has proved convertible; one that
  // cannot be opened stays, and the link of step 7 refuses to pass it.
  RecordFile stale;
  if (!OpenRecordFile(stale, kSavedCopyName, kMeasuringRecordSize).Failed()) {
    StopIfFailedDiscarding(old_file, CloseRecordFile(stale), kOCloseStale);
    StopIfFailedDiscarding(old_file, EraseRecordFile(stale), kOEraseStale);
  }
  // 6. The event logged ahead of the change.
  LogConversionAhead(old_file);
  // 7. RA's file set aside as EXITINFO.N$$, the converted file put in its place.
  LearnDropFileSpelling();
  StopIfFailedDiscarding(old_file, LockKept(), kOLockBeforeSetAside);
  SetAsideAndPutInPlace(new_file, old_file);
  // 8. The log and the folder let go, the success line.
  LetGoOfLogAndFolder();
  ShowConversion(ConvertedTo::kOldLayout);
}

void ConvertOldToNew() {
  // 1. EXITINFO.BBS measured: the door's layout, or none and an interrupted run finished.
  std::int32_t size = 0;
  if (!MeasureDropFile(kNewRecordSize, kNFinishLocations, kNEraseLeftover, kNMeasure,
                       kNCloseMeasured, &size)) {
    // The rebuilt file is in place: the saved copy goes, as after the replace.
    RecordFile saved;
    saved.name = kSavedCopyName;
    StopIfFailed(EraseRecordFile(saved), kNEraseInterruptedSaved);
    ShowConversion(ConvertedTo::kNewLayout);
    AppendRunLogEvent();
    return;
  }
  if (size != static_cast<std::int32_t>(kOldRecordSize)) ReportFailure(FailureKind::NewStyleFound);

  // 2. RA's record read back from EXITINFO.N$$.
  RecordFile saved_file;
  if (OpenRecordFile(saved_file, kSavedCopyName, kNewRecordSize).Failed())
    ReportFailure(FailureKind::SavedCopyMissing);
  StopIfFailed(ReadRecord(saved_file, NewRecord), kNReadSaved);
  StopIfFailed(CloseRecordFile(saved_file), kNCloseSaved);

  // 3. The door's record read and merged into RA's.
  RecordFile old_file;
  if (OpenRecordFile(old_file, kDropFileName, kOldRecordSize).Failed())
    ReportFailure(FailureKind::DropFileNotFound);
  StopIfFailed(ReadRecord(old_file, OldRecord), kNReadOld);
  StopIfFailed(CloseRecordFile(old_file), kNCloseOld);

  MapOldToNew(OldRecord, NewRecord);

  // 4. The new-layout record written whole as EXITINFO.$$$.
  RecordFile new_file;
  StopIfFailed(CreateTemporaryRecordFile(new_file, kTemporaryName, kDropFileName, kNewRecordSize),
               kNCreateTemporary);
  StopIfFailedDiscarding(new_file, WriteRecord(new_file, NewRecord), kNWriteTemporary);
  StopIfFailedDiscarding(new_file, CloseRecordFile(new_file), kNCloseTemporary);

  // 5. EXITINFO.$$$ put in the place of the door's file.
  LearnDropFileSpelling();
  StopIfFailedDiscarding(new_file, LockKept(), kNLockBeforeReplace);
  ReplaceStep failed_step = ReplaceStep::kReplace;
  const ErrorNumber replaced = ReplaceWithRecordFile(new_file, DropFileSpelling, &failed_step);
  // Once the door's file is erased the rebuilt one stays, for the next mode N to put in place.
  if (failed_step == ReplaceStep::kRenameIntoPlace) StopIfFailed(replaced, kNRenameIntoPlace);
  StopIfFailedDiscarding(new_file, replaced,
                         failed_step == ReplaceStep::kReplace ? kNReplace : kNEraseDoorFile);
  // 6. The saved copy erased, only once the rebuilt file is in place.
  StopIfFailed(LockKept(), kNLockBeforeEraseSaved);
  StopIfFailed(EraseRecordFile(saved_file), kNEraseSaved);

  // 7. The success line, the event logged.
  ShowConversion(ConvertedTo::kNewLayout);
  AppendRunLogEvent();
}

}  // namespace dropswap
