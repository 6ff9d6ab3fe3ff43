// SPDX-License-Identifier: MIT
#include "app/program_state.h"

namespace dropswap {

// Static storage: all of it is zero before the first step.
ShortText ProgramNameText;
ShortText VersionText;
ShortText TitleText;
ShortText AuthorText;
ShortText TagText;

ShortText ModeText;
const char* LogPath;

}  // namespace dropswap
