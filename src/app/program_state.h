// SPDX-License-Identifier: MIT
// The program-wide state: zero before the first step, alive for the whole run.
#pragma once

#include "base/short_text.h"

namespace dropswap {

/// The display texts, composed from TextAlphabet (base/alphabet.h).
extern ShortText ProgramNameText;
extern ShortText VersionText;
extern ShortText TitleText;
extern ShortText AuthorText;
extern ShortText TagText;

/// The upper-cased first argument; its first character is the mode letter.
extern ShortText ModeText;
/// The second argument as the file layer takes it, whatever its length: the log's name; null
/// or empty when none was named.
extern const char* LogPath;

/// Whether the run logs: a log was named.
inline bool LogNamed() { return LogPath != nullptr && LogPath[0] != 0; }

}  // namespace dropswap
