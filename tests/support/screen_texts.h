// SPDX-License-Identifier: MIT
// What the program shows on a plain console, as black-box tests expect it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace dropswap::testing {

inline constexpr char kBullet[] = "\xE2\x96\xA0";  // U+25A0, the bullet as UTF-8

inline const std::string kBanner =
    "DROPSWAP v0.50 EXITINFO.BBS layout swapper\n"
    "By the DROPSWAP developers\n";
/// Begins with the line end that ends the row the cursor stands on.
inline const std::string kClosing =
    std::string("\n") + kBullet + " Thanks for using DROPSWAP. [Doors keep running]\n";
inline const std::string kToOldLine =
    std::string(kBullet) + " Converting EXITINFO.BBS (v2.00) to EXITINFO.BBS (v1.10/v1.11).\n";
inline const std::string kToNewLine =
    std::string(kBullet) + " Converting EXITINFO.BBS (v1.10/v1.11) to EXITINFO.BBS (v2.00).\n";

/// A failure kind's screen (the rows between the banner's empty row and the closing line)
/// and the message of its log event.
struct KindScreen {
  int kind;
  std::string screen;
  std::string log_text;
};

inline const KindScreen kNewStyleFound = {
    4,
    std::string(kBullet) +
        " ERROR: a new style (v2.00) of EXITINFO.BBS has been found while\n"
        "         DROPSWAP expected an old style (v1.10/v1.11) of EXITINFO.BBS.\n",
    "EXITINFO (v2.00) found EXITINFO (v1.11) expected."};
inline const KindScreen kDropFileNotFound = {
    5, std::string(kBullet) + " ERROR: EXITINFO.BBS not found in the current DIRECTORY.\n",
    "EXITINFO.BBS not found."};
// No line end: the closing line's own line end closes the row.
inline const KindScreen kSavedCopyMissing = {
    6, std::string(kBullet) + " ERROR: EXITINFO.N$$ missing can't convert to NEW format.",
    "EXITINFO.N$$ missing can't create NEW format."};
inline const KindScreen kOldStyleFound = {
    7,
    std::string(kBullet) +
        " ERROR: an old style (v1.10/v1.11) of EXITINFO.BBS has been found while\n"
        "         DROPSWAP expected a new style (v2.00) EXITINFO.BBS.\n",
    "EXITINFO (v1.11) found EXITINFO (v2.00) expected."};

/// A line as the screen shows it: broken after every 80 columns, as the PC screen breaks it,
/// and ended.
inline std::string ScreenRows(const std::string& line) {
  std::string rows;
  for (std::size_t at = 0; at < line.size(); at += 80) {
    rows += line.substr(at, 80);
    if (at + 80 <= line.size()) rows += "\n";
  }
  return rows + "\n";
}

/// The line below a failure kind's closing line, or one empty row below what a stopped run showed,
/// that names the cause: "what: why".
inline std::string CauseLine(const std::string& what, const std::string& why) {
  return ScreenRows(what + ": " + why);
}

/// What the cause line calls each DOS error number.
inline std::string ErrorWords(int error) {
  switch (error) {
    case 2:
      return "file not found";
    case 3:
      return "the folder does not exist";
    case 5:
      return "access denied";
    case 32:
      return "held open by another program";
    case 33:
      return "locked by another program";
    case 100:
      return "read past the end of the file";
    case 101:
      return "the disk is full";
    case 150:
      return "the disk is write-protected";
    case 152:
      return "the drive is not ready";
    case 154:
      return "data error (CRC)";
    case 162:
      return "general failure";
    default:
      return "DOS error " + std::to_string(error);
  }
}

/// EXITINFO.BBS of `size` bytes, as the cause line of kinds 4 and 7 names it.
inline std::string LayoutCause(std::size_t size) {
  const std::string layout = size == 2363   ? "the new layout (v2.00)"
                             : size == 1493 ? "the old layout (v1.10/v1.11)"
                                            : "neither layout (2363 or 1493)";
  return CauseLine("EXITINFO.BBS", std::to_string(size) + " bytes, " + layout);
}

/// The cause lines of a wait for another run, or for the log, that ran out after `seconds`.
inline std::string HeldFolderCause(const std::string& seconds) {
  return ScreenRows("another run holds this folder (waited " + seconds + " s)");
}
inline std::string HeldLogCause(const std::string& log, const std::string& seconds) {
  return ScreenRows("another program holds the log " + log + " (waited " + seconds + " s)");
}

/// The PC colours the program writes in, as the screen models give a row's runs.
inline constexpr int kCyan = 3, kLightRed = 12, kYellow = 14;
/// A row as runs of one colour each.
using Runs = std::vector<std::pair<int, std::string>>;

inline const Runs kBannerRuns[2] = {
    {{kYellow, "DROPSWAP v0.50"}, {kCyan, " EXITINFO.BBS layout swapper"}},
    {{kCyan, "By the DROPSWAP developers"}}};
/// The closing line in colour, its bullet as the code page 437 byte.
inline const Runs kClosingRuns = {
    {kYellow, "\xFE "}, {kCyan, "Thanks for using "},    {kYellow, "DROPSWAP"},
    {kCyan, ". ["},     {kYellow, "Doors keep running"}, {kCyan, "]"}};

}  // namespace dropswap::testing
