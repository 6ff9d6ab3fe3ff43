// SPDX-License-Identifier: MIT
#include "report/failure_reporter.h"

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

}  // namespace

void ShowFailureScreen(FailureKind kind) {
  switch (kind) {
    case FailureKind::UsageRequested:
      ShowUsageScreen();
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

void ReportFailure(FailureKind kind) {
  EndLine();
  ShowFailureScreen(kind);
  if (kind != FailureKind::UsageRequested && LogPath[0] != 0) {
    ModeText = MakeShortText("H");
    WriteLogEvent(MakeShortText(LogTextOf(kind)));
  }
  ShowClosingLine();
  ShowFailureCause(kind);
  CloseConsole();
  platform::EndProcess(static_cast<std::uint8_t>(kind));
}

}  // namespace dropswap
