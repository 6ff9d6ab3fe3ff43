// SPDX-License-Identifier: MIT
#include "platform/help.h"

#include <unistd.h>

#include <string>

#include "platform/code_page_437.h"
#include "platform/linux/bounded_write.h"

namespace dropswap::platform {

HelpRequest ReadHelpRequest(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return HelpRequest::kUsage;
  if (argument == "--version") return HelpRequest::kVersion;
  return HelpRequest::kNone;
}

std::string_view ExampleCommandLine() { return "dropswap O /bbs/ra/ra.log"; }

void WriteStandardOutputText(std::string_view text, const Deadline& deadline) {
  std::string utf8;
  for (const char character : text) {
    if (character == '\n') {
      utf8 += '\n';
      continue;
    }
    char encoded[kMaxUtf8Length];
    utf8.append(encoded, EncodeCodePage437AsUtf8(character, encoded));
  }
  posix::WriteBeforeDeadline(STDOUT_FILENO, utf8.data(), utf8.size(), deadline);
}

}  // namespace dropswap::platform
