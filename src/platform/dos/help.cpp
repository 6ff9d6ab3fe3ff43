// SPDX-License-Identifier: MIT
#include "platform/help.h"

#include <cstdint>

#include "platform/process.h"

namespace dropswap::platform {

// COMMAND.COM's own commands take "/?"; the long options of other systems are no DOS spelling.
// Compared by hand: the program links no memcmp.
HelpRequest ReadHelpRequest(std::string_view argument) {
  const bool slash_question = argument.size() == 2 && argument[0] == '/' && argument[1] == '?';
  return slash_question ? HelpRequest::kUsage : HelpRequest::kNone;
}

std::string_view ExampleCommandLine() { return "DROPSWAP O C:\\RA\\RA.LOG"; }

// The characters are DOS's own already; only the line ends differ.
void WriteStandardOutputText(std::string_view text, const Deadline& deadline) {
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') continue;
    WriteStandardOutput(text.data() + line_start, static_cast<std::uint32_t>(at - line_start),
                        deadline);
    WriteStandardOutput("\r\n", 2, deadline);
    line_start = at + 1;
  }
  WriteStandardOutput(text.data() + line_start,
                      static_cast<std::uint32_t>(text.size() - line_start), deadline);
}

}  // namespace dropswap::platform
