// SPDX-License-Identifier: MIT
// The two conversions around a door: new layout to old before it, old back to new after it.
#pragma once

#include "base/short_text.h"

namespace dropswap {

inline constexpr char kDropFileName[] = "EXITINFO.BBS";
inline constexpr char kSavedCopyName[] = "EXITINFO.N$$";
/// Where the next EXITINFO.BBS is written before it is moved into place in one step.
inline constexpr char kTemporaryName[] = "EXITINFO.$$$";

/// Takes the current directory for this run alone, waiting a bounded time for another run,
/// and refuses a folder whose names stand for one another, or for the log `log_path` (null
/// when none was named): stops with 5, nothing changed.
void ClaimNodeFolder(const char* log_path);

/// Mode O: RA's EXITINFO.BBS is kept as EXITINFO.N$$ and an old-layout EXITINFO.BBS takes its
/// place in one step; its password fields hold `program_name`. Logs through the run
/// (dropfile/run_log.h).
/// Returns only after success, with the success line shown and the event logged.
void ConvertNewToOld(const ShortText& program_name);

/// Mode N: the door's EXITINFO.BBS and EXITINFO.N$$ become one new-layout EXITINFO.BBS. Logs
/// through the run (dropfile/run_log.h).
/// Returns only after success, with the success line shown and the event logged.
void ConvertOldToNew();

}  // namespace dropswap
