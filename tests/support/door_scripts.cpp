// SPDX-License-Identifier: MIT
#include "support/door_scripts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/layout_model.h"
#include "support/records.h"
#include "support/run_program.h"
#include "support/screen_texts.h"

namespace dropswap::testing {

namespace {

Bytes Spent(Bytes record) {
  PutWord(record, kOldTimeLeftOffset,
          static_cast<std::uint16_t>(GetWord(record, kOldTimeLeftOffset) - kMinutesSpentByDoor));
  return record;
}

}  // namespace

Records::Records()
    : sample(SampleNewRecord()),
      old(ExpectedOldRecord(sample)),
      door(Spent(old)),
      merged(ExpectedNewRecord(door, sample)) {}

std::string Described(const Directory& directory) {
  const Records r;
  std::string listing;
  for (const auto& [name, bytes] : directory) {
    listing += "\n  " + name + ": ";
    if (bytes == r.sample)
      listing += "RA's record";
    else if (bytes == r.old)
      listing += "the old layout of RA's record";
    else if (bytes == r.door)
      listing += "the door's record";
    else if (bytes == r.merged)
      listing += "RA's record with the door's change";
    else
      listing += std::to_string(bytes.size()) + " bytes of none of these";
  }
  return directory.empty() ? " (empty)" : listing;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<SpellingCase> SpellingCases(const Records& r, StatusLine mode_o_skipped,
                                        StatusLine mode_n_failed) {
  return {
      {"RA 2.00's EXITINFO.BBS",
       "EXITINFO.BBS",
       DropFile::kRas,
       false,
       "1493\n",
       {},
       {{"EXITINFO.BBS", r.merged}}},
      {"RA 2.00's file as exitinfo.bbs",
       "exitinfo.bbs",
       DropFile::kRas,
       false,
       "1493\n",
       {},
       {{"exitinfo.bbs", r.merged}}},
      {"no drop file", "EXITINFO.BBS", DropFile::kNone, false, "", {mode_o_skipped(5)}, {}},
      {"the old layout already",
       "EXITINFO.BBS",
       DropFile::kOldLayout,
       false,
       "",
       {mode_o_skipped(7)},
       {{"EXITINFO.BBS", r.old}}},
      {"the old layout already, as exitinfo.bbs",
       "exitinfo.bbs",
       DropFile::kOldLayout,
       false,
       "",
       {mode_o_skipped(7)},
       {{"exitinfo.bbs", r.old}}},
      {"a door that takes EXITINFO.N$$ away",
       "EXITINFO.BBS",
       DropFile::kRas,
       true,
       "1493\n",
       {mode_n_failed(6)},
       {{"EXITINFO.BBS", r.door}}},
  };
}

std::vector<NodeFolderCase> NodeFolderCases(const Records& r) {
  return {
      {"the node folder given", true, {{"EXITINFO.BBS", r.merged}}, {{"EXITINFO.BBS", r.sample}}},
      {"no node folder given", false, {{"EXITINFO.BBS", r.sample}}, {{"EXITINFO.BBS", r.merged}}},
  };
}

const std::string kToOldEvent = "DROPSWAP Converting EXITINFO.BBS to OLD format.";
const std::string kToNewEvent = "DROPSWAP Converting EXITINFO.BBS to NEW format.";

void ExpectOutcome(const ScriptOutcome& seen, const ExpectedOutcome& expected,
                   const std::string& output) {
  EXPECT_EQ(seen.lines, expected.lines) << output;
  EXPECT_EQ(seen.door_runs, expected.door_runs) << "the door's runs";
  EXPECT_EQ(Described(seen.folder), Described(expected.folder)) << "the node folder";
  if (expected.events) {
    EXPECT_EQ(seen.events, *expected.events) << "the log's events";
  }
}

ExpectedOutcome TwiceAtOnce(const Records& r, const std::string& spelling,
                            StatusLine mode_o_skipped) {
  return {{mode_o_skipped(7)},
          "1493\n",  // once, on the old layout
          {{spelling, r.merged}},
          std::vector<std::string>{kToOldEvent, "DROPSWAP ERROR: " + kOldStyleFound.log_text,
                                   kToNewEvent}};
}

std::vector<std::string> KilledModeOLines(StatusLine mode_o_skipped) {
  return {mode_o_skipped(128 + kKillSignal)};
}

std::vector<KilledState> StatesAfterAKilledModeO(const Records& r, const std::string& spelling,
                                                 StatusLine mode_o_skipped) {
  // The saved copy is spelled as RA's file is.
  const std::string saved = spelling[0] == 'e' ? "exitinfo.n$$" : "EXITINFO.N$$";
  const Directory converted = {{spelling, r.old}, {saved, r.sample}};
  const ExpectedOutcome door_runs = {{}, "1493\n", {{spelling, r.merged}}, std::nullopt};
  return {
      {"RA's file as it was", {{spelling, r.sample}}, door_runs},
      {"RA's file under both names", {{spelling, r.sample}, {saved, r.sample}}, door_runs},
      {"converted", converted, {{mode_o_skipped(7)}, "", converted, std::nullopt}},
  };
}

Directory WithoutKilledRunsLeftovers(Directory folder) {
  folder.erase("EXITINFO.$$$");
  folder.erase("EXITINFO.LCK");
  return folder;
}

void ExpectAKilledModeOLosesNothing(const std::vector<KilledState>& states,
                                    const ScriptOutcome& killed, const std::string& killed_output,
                                    const ScriptOutcome& next, const std::string& next_output,
                                    StatusLine mode_o_skipped) {
  EXPECT_EQ(killed.lines, KilledModeOLines(mode_o_skipped)) << killed_output;
  EXPECT_EQ(killed.door_runs, "");
  const Directory left = WithoutKilledRunsLeftovers(killed.folder);
  const KilledState* state = nullptr;
  for (const KilledState& candidate : states)
    if (left == candidate.left) state = &candidate;
  ASSERT_NE(state, nullptr) << "RA's record is not whole where the next run looks for it:"
                            << Described(left);
  for (const std::string& event : killed.events) EXPECT_NE(event, kToNewEvent);
  SCOPED_TRACE(std::string("the killed run left ") + state->name);
  ExpectOutcome(next, state->next, next_output);
}

}  // namespace dropswap::testing
