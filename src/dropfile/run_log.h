// SPDX-License-Identifier: MIT
// What a conversion asks of the run's log. The run defines it (app/run_log.cpp): it knows
// whether a log was named and in which mode it runs; with no log, each step does nothing and
// succeeds.
#pragma once

#include "platform/errors.h"

namespace dropswap {

/// Mode O, before anything changes: the log found or created and held, or the run stopped.
void TakeRunLog();

/// Mode O, just before the change: the conversion's event into the log held. Until
/// ReleaseRunLog, any stop cuts it back off again.
platform::ErrorNumber WriteRunLogEvent();

/// That event made as durable as the system reports, the log still held.
platform::ErrorNumber CommitRunLogEvent();

/// The change is in place: the log held goes; its failures change nothing.
void ReleaseRunLog();

/// Mode N, after the change: the conversion's event on its own, or the run stopped.
void AppendRunLogEvent();

}  // namespace dropswap
