// SPDX-License-Identifier: MIT
// The run's log as a conversion asks for it (dropfile/run_log.h): the log named on the command
// line, in the run's mode.
#include "dropfile/run_log.h"

#include "app/program_state.h"
#include "log/event_log.h"

namespace dropswap {

namespace {

char ModeLetter() { return static_cast<char>(ModeText[1]); }

}  // namespace

void TakeRunLog() {
  if (LogNamed()) TakeLog(LogPath);
}

platform::ErrorNumber WriteRunLogEvent() {
  return LogNamed() ? WriteConversionEvent(ModeLetter()) : platform::kSuccess;
}

platform::ErrorNumber CommitRunLogEvent() {
  return LogNamed() ? CommitConversionEvent() : platform::kSuccess;
}

void ReleaseRunLog() { ReleaseLog(); }

void AppendRunLogEvent() {
  if (LogNamed()) WriteLogEvent(LogPath, ModeLetter(), ShortText{});
}

}  // namespace dropswap
