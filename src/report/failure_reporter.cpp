// SPDX-License-Identifier: MIT
#include "report/failure_reporter.h"

#include <string_view>

#include "app/driver.h"
#include "app/program_state.h"
#include "console/console.h"
#include "log/event_log.h"
#include "platform/process.h"

namespace dropswap {

namespace {

void LightRed(std::string_view text) { WriteFragment(Colour::kLightRed, text); }

std::string_view ProgramName() { return ShortTextView(ProgramNameText); }

void ShowUsageScreen() {
  Yellow("\xFE ");
  Cyan("Use : ");
  Yellow(ProgramName());
  Cyan(" <");
  Yellow("O");
  Cyan("|");
  Yellow("N");
  Cyan("> [LogFile path and Name]");
  EndLine();
  EndLine();
  Yellow("\xFE O       : ");
  Cyan("Convert NEW (v2.00)       -> OLD (v1.10/v1.11) EXITINFO.BBS");
  EndLine();
  Yellow("\xFE N       : ");
  Cyan("Convert OLD (v1.10/v1.11) -> NEW (v2.00)       EXITINFO.BBS");
  EndLine();
  EndLine();
  Yellow("\xFE Example : - ");
  Cyan("DROPSWAP.EXE ");
  Yellow("O C:\\RA\\RA1\\RA.LOG");
  EndLine();
  Cyan("              Convert NEW style EXITINFO.BBS to OLD style and LOG it!");
  EndLine();
  Yellow("            - ");
  Cyan("DROPSWAP.EXE ");
  Yellow("N");
  EndLine();
  Cyan("              Convert OLD style EXITINFO.BBS to NEW style and NO LOGGING.");
  EndLine();
  EndLine();
  Yellow("\xFE NOTE    : - ");
  Cyan("You ");
  Yellow("MUST ");
  Cyan("use the ");
  Yellow("O ");
  Cyan("before the ");
  Yellow("N");
  Cyan(". ");
  Cyan(ProgramName());
  Cyan(" will make a file called");
  EndLine();
  Cyan("              EXITINFO.N$$ containing all needed information to created a new");
  EndLine();
  Cyan("              EXITINFO.BBS when converting from v1.10/v1.11 style back to ");
  EndLine();
  Cyan("              EXITINFO.BBS of the v2.00.");
  EndLine();
  Yellow("            - ");
  Cyan("If a DOOR gets the PASSWORD out of the EXITINFO.BBS this will");
  EndLine();
  Cyan("              be set to: ");
  Yellow("DROPSWAP");
  Cyan(". This is because RA doesn't keep the PASSWORD");
  EndLine();
  Cyan("              stored as a string anymore but as CRC.");
  EndLine();
}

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
