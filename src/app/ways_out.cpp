// SPDX-License-Identifier: MIT
// The run's two ways out (base/ways_out.h): a failure the run detected, and a file operation
// that stops it.
#include "base/ways_out.h"

#include <string_view>

#include "app/driver.h"
#include "app/program_state.h"
#include "console/console.h"
#include "log/event_log.h"
#include "platform/process.h"
#include "report/cause_line.h"
#include "report/usage_screen.h"

namespace dropswap {

namespace {

// The screens as tables of their fragments rather than a call for each: DROPSWAP.COM has one
// 64 KB segment for its code and data.
constexpr Colour kC = Colour::kCyan;
constexpr Colour kY = Colour::kYellow;
constexpr Colour kR = Colour::kLightRed;
constexpr Fragment kRowEnd{kC, nullptr};

constexpr Fragment kNewStyleScreen[] = {
    {kY, "\xFE "},
    {kR, "ERROR"},
    {kC, ": a new style ("},
    {kY, "v2.00"},
    {kC, ") of EXITINFO.BBS has been found while"},
    kRowEnd,
    {kC, "         DROPSWAP expected an old style ("},
    {kY, "v1.10"},
    {kC, "/"},
    {kY, "v1.11"},
    {kC, ") of EXITINFO.BBS."},
    kRowEnd,
};

constexpr Fragment kDropFileScreen[] = {
    {kY, "\xFE "},
    {kR, "ERROR"},
    {kC, ": EXITINFO.BBS not found in the current DIRECTORY."},
    kRowEnd,
};

// No line end: the closing line's own line end closes this row.
constexpr Fragment kSavedCopyScreen[] = {
    {kY, "\xFE "},
    {kR, "ERROR"},
    {kC, ": EXITINFO.N$$ missing can't convert to NEW format."},
};

constexpr Fragment kOldStyleScreen[] = {
    {kY, "\xFE "},
    {kR, "ERROR"},
    {kC, ": an old style ("},
    {kY, "v1.10"},
    {kC, "/"},
    {kY, "v1.11"},
    {kC, ") of EXITINFO.BBS has been found while"},
    kRowEnd,
    {kC, "         DROPSWAP expected a new style ("},
    {kY, "v2.00"},
    {kC, ") EXITINFO.BBS."},
    kRowEnd,
};

std::string_view LogTextOf(FailureKind kind) {
  switch (kind) {
    case FailureKind::NewStyleFound:
      return "EXITINFO (v2.00) found EXITINFO (v1.11) expected.";
    case FailureKind::DropFileNotFound:
      return "EXITINFO.BBS not found.";
    case FailureKind::SavedCopyMissing:
      return "EXITINFO.N$$ missing can't create NEW format.";
    case FailureKind::OldStyleFound:
      return "EXITINFO (v1.11) found EXITINFO (v2.00) expected.";
    case FailureKind::UsageRequested:
      break;
  }
  return {};
}

// The kind's screen alone, as ReportFailure shows it after its first line end.
void ShowFailureScreen(FailureKind kind) {
  switch (kind) {
    case FailureKind::UsageRequested:
      ShowUsageScreen(ShortTextView(ProgramNameText));
      break;
    case FailureKind::NewStyleFound:
      WriteFragments(kNewStyleScreen);
      break;
    case FailureKind::DropFileNotFound:
      WriteFragments(kDropFileScreen);
      break;
    case FailureKind::SavedCopyMissing:
      WriteFragments(kSavedCopyScreen);
      break;
    case FailureKind::OldStyleFound:
      WriteFragments(kOldStyleScreen);
      break;
  }
}

void PutDigits(char* at, unsigned value, int count, unsigned base) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = count - 1; i >= 0; --i) {
    at[i] = kDigits[value % base];
    value /= base;
  }
}

// "Runtime error 005 at 0001:00A0." and CR LF.
constexpr std::uint32_t kStopLineLength = 33;

void FormatStopLine(ErrorNumber error, StopLocation location, char (&line)[kStopLineLength]) {
  constexpr char kTemplate[] = "Runtime error 000 at 0000:0000.\r\n";
  static_assert(sizeof kTemplate - 1 == kStopLineLength);
  for (std::uint32_t i = 0; i < kStopLineLength; ++i) line[i] = kTemplate[i];
  PutDigits(line + 14, error.value, 3, 10);
  PutDigits(line + 21, location.segment, 4, 16);
  PutDigits(line + 26, location.offset, 4, 16);
}

}  // namespace

void ReportFailure(FailureKind kind) {
  EndLine();
  ShowFailureScreen(kind);
  if (kind != FailureKind::UsageRequested && LogNamed()) {
    WriteLogEvent(LogPath, kErrorEventLetter, MakeShortText(LogTextOf(kind)));
  }
  ShowClosingLine();
  ShowFailureCause(kind);
  CloseConsole();
  platform::EndProcess(static_cast<std::uint8_t>(kind));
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
