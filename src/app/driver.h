// SPDX-License-Identifier: MIT
// Start-up, command line, dispatch and the closing line.
#pragma once

#include "base/short_text.h"

namespace dropswap {

/// Letters "a" to "z" become capitals; every other character stays.
ShortText UpperCaseText(const ShortText& text);

/// Loads TextAlphabet and composes the five display texts from it.
void ComposeDisplayTexts();

/// When `argument`, the first argument, asks for the usage or the version as this system spells
/// it, writes that to standard output and ends the program with 0; returns otherwise.
void AnswerHelpRequest(const char* argument);

/// Loads the alphabet, composes the display texts, clears the screen, shows the banner and
/// accepts the command line; returns only when the arguments are acceptable.
void StartUp(int argument_count, char** arguments, char** names);

/// Sets ModeText from `arguments` and LogPath from `names`, or reports UsageRequested.
void ParseCommandLine(int argument_count, char** arguments, char** names);

void ShowBanner();

/// Runs the conversion that the mode letter selects.
void RunConversion();

/// The closing line, below a conversion's success line or a failure's screen.
void ShowClosingLine();

}  // namespace dropswap
