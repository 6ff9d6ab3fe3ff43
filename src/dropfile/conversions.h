// The two conversions around a door: new layout to old before it, old back to new after it.
#pragma once

namespace dropswap {

inline constexpr char kDropFileName[] = "EXITINFO.BBS";
inline constexpr char kSavedCopyName[] = "EXITINFO.N$$";
/// Where the next EXITINFO.BBS is written before it is moved into place in one step.
inline constexpr char kTemporaryName[] = "EXITINFO.$$$";

/// Mode O: RA's EXITINFO.BBS becomes EXITINFO.N$$ and an old-layout EXITINFO.BBS is written.
/// Returns only after success, with the success line shown and the event logged.
void ConvertNewToOld();

/// Mode N: the door's EXITINFO.BBS and EXITINFO.N$$ become one new-layout EXITINFO.BBS.
/// Returns only after success, with the success line shown and the event logged.
void ConvertOldToNew();

}  // namespace dropswap
