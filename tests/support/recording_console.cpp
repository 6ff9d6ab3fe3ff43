// SPDX-License-Identifier: MIT
#include "support/recording_console.h"

#include <string>

namespace dropswap {

namespace {

platform::console::Display recorded_display = platform::console::Display::kScreen;
std::string recording;

}  // namespace

namespace testing {

void RecordConsoleAs(platform::console::Display display) { recorded_display = display; }

std::string TakeConsoleRecording() {
  std::string taken;
  taken.swap(recording);
  return taken;
}

}  // namespace testing

namespace platform::console {

Display Open(const Deadline& /*deadline*/) { return recorded_display; }

void SetColour(std::uint8_t colour) { recording += "[colour " + std::to_string(colour) + "]"; }

void Clear() { recording += "[clear]"; }

void MoveCursor(int column, int row) {
  recording += "[move " + std::to_string(column) + "," + std::to_string(row) + "]";
}

void Write(const char* characters, std::uint32_t count) { recording.append(characters, count); }

void EndLine() { recording += "\n"; }

void Flush() {}

void Restore() { recording += "[restore]"; }

}  // namespace platform::console

}  // namespace dropswap
