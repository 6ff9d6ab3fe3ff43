// SPDX-License-Identifier: MIT
#include "report/usage_screen.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"
#include "platform/bounded_wait.h"
#include "platform/help.h"

namespace dropswap {

namespace {

enum class Piece : std::uint8_t { kText, kProgramName, kLineEnd };

struct UsageFragment {
  Piece piece;
  Colour colour;
  std::string_view text;
};

constexpr UsageFragment InYellow(std::string_view text) {
  return {Piece::kText, Colour::kYellow, text};
}
constexpr UsageFragment InCyan(std::string_view text) {
  return {Piece::kText, Colour::kCyan, text};
}
constexpr UsageFragment kNameInYellow{Piece::kProgramName, Colour::kYellow, {}};
constexpr UsageFragment kNameInCyan{Piece::kProgramName, Colour::kCyan, {}};
constexpr UsageFragment kLineEnd{Piece::kLineEnd, Colour::kCyan, {}};

// One table for the console and for standard output, so that the two never tell apart.
constexpr UsageFragment kUsageScreen[] = {
    InYellow("\xFE "),
    InCyan("Use : "),
    kNameInYellow,
    InCyan(" <"),
    InYellow("O"),
    InCyan("|"),
    InYellow("N"),
    InCyan("> [LogFile path and Name]"),
    kLineEnd,
    kLineEnd,
    InYellow("\xFE O       : "),
    InCyan("Convert NEW (v2.00)       -> OLD (v1.10/v1.11) EXITINFO.BBS"),
    kLineEnd,
    InYellow("\xFE N       : "),
    InCyan("Convert OLD (v1.10/v1.11) -> NEW (v2.00)       EXITINFO.BBS"),
    kLineEnd,
    kLineEnd,
    InYellow("\xFE Example : - "),
    InCyan("DROPSWAP.EXE "),
    InYellow("O C:\\RA\\RA1\\RA.LOG"),
    kLineEnd,
    InCyan("              Convert NEW style EXITINFO.BBS to OLD style and LOG it!"),
    kLineEnd,
    InYellow("            - "),
    InCyan("DROPSWAP.EXE "),
    InYellow("N"),
    kLineEnd,
    InCyan("              Convert OLD style EXITINFO.BBS to NEW style and NO LOGGING."),
    kLineEnd,
    kLineEnd,
    InYellow("\xFE NOTE    : - "),
    InCyan("You "),
    InYellow("MUST "),
    InCyan("use the "),
    InYellow("O "),
    InCyan("before the "),
    InYellow("N"),
    InCyan(". "),
    kNameInCyan,
    InCyan(" will make a file called"),
    kLineEnd,
    InCyan("              EXITINFO.N$$ containing all needed information to created a new"),
    kLineEnd,
    InCyan("              EXITINFO.BBS when converting from v1.10/v1.11 style back to "),
    kLineEnd,
    InCyan("              EXITINFO.BBS of the v2.00."),
    kLineEnd,
    InYellow("            - "),
    InCyan("If a DOOR gets the PASSWORD out of the EXITINFO.BBS this will"),
    kLineEnd,
    InCyan("              be set to: "),
    InYellow("DROPSWAP"),
    InCyan(". This is because RA doesn't keep the PASSWORD"),
    kLineEnd,
    InCyan("              stored as a string anymore but as CRC."),
    kLineEnd,
};

// The usage row that only standard output gets: the screen's examples are DOS's.
constexpr std::string_view kSystemExampleOpener = "\xFE This OS : - ";

constexpr std::string_view kLicenceLine =
    "MIT License. Copyright (c) 2026 the DROPSWAP developers.";

// Static, as all of the program's state, and small: the text goes out a row or two at a time,
// every write within the one bound the whole text has.
struct OutputText {
  std::size_t length = 0;
  char bytes[160];
  platform::Deadline deadline;

  void Start() {
    length = 0;
    deadline = platform::Deadline(platform::WaitLimitMilliseconds());
  }

  void Append(std::string_view text) {
    while (!text.empty()) {
      const std::size_t room = sizeof bytes - length;
      const std::size_t taken = text.size() < room ? text.size() : room;
      std::memcpy(bytes + length, text.data(), taken);
      length += taken;
      text.remove_prefix(taken);
      if (length == sizeof bytes) Flush();
    }
  }

  void Flush() {
    if (length != 0) platform::WriteStandardOutputText({bytes, length}, deadline);
    length = 0;
  }
};

OutputText output_text;

}  // namespace

void ShowUsageScreen(std::string_view program_name) {
  for (const UsageFragment& fragment : kUsageScreen) {
    switch (fragment.piece) {
      case Piece::kText:
        WriteFragment(fragment.colour, fragment.text);
        break;
      case Piece::kProgramName:
        WriteFragment(fragment.colour, program_name);
        break;
      case Piece::kLineEnd:
        EndLine();
        break;
    }
  }
}

void WriteUsageText(std::string_view program_name) {
  output_text.Start();
  for (const UsageFragment& fragment : kUsageScreen) {
    switch (fragment.piece) {
      case Piece::kText:
        output_text.Append(fragment.text);
        break;
      case Piece::kProgramName:
        output_text.Append(program_name);
        break;
      case Piece::kLineEnd:
        output_text.Append("\n");
        break;
    }
  }
  output_text.Append(kSystemExampleOpener);
  output_text.Append(platform::ExampleCommandLine());
  output_text.Append("\n");
  output_text.Flush();
}

void WriteVersionText(std::string_view program_name, std::string_view version) {
  output_text.Start();
  output_text.Append(program_name);
  output_text.Append(" ");
  output_text.Append(version);
  output_text.Append("\n");
  output_text.Append(kLicenceLine);
  output_text.Append("\n");
  output_text.Flush();
}

}  // namespace dropswap
