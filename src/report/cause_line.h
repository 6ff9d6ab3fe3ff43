// SPDX-License-Identifier: MIT
// The one line that names why a run failed, after the texts the program has always shown: the
// file in question and its cause in words, from what the platform layer noted of the failed
// operation and what it sees of the file now.
#pragma once

#include "base/ways_out.h"
#include "platform/errors.h"

namespace dropswap {

#ifndef DROPSWAP_WITHOUT_FAILURE_NOTES

/// Below a failure kind's closing line (kinds 4 to 7): what of EXITINFO.BBS or EXITINFO.N$$
/// made it fail, such as "EXITINFO.BBS: a directory, not a file".
void ShowFailureCause(FailureKind kind);

/// On the screen of a run that stops with `error`, one row below what it showed: the file and
/// the cause, such as "log /bbs/ra/logs/ra.log: the folder does not exist".
void ShowStopCause(platform::ErrorNumber error);

#else

// A test build without the notes the line is made from (platform/failure_notes.h).
inline void ShowFailureCause(FailureKind /*kind*/) {}
inline void ShowStopCause(platform::ErrorNumber /*error*/) {}

#endif

}  // namespace dropswap
