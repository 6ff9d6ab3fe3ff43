// SPDX-License-Identifier: MIT
// The program-wide state: zero before the first step, alive for the whole run.
#pragma once

#include "dropfile/exit_info.h"
#include "dropfile/short_text.h"

namespace dropswap {

extern OldStyleExitInfo OldRecord;
extern NewStyleExitInfo NewRecord;

extern ShortText TextAlphabet;
extern ShortText ProgramNameText;
extern ShortText VersionText;
extern ShortText TitleText;
extern ShortText AuthorText;
extern ShortText TagText;

/// The upper-cased first argument; its first character is the mode letter.
extern ShortText ModeText;
/// The upper-cased second argument; empty means no logging.
extern ShortText LogPath;
/// The second argument as typed, whatever its length: the name of the log file.
extern const char* LogFileName;

}  // namespace dropswap
