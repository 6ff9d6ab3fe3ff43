// SPDX-License-Identifier: MIT
// What the program shows on a plain console, as black-box tests expect it.
#pragma once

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
