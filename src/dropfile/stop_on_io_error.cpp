// SPDX-License-Identifier: MIT
#include "dropfile/stop_on_io_error.h"

#include "console/console.h"
#include "log/event_log.h"
#include "platform/process.h"
#include "report/cause_line.h"

namespace dropswap {

namespace {

void PutDigits(char* at, unsigned value, int count, unsigned base) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = count - 1; i >= 0; --i) {
    at[i] = kDigits[value % base];
    value /= base;
  }
}

}  // namespace

void FormatStopLine(ErrorNumber error, StopLocation location, char (&line)[kStopLineLength]) {
  constexpr char kTemplate[] = "Runtime error 000 at 0000:0000.\r\n";
  static_assert(sizeof kTemplate - 1 == kStopLineLength);
  for (std::uint32_t i = 0; i < kStopLineLength; ++i) line[i] = kTemplate[i];
  PutDigits(line + 14, error.value, 3, 10);
  PutDigits(line + 21, location.segment, 4, 16);
  PutDigits(line + 26, location.offset, 4, 16);
}

void StopOnIoError(ErrorNumber error, StopLocation location) {
  // The log agrees with the status: no event of a change the run did not make.
  AbandonLog();
  ShowStopCause(error);
  CloseConsole();
  char line[kStopLineLength];
  FormatStopLine(error, location, line);
  WriteStandardOutputLine({line, kStopLineLength});
  platform::EndProcess(static_cast<std::uint8_t>(error.value));
}

}  // namespace dropswap
