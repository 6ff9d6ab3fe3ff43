// SPDX-License-Identifier: MIT
#include "report/failure_reporter.h"

#include <string_view>

#include "app/driver.h"
#include "app/program_state.h"
#include "console/console.h"
#include "log/event_log.h"
#include "platform/process.h"
#include "report/usage_screen.h"

namespace dropswap {

namespace {

void LightRed(std::string_view text) { WriteFragment(Colour::kLightRed, text); }

void ShowErrorOpener() {
  Yellow("\xFE ");
  LightRed("ERROR");
}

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
      ShowErrorOpener();
      Cyan(": a new style (");
      Yellow("v2.00");
      Cyan(") of EXITINFO.BBS has been found while");
      EndLine();
      Cyan("         DROPSWAP expected an old style (");
      Yellow("v1.10");
      Cyan("/");
      Yellow("v1.11");
      Cyan(") of EXITINFO.BBS.");
      EndLine();
      break;
    case FailureKind::DropFileNotFound:
      ShowErrorOpener();
      Cyan(": EXITINFO.BBS not found in the current DIRECTORY.");
      EndLine();
      break;
    case FailureKind::SavedCopyMissing:
      // No line end: the closing line's own line end closes this row.
      ShowErrorOpener();
      Cyan(": EXITINFO.N$$ missing can't convert to NEW format.");
      break;
    case FailureKind::OldStyleFound:
      ShowErrorOpener();
      Cyan(": an old style (");
      Yellow("v1.10");
      Cyan("/");
      Yellow("v1.11");
      Cyan(") of EXITINFO.BBS has been found while");
      EndLine();
      Cyan("         DROPSWAP expected a new style (");
      Yellow("v2.00");
      Cyan(") EXITINFO.BBS.");
      EndLine();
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
  CloseConsole();
  platform::EndProcess(static_cast<std::uint8_t>(kind));
}

}  // namespace dropswap
