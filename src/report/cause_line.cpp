// SPDX-License-Identifier: MIT
// The line is put together in one buffer and written in one colour: DROPSWAP.COM has one
// 64 KB segment for all of it.
#include "report/cause_line.h"

#include <cstdint>

#include "console/console.h"
#include "dropfile/conversions.h"
#include "dropfile/exit_info.h"
#include "platform/failure_notes.h"
#include "platform/record_files.h"

namespace dropswap {

namespace {

using platform::EntryDescription;
using platform::EntryKind;
using platform::ErrorNumber;
using platform::FailureNote;
using platform::FileRole;

// What each DOS error number means, in the words the cause line uses.
struct ErrorWords {
  std::uint16_t error;
  const char* words;
};

constexpr ErrorWords kErrorWords[] = {
    {1, "not supported by this file system"},
    {2, "file not found"},
    {3, "the folder does not exist"},
    {4, "too many open files"},
    {5, "access denied"},
    {32, "held open by another program"},
    {33, "locked by another program"},
    {100, "read past the end of the file"},
    {101, "the disk is full"},
    // 150 and above: the critical error's code plus 150; the rarer ones go by their number.
    {150, "the disk is write-protected"},
    {152, "the drive is not ready"},
    {154, "data error (CRC)"},
    {162, "general failure"},
};

// What an entry is, where 5 was the answer to it, indexed by EntryKind: null where the error's
// own words say it (a missing entry, a file that may be written).
constexpr const char* kRefusedEntry[] = {
    nullptr,                                     // kMissing
    nullptr,                                     // kFolderMissing
    nullptr,                                     // kFile
    "a directory, not a file",                   // kDirectory
    "a symbolic link, which is never followed",  // kLink
    "a FIFO, not a file",                        // kFifo
    "a device, not a file",                      // kDevice
    "not a regular file",                        // kOther
};

// The entry that stood under a move's new name, by EntryKind.
constexpr const char* kInTheWay[] = {
    "",
    "",
    "",
    " (a directory)",
    " (a symbolic link)",
    " (a FIFO)",
    " (a device)",
    " (not a regular file)",
};

// The checks of the folder's names, and what their 5 means.
struct CheckWords {
  const char* operation;
  const char* words;
};

constexpr CheckWords kCheckWords[] = {
    {"CheckNoNameReachesAnother", "a link under one of the drop files' names reaches another"},
    {"CheckNotAmong", "a drop file or lock, never a log"},
    {"CheckReplaceAllowed", "another user's file in a sticky folder"},
    {"CheckFolderLockKept", "no longer this run's lock (another run took it over)"},
};

class Line {
 public:
  void Add(const char* text) {
    while (*text != 0 && length_ < sizeof characters_) characters_[length_++] = *text++;
  }

  // Printable ASCII only: a byte of another code page would show as some other character.
  void AddName(const char* name) {
    for (; *name != 0 && length_ < sizeof characters_; ++name)
      characters_[length_++] = *name >= 0x20 && *name < 0x7F ? *name : '?';
  }

  void AddNumber(std::uint32_t value) {
    char digits[11];
    char* at = digits + sizeof digits - 1;
    *at = 0;
    do {
      *--at = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    Add(at);
  }

  void AddErrorWords(ErrorNumber error) {
    for (const ErrorWords& known : kErrorWords) {
      if (known.error == error.value) {
        Add(known.words);
        return;
      }
    }
    Add("DOS error ");
    AddNumber(error.value);
  }

  void AddWaited(std::uint32_t milliseconds) {
    Add(" (waited ");
    AddNumber(milliseconds / 1000);
    if (const std::uint32_t tenths = milliseconds % 1000 / 100; tenths != 0) {
      Add(".");
      AddNumber(tenths);
    }
    Add(" s)");
  }

  void AddSubject(const FailureNote& note) {
    if (note.role == FileRole::kFolder) {
      Add("this folder");
    } else {
      if (note.role == FileRole::kLog) Add("log ");
      AddName(note.name[0] != 0 ? note.name : "an open file");
    }
    Add(": ");
  }

  // The cause after "name: ", from the error and what the name finds now.
  void AddEntryCause(const char* name, FileRole role, const char* operation, ErrorNumber error,
                     std::uint32_t waited_milliseconds) {
    const bool looked = name[0] != 0 && role != FileRole::kFolder;
    const EntryDescription entry = looked ? platform::DescribeEntry(name) : EntryDescription{};
    if (looked && error == platform::kAccessDenied && waited_milliseconds == 0) {
      const char* refused = kRefusedEntry[static_cast<std::uint8_t>(entry.kind)];
      // A log may be a link or a device; a FIFO log refuses without its reader.
      if (role == FileRole::kLog && entry.kind == EntryKind::kFifo)
        refused = "a FIFO that nobody reads";
      if (role == FileRole::kLog &&
          (entry.kind == EntryKind::kLink || entry.kind == EntryKind::kDevice))
        refused = nullptr;
      if (entry.kind == EntryKind::kFile && entry.read_only)
        refused = "access denied (the file is read-only)";
      // A file that was to be made and is not there: the folder, as far as the run can tell.
      if (entry.kind == EntryKind::kMissing &&
          (Is(operation, "CreateNewFile") || Is(operation, "CreateTextFile") ||
           Is(operation, "OpenLockFile")))
        refused = "access denied (it cannot be made there)";
      if (refused != nullptr) {
        Add(refused);
        return;
      }
    }
    AddErrorWords(error);
    if (looked && error == platform::kReadPastEnd && entry.kind == EntryKind::kFile) {
      Add(" (it holds ");
      AddNumber(static_cast<std::uint32_t>(entry.size));
      Add(" bytes)");
    }
    if (waited_milliseconds != 0) AddWaited(waited_milliseconds);
  }

  void AddNoteCause(const FailureNote& note) {
    const std::uint32_t waited = note.waited_milliseconds;
    if (waited != 0 && note.error == platform::kAccessDenied && note.role != FileRole::kRecord) {
      if (note.role != FileRole::kLog) {
        Add("another run holds this folder");
      } else if (Is(note.operation, "WriteTextFile")) {
        AddSubject(note);
        Add("nobody took the event");
      } else {
        Add("another program holds the log ");
        AddName(note.name);
      }
      AddWaited(waited);
      return;
    }
    // A move refused because its new name was taken: the entry there is the cause.
    if (note.in_the_way[0] != 0) {
      AddName(note.in_the_way);
      Add(": in the way");
      const EntryDescription entry = platform::DescribeEntry(note.in_the_way);
      Add(entry.kind == EntryKind::kFile && entry.read_only
              ? " (the file is read-only)"
              : kInTheWay[static_cast<std::uint8_t>(entry.kind)]);
      return;
    }
    AddSubject(note);
    if (note.error == platform::kAccessDenied) {
      for (const CheckWords& check : kCheckWords) {
        if (Is(note.operation, check.operation)) {
          Add(check.words);
          return;
        }
      }
    }
    AddEntryCause(note.name, note.role, note.operation, note.error, waited);
  }

  void AddLayoutCause() {
    const EntryDescription entry = platform::DescribeEntry(kDropFileName);
    Add(kDropFileName);
    Add(": ");
    if (entry.kind != EntryKind::kFile) {
      Add("no longer a file");
      return;
    }
    const auto size = static_cast<std::uint32_t>(entry.size);
    AddNumber(size);
    Add(" bytes, ");
    if (size == kNewRecordSize) {
      Add("the new layout (v2.00)");
    } else if (size == kOldRecordSize) {
      Add("the old layout (v1.10/v1.11)");
    } else {
      Add("neither layout (2363 or 1493)");
    }
  }

  // Why `name` did not open for reading and writing.
  void AddOpenCause(const char* name) {
    Add(name);
    Add(": ");
    if (const FailureNote* note = platform::LatestFailureNaming(FileRole::kRecord, name)) {
      AddEntryCause(name, FileRole::kRecord, note->operation, note->error,
                    note->waited_milliseconds);
      return;
    }
    const bool missing = platform::DescribeEntry(name).kind == EntryKind::kMissing;
    AddEntryCause(name, FileRole::kRecord, "OpenExistingFile",
                  missing ? platform::kFileNotFound : platform::kAccessDenied, 0);
  }

  void Show() {
    Cyan({characters_, length_});
    EndLine();
  }

 private:
  static bool Is(const char* operation, const char* name) {
    if (operation == nullptr) return false;
    while (*operation != 0 && *operation == *name) ++operation, ++name;
    return *operation == *name;
  }

  char characters_[160] = {};
  std::uint32_t length_ = 0;
};

static_assert(kNewRecordSize == 2363 && kOldRecordSize == 1493, "the layout cause names both");

}  // namespace

void ShowFailureCause(FailureKind kind) {
  Line line;
  switch (kind) {
    case FailureKind::NewStyleFound:
    case FailureKind::OldStyleFound:
      line.AddLayoutCause();
      break;
    case FailureKind::DropFileNotFound:
      line.AddOpenCause(kDropFileName);
      break;
    case FailureKind::SavedCopyMissing:
      line.AddOpenCause(kSavedCopyName);
      break;
    case FailureKind::UsageRequested:
      return;
  }
  line.Show();
}

void ShowStopCause(ErrorNumber error) {
  // One empty row above it, as above the closing line.
  EndOpenRow();
  EndLine();
  Line line;
  if (const FailureNote* note = platform::LatestFailureWith(error)) {
    line.AddNoteCause(*note);
  } else {
    line.Add("a file operation failed: ");
    line.AddErrorWords(error);
  }
  line.Show();
}

}  // namespace dropswap
