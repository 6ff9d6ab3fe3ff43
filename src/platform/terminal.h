// SPDX-License-Identifier: MIT
// Whether standard output is a terminal that shows colour: decided once, at start-up.
#pragma once

namespace dropswap::platform {

enum class StandardOutputKind { kPlain, kColourTerminal };

/// Readies standard output for UTF-8 text and says whether it takes ANSI colour sequences:
/// only a terminal does, and not one whose TERM is unset or "dumb".
StandardOutputKind PrepareStandardOutput();

}  // namespace dropswap::platform
