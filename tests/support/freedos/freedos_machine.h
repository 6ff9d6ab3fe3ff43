// SPDX-License-Identifier: MIT
// One boot of FreeDOS in QEMU over a table of cases: each case is a folder on C: made here with
// mtools, one batch file walks them and starts each program through HOLDRUN.COM, whose result
// line comes on COM1, and the disks are read back with mtools afterwards.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace dropswap::testing::freedos {

/// A file put on a disk before the boot.
struct DiskFile {
  std::string name;  // 8.3, upper case
  Bytes bytes;
  int age_seconds = 0;     // dated this long before the boot
  std::string attributes;  // set with mattrib before the boot: "HS" (hidden, system)
};

struct FreeDosCase {
  std::string name;  // 8 letters and digits at most: its folder C:\NAME, its marks on COM1
  std::vector<DiskFile> files;
  /// Where it runs: empty for its own folder, else a DOS path ("B:\O").
  std::string folder;
  /// Batch lines run there first ("A:\ATTRIB.COM +R EXITINFO.BBS").
  std::vector<std::string> before;
  std::string hold = "-";  // HOLDRUN.COM's HOLD: FILE:MM or FILE:MML
  std::string program = "A:\\DROPSWAP.COM";
  std::string tail;  // the program's command tail ("O C:\RA.LOG")
  /// A batch line run instead of HOLDRUN.COM, with the console on COM1 (CTTY AUX): no status.
  std::string command;
};

/// What came of a case: HOLDRUN.COM's line, and what the program wrote to standard output.
struct CaseResult {
  bool ran = false;  // HOLDRUN.COM's line came
  int status = -1;
  int how_ended = -1;  // 0 normally, 1 Ctrl+C, 2 critical error, 3 resident
  int exec_error = -1;
  int hold_error = -1;  // the error of HOLD's open or lock, 0 when the file was held
  std::string standard_output;
  /// COM1 between the case's mark and its result line (a log named AUX, the console of a
  /// command).
  std::string serial;
};

struct BootOptions {
  bool share = true;  // SHARE.COM loaded first
  /// B: as boot.sh takes it: "" none, "empty" (no diskette), "IMAGE" or "ro:IMAGE", an image
  /// that `prepare` makes in the root folder.
  std::string b_drive;
  std::function<void(const std::string& root)> prepare;
  std::vector<DiskFile> c_root_files;  // put in C:\ (the door's batch file)
  int limit_seconds = 300;
};

/// mtools with the settings of these tests, in `folder`; its output, failing the test (and
/// setting `ok` false) when the command fails.
std::string Mtools(const std::string& folder, const std::string& command, bool* ok = nullptr);

/// Every file of a FAT image (mtools drive spec) by its path there ("O/EXITINFO.BBS").
std::map<std::string, Bytes> ImageFiles(const std::string& folder, const std::string& image);

class FreeDosMachine {
 public:
  FreeDosMachine(std::string kit, std::string dos_build, std::string holdrun,
                 std::vector<FreeDosCase> cases, BootOptions options = {});

  /// Prepares the disks, boots once and reads the results back; false (with `error`) when the
  /// machine did not reach the end of its batch file.
  bool Boot(std::string* error);

  const CaseResult& Result(const std::string& name) const;
  /// The files of the case's folder C:\NAME after the boot, by name.
  std::map<std::string, Bytes> Files(const std::string& name) const;
  /// mattrib's letters of a file of the case's folder after the boot ("A", "AHS").
  std::string Attributes(const std::string& name, const std::string& file) const;
  /// A file's time stamp on C: after the boot, as the host reads it (mcopy -m).
  std::filesystem::file_time_type Time(const std::string& name, const std::string& file) const;
  /// The host's clock just before the boot and just after it.
  std::filesystem::file_time_type booted() const { return booted_; }
  std::filesystem::file_time_type stopped() const { return stopped_; }
  const std::string& serial() const { return serial_; }
  const ScratchDir& root() const { return root_; }

 private:
  std::string kit_;
  std::string dos_build_;
  std::string holdrun_;
  std::vector<FreeDosCase> cases_;
  BootOptions options_;
  ScratchDir root_;
  std::string c_spec_;
  std::string serial_;
  std::map<std::string, CaseResult> results_;
  std::map<std::string, std::string> attributes_;  // by path on C:, "NAME/FILE"
  std::filesystem::file_time_type booted_;
  std::filesystem::file_time_type stopped_;
};

}  // namespace dropswap::testing::freedos
