// SPDX-License-Identifier: MIT
#include "app/driver.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/program.h"
#include "app/program_state.h"
#include "base/alphabet.h"
#include "base/version.h"
#include "base/ways_out.h"
#include "console/console.h"
#include "dropfile/conversions.h"
#include "platform/bounded_wait.h"
#include "platform/folder_lock.h"
#include "platform/help.h"
#include "platform/node_folder.h"
#include "platform/process.h"
#include "report/usage_screen.h"

namespace dropswap {

namespace {

constexpr std::string_view kVersion = kProgramVersion;
constexpr auto kVersionPositions = [] {
  std::array<std::uint8_t, kVersion.size()> positions{};
  for (std::size_t i = 0; i < kVersion.size(); ++i) positions[i] = AlphabetPosition(kVersion[i]);
  return positions;
}();
static_assert(std::ranges::find(kVersionPositions, 0) == kVersionPositions.end(),
              "project(VERSION) has a character the alphabet cannot spell: digits 0 and 5, '.'");
constexpr std::uint8_t kTitlePositions[] = {4,  14, 6,  12, 6,  7,  5,  8,  17, 2,  2,  11, 18, 24,
                                            19, 48, 26, 31, 30, 18, 29, 32, 19, 27, 27, 21, 28};
constexpr std::uint8_t kAuthorPositions[] = {30, 22, 21, 18, 3,  10, 8,  9,  11, 13, 1, 9,
                                             18, 20, 21, 47, 21, 24, 26, 27, 21, 28, 29};
constexpr std::uint8_t kTagPositions[] = {3,  26, 26, 28, 29, 18, 45, 21, 21,
                                          27, 18, 28, 31, 25, 25, 23, 25, 46};

// While a wait for another process lasts, one line below the cursor says what for.
void ShowWaitNotice(platform::WaitSubject subject, const char* name, bool waiting) {
  if (!waiting) {
    EraseAside();
    return;
  }
  const char* parts[] = {"Waiting for ", nullptr, nullptr, "..."};
  switch (subject) {
    case platform::WaitSubject::kFolder:
      parts[1] = "another run in this folder";
      break;
    case platform::WaitSubject::kLog:
      parts[0] = "Waiting for the log ";
      parts[1] = LogPath;
      parts[2] = ", which another program holds";
      break;
    case platform::WaitSubject::kFile:
      parts[1] = name;
      parts[2] = ", which another program holds open";
      break;
    case platform::WaitSubject::kNothingShown:
      return;
  }
  ShowAside(parts);
}

// Every name the run will look up, the lock's among them, so that no folder is scanned more
// than once: a run that waits for the lock looks at its exact name again, never at the folder.
void ExpectRunNames() {
  const char* const names[] = {kDropFileName, kSavedCopyName, kTemporaryName,
                               platform::kLockFileName, LogPath};
  platform::ExpectNames(names);
}

}  // namespace

ShortText UpperCaseText(const ShortText& text) {
  ShortText upper = text;
  for (std::size_t i = 1; i <= upper[0]; ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<std::uint8_t>(upper[i] - 0x20);
  }
  return upper;
}

void ComposeDisplayTexts() {
  LoadTextAlphabet();
  ProgramNameText = ComposeProgramName();
  VersionText = ComposeText(kVersionPositions);
  TitleText = ComposeText(kTitlePositions);
  AuthorText = ComposeText(kAuthorPositions);
  TagText = ComposeText(kTagPositions);
}

void AnswerHelpRequest(const char* argument) {
  const platform::HelpRequest request = platform::ReadHelpRequest(argument);
  if (request == platform::HelpRequest::kNone) return;
  ComposeDisplayTexts();
  if (request == platform::HelpRequest::kUsage) {
    WriteUsageText(ShortTextView(ProgramNameText));
  } else {
    WriteVersionText(ShortTextView(ProgramNameText), ShortTextView(VersionText));
  }
  platform::EndProcess(0);
}

void StartUp(int argument_count, char** arguments, char** names) {
  ComposeDisplayTexts();
  ModeText = ShortText{};
  LogPath = nullptr;
  ClearScreen();
  ShowBanner();
  ParseCommandLine(argument_count, arguments, names);
}

void ShowBanner() {
  static constexpr Fragment kBanner[] = {
      {Colour::kYellow, nullptr, ProgramNameText.data()},
      {Colour::kYellow, " v"},
      {Colour::kYellow, nullptr, VersionText.data()},
      {Colour::kCyan, " "},
      {Colour::kCyan, nullptr, TitleText.data()},
      {Colour::kCyan, nullptr},
      {Colour::kCyan, "By "},
      {Colour::kCyan, nullptr, AuthorText.data()},
      {Colour::kCyan, nullptr},
  };
  WriteFragments(kBanner);
}

void ParseCommandLine(int argument_count, char** arguments, char** names) {
  if (argument_count < 2) ReportFailure(FailureKind::UsageRequested);
  ModeText = UpperCaseText(MakeShortText(arguments[1]));
  if (ModeText[0] != 1) ReportFailure(FailureKind::UsageRequested);
  if (ModeText[1] < 'N' || ModeText[1] > 'O') ReportFailure(FailureKind::UsageRequested);
  // As typed: an upper-cased name would name another file on a case-sensitive file system.
  if (argument_count >= 3) LogPath = names[2];
}

void RunConversion() {
  ClaimNodeFolder(LogNamed() ? LogPath : nullptr);
  switch (ModeText[1]) {
    case 'O':
      ConvertNewToOld(ProgramNameText);
      break;
    case 'N':
      ConvertOldToNew();
      break;
    default:
      ReportFailure(FailureKind::UsageRequested);
  }
}

void ShowClosingLine() {
  static constexpr Fragment kClosingLine[] = {
      {Colour::kCyan, nullptr},
      {Colour::kYellow, "\xFE "},
      {Colour::kCyan, "Thanks for using "},
      {Colour::kYellow, nullptr, ProgramNameText.data()},
      {Colour::kCyan, ". ["},
      {Colour::kYellow, nullptr, TagText.data()},
      {Colour::kCyan, "]"},
      {Colour::kCyan, nullptr},
  };
  WriteFragments(kClosingLine);
}

void RunProgramEntry(int argument_count, char** arguments, char** names) {
  platform::PrepareProcess();
  // Answered before the console is opened: nothing on the screen is cleared or painted.
  if (argument_count >= 2) AnswerHelpRequest(arguments[1]);
  OpenConsole();
  platform::SetWaitNotice(ShowWaitNotice);
  StartUp(argument_count, arguments, names);
  ExpectRunNames();
  RunConversion();
  ShowClosingLine();
  CloseConsole();
  platform::EndProcess(0);
}

}  // namespace dropswap
