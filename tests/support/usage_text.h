// SPDX-License-Identifier: MIT
// What the program writes to standard output when a user asks for its usage or its version,
// as plain text with LF line ends and UTF-8 bullets, the way each platform's tests convert it.
#pragma once

#include <fstream>
#include <string>

#include "support/screen_texts.h"

namespace dropswap::testing {

/// The usage screen's 17 rows, each ended.
inline const std::string kUsageText =
    std::string(kBullet) + " Use : DROPSWAP <O|N> [LogFile path and Name]\n" + "\n" + kBullet +
    " O       : Convert NEW (v2.00)       -> OLD (v1.10/v1.11) EXITINFO.BBS\n" + kBullet +
    " N       : Convert OLD (v1.10/v1.11) -> NEW (v2.00)       EXITINFO.BBS\n" + "\n" + kBullet +
    " Example : - DROPSWAP.EXE O C:\\RA\\RA1\\RA.LOG\n"
    "              Convert NEW style EXITINFO.BBS to OLD style and LOG it!\n"
    "            - DROPSWAP.EXE N\n"
    "              Convert OLD style EXITINFO.BBS to NEW style and NO LOGGING.\n"
    "\n" +
    kBullet +
    " NOTE    : - You MUST use the O before the N. DROPSWAP will make a file called\n"
    "              EXITINFO.N$$ containing all needed information to created a new\n"
    "              EXITINFO.BBS when converting from v1.10/v1.11 style back to \n"
    "              EXITINFO.BBS of the v2.00.\n"
    "            - If a DOOR gets the PASSWORD out of the EXITINFO.BBS this will\n"
    "              be set to: DROPSWAP. This is because RA doesn't keep the PASSWORD\n"
    "              stored as a string anymore but as CRC.\n";

/// The usage screen and the row below it that shows `command_line`, mode O as a sysop of the
/// system types it.
inline std::string HelpText(const std::string& command_line) {
  return kUsageText + kBullet + " This OS : - " + command_line + "\n";
}

/// The name, the version CMake gives, and the copyright line of LICENSE under its licence's name.
inline std::string VersionText() {
  std::ifstream licence(std::string(DROPSWAP_SOURCE_DIR) + "/LICENSE");
  std::string copyright;
  for (std::string line; std::getline(licence, line);) {
    if (line.rfind("Copyright ", 0) == 0) copyright = line;
  }
  return std::string("DROPSWAP ") + DROPSWAP_VERSION + "\nMIT License. " + copyright + ".\n";
}

/// `text` with CR LF line ends, as Windows and DOS write it.
inline std::string WithCrLf(const std::string& text) {
  std::string converted;
  for (const char character : text) {
    if (character == '\n') converted += '\r';
    converted += character;
  }
  return converted;
}

}  // namespace dropswap::testing
