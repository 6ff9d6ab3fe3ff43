// SPDX-License-Identifier: MIT
#include "report/failure_reporter.h"

#include <string_view>

#include "app/driver.h"
#include "app/program_state.h"
#include "console/console.h"
#include "log/event_log.h"
#include "platform/process.h"
#include "report/cause_line.h"

namespace dropswap {

namespace {

// The screens as tables of their fragments rather than a call for each: DROPSWAP.COM has one
// 64 KB segment for its code and data.
constexpr Colour kC = Colour::kCyan;
constexpr Colour kY = Colour::kYellow;
constexpr Colour kR = Colour::kLightRed;
constexpr Fragment kRowEnd{kC, nullptr};

constexpr Fragment kUsageScreen[] = {
    {kY, "\xFE "},
    {kC, "Use : "},
    {kY, nullptr, ProgramNameText.data()},
    {kC, " <"},
    {kY, "O"},
    {kC, "|"},
    {kY, "N"},
    {kC, "> [LogFile path and Name]"},
    kRowEnd,
    kRowEnd,
    {kY, "\xFE O       : "},
    {kC, "Convert NEW (v2.00)       -> OLD (v1.10/v1.11) EXITINFO.BBS"},
    kRowEnd,
    {kY, "\xFE N       : "},
    {kC, "Convert OLD (v1.10/v1.11) -> NEW (v2.00)       EXITINFO.BBS"},
    kRowEnd,
    kRowEnd,
    {kY, "\xFE Example : - "},
    {kC, "DROPSWAP.EXE "},
    {kY, "O C:\\RA\\RA1\\RA.LOG"},
    kRowEnd,
    {kC, "              Convert NEW style EXITINFO.BBS to OLD style and LOG it!"},
    kRowEnd,
    {kY, "            - "},
    {kC, "DROPSWAP.EXE "},
    {kY, "N"},
    kRowEnd,
    {kC, "              Convert OLD style EXITINFO.BBS to NEW style and NO LOGGING."},
    kRowEnd,
    kRowEnd,
    {kY, "\xFE NOTE    : - "},
    {kC, "You "},
    {kY, "MUST "},
    {kC, "use the "},
    {kY, "O "},
    {kC, "before the "},
    {kY, "N"},
    {kC, ". "},
    {kC, nullptr, ProgramNameText.data()},
    {kC, " will make a file called"},
    kRowEnd,
    {kC, "              EXITINFO.N$$ containing all needed information to created a new"},
    kRowEnd,
    {kC, "              EXITINFO.BBS when converting from v1.10/v1.11 style back to "},
    kRowEnd,
    {kC, "              EXITINFO.BBS of the v2.00."},
    kRowEnd,
    {kY, "            - "},
    {kC, "If a DOOR gets the PASSWORD out of the EXITINFO.BBS this will"},
    kRowEnd,
    {kC, "              be set to: "},
    {kY, "DROPSWAP"},
    {kC, ". This is because RA doesn't keep the PASSWORD"},
    kRowEnd,
    {kC, "              stored as a string anymore but as CRC."},
    kRowEnd,
};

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
      WriteFragments(kUsageScreen);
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
