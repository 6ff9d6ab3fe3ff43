// SPDX-License-Identifier: MIT
#include "support/door_scripts.h"

#include <sstream>

#include "support/layout_model.h"
#include "support/records.h"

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

}  // namespace dropswap::testing
