// SPDX-License-Identifier: MIT
// Whether standard output is a terminal that shows colour: decided once, at start-up.
#pragma once

namespace dropswap::platform {

enum class StandardOutputKind { kPlain, kColourTerminal };

/// Readies standard output and standard error for UTF-8 text and says whether standard output
/// takes ANSI colour sequences: only a terminal does, and not one whose TERM is unset or
/// "dumb". Decided at the first call; later calls give the same answer.
StandardOutputKind PrepareStandardOutput();

/// Gives the console back the output code page and mode PrepareStandardOutput found, so that
/// the next program in it does not inherit them (Windows); nothing elsewhere.
void RestoreStandardOutput();

}  // namespace dropswap::platform
