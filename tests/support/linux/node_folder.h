// SPDX-License-Identifier: MIT
// What the tests of hostile folders share: the records, a folder's contents as a map, and the
// states a run leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/records.h"
#include "support/scratch_dir.h"

namespace dropswap::testing {

/// RA's record, the door's, and what the conversions must make of them (the layout model's).
struct NodeRecords {
  Bytes sample = SampleNewRecord();
  Bytes old = ExpectedOldRecord(sample);
  Bytes door = DoorRecord(old);
  Bytes merged = ExpectedNewRecord(door, sample);

  static Bytes DoorRecord(Bytes record);
};

const NodeRecords& TheNodeRecords();

/// What a file holds, as Contents describes it: one of the records by name, else its bytes.
inline constexpr char kRasRecord[] = "RA's record";
inline constexpr char kOldLayoutOfRasRecord[] = "the old layout of RA's record";
inline constexpr char kDoorsRecord[] = "the door's record";
inline constexpr char kMergedRecord[] = "the door's record merged into RA's";

/// Name to contents: a record by its name above, any other file's bytes; a symbolic link reads
/// "link to TARGET", a FIFO "fifo", anything else that is no regular file "other".
using FolderContents = std::map<std::string, std::string>;

std::string Described(const std::string& bytes);

FolderContents Contents(const std::string& folder);
inline FolderContents Contents(const ScratchDir& dir) { return Contents(dir.path()); }

std::string AsText(const Bytes& bytes);

/// The node folder after a mode O, or a mode N, that converted.
FolderContents ConvertedO();
FolderContents ConvertedN();

/// RA's file for mode O; the door's file and RA's saved copy for mode N.
void WriteModeInput(const std::string& folder, char mode);

/// "Runtime error NNN at SSSS:OOOO." and its line end.
std::string StopLine(int error, const char* location);

/// The start of every "Runtime error" line with this number.
std::string StopLineStart(int error);

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

/// Writes `bytes` to `path`, creating or emptying it; false when it could not.
bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace dropswap::testing

namespace dropswap::testing {

/// The number of the first file operation `operation` on `name` in the fault runner's trace of
/// a run with `settings` in a fresh folder holding `mode`'s input; 0 when there is none.
std::uint32_t OperationNumber(const std::vector<std::string>& settings, char mode,
                              const std::string& operation, const std::string& name);

}  // namespace dropswap::testing
