// SPDX-License-Identifier: MIT
// What the tests of the shipped door scripts share, whichever shell runs them: the records a
// round trip through the test door leaves, a folder shown by the records it holds, the cases
// of a drop file in either spelling, and where a script works with and without a node folder
// given.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace dropswap::testing {

/// What the test door takes of the caller's time.
inline constexpr std::uint16_t kMinutesSpentByDoor = 15;

/// RA's record, what the door gets and leaves, and what RA gets back, from the layout model.
struct Records {
  Bytes sample;
  Bytes old;
  Bytes door;
  Bytes merged;
  Records();
};

using Directory = std::map<std::string, Bytes>;

/// The folder by names and the records they hold, as a failure shows it.
std::string Described(const Directory& directory);

/// The text's lines, without their line ends (LF or CR LF).
std::vector<std::string> Lines(const std::string& text);

/// The line the script writes when a mode ended with `status`.
using StatusLine = std::string (*)(int status);

enum class DropFile : std::uint8_t { kNone, kRas, kOldLayout };

/// A node folder before the script runs, and what the script must leave.
struct SpellingCase {
  const char* name;
  const char* spelling;
  DropFile drop_file;
  bool door_loses_saved_copy;
  const char* door_runs;  // the sizes of the drop file the door got, one a line
  std::vector<std::string> lines;
  Directory after;
};

/// RA's file in either spelling, no drop file, the old layout already, a door that takes
/// EXITINFO.N$$ away: the door runs only after a conversion.
std::vector<SpellingCase> SpellingCases(const Records& records, StatusLine mode_o_skipped,
                                        StatusLine mode_n_failed);

/// A script given the node folder as its first argument, started from another folder, or given
/// none: it works in the folder given, or else in the one it falls back to (door.sh's own
/// setting, DOOR.BAT's current directory). Both hold RA's EXITINFO.BBS before it runs.
struct NodeFolderCase {
  const char* name;
  bool node_given;
  Directory node_after;
  Directory fallback_after;
};

std::vector<NodeFolderCase> NodeFolderCases(const Records& records);

/// The spellings of RA's file that the cases below run with.
inline constexpr const char* kRasSpellings[] = {"EXITINFO.BBS", "exitinfo.bbs"};

/// What one call of a script (or two at once) left: its status lines, the door's runs, the
/// node folder's drop files and the first line of each event in the log.
struct ScriptOutcome {
  std::vector<std::string> lines;
  std::string door_runs;
  Directory folder;
  std::vector<std::string> events;
};

/// What a script must leave; the events are checked only where given.
struct ExpectedOutcome {
  std::vector<std::string> lines;
  std::string door_runs;
  Directory folder;
  std::optional<std::vector<std::string>> events;
};

/// Compares each part, naming the part that differs and showing the script's output.
void ExpectOutcome(const ScriptOutcome& seen, const ExpectedOutcome& expected,
                   const std::string& output);

/// The same script started twice at once in one folder holding RA's file as `spelling`: the
/// second dropswap O waits for the first and meets the old layout (7), the door runs once.
ExpectedOutcome TwiceAtOnce(const Records& records, const std::string& spelling,
                            StatusLine mode_o_skipped);

/// The status lines of a call whose dropswap O was killed: the door and dropswap N skipped.
std::vector<std::string> KilledModeOLines(StatusLine mode_o_skipped);

/// A folder a killed dropswap O may leave, RA's record whole where the next run looks for it,
/// and what the script's next call makes of it.
struct KilledState {
  const char* name;
  Directory left;
  ExpectedOutcome next;
};

/// RA's file as it was, under both names, or converted; in `spelling`'s letter case.
std::vector<KilledState> StatesAfterAKilledModeO(const Records& records,
                                                 const std::string& spelling,
                                                 StatusLine mode_o_skipped);

/// The folder without what a killed run leaves for the next to clear: the temporary file,
/// which the next run removes, and the lock, which it takes over at once.
Directory WithoutKilledRunsLeftovers(Directory folder);

/// A call of the script whose dropswap O was killed (`killed`, with what the script showed) and
/// the next call of the script (`next`): the door and dropswap N skipped, RA's record whole in
/// one of `states`, no conversion to the new layout logged, and the next call doing what that
/// state asks.
void ExpectAKilledModeOLosesNothing(const std::vector<KilledState>& states,
                                    const ScriptOutcome& killed, const std::string& killed_output,
                                    const ScriptOutcome& next, const std::string& next_output,
                                    StatusLine mode_o_skipped);

/// The first lines of the events of a conversion to the old and to the new layout.
extern const std::string kToOldEvent;
extern const std::string kToNewEvent;

}  // namespace dropswap::testing
