// SPDX-License-Identifier: MIT
// Start-up, command line, dispatch and the closing line.
#pragma once

#include <cstdint>
#include <span>

#include "dropfile/short_text.h"

namespace dropswap {

/// Loads TextAlphabet in its two steps: 48 characters, then the first 44 of them.
void LoadTextAlphabet();

/// The characters that TextAlphabet stores at the given 1-based positions (1 to 48),
/// read from storage whatever its current length says.
ShortText ComposeText(std::span<const std::uint8_t> positions);

/// The program's name as the banner shows it and the password fields receive; needs the
/// loaded TextAlphabet.
ShortText ComposeProgramName();

/// The same name for another program, composed from an alphabet of its own: it neither reads
/// nor writes the program state.
ShortText ComposeProgramNameOnItsOwn();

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

/// Sets ModeText and LogPath from `arguments` and LogFileName from `names`, or reports
/// UsageRequested.
void ParseCommandLine(int argument_count, char** arguments, char** names);

void ShowBanner();

/// Runs the conversion that the mode letter selects.
void RunConversion();

void ShowClosingLine();

}  // namespace dropswap
