// SPDX-License-Identifier: MIT
#include "app/program_state.h"

namespace dropswap {

// Static storage: all of it is zero before the first step, which decides the bytes behind
// every text of the old-layout file.
OldStyleExitInfo OldRecord;
NewStyleExitInfo NewRecord;

ShortText TextAlphabet;
ShortText ProgramNameText;
ShortText VersionText;
ShortText TitleText;
ShortText AuthorText;
ShortText TagText;

ShortText ModeText;
ShortText LogPath;
const char* LogFileName;

}  // namespace dropswap
