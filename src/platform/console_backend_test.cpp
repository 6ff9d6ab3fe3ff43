// SPDX-License-Identifier: MIT
// Every platform's console backend where standard error is a file: plain text, held until a
// flush, each line ended as the platform ends lines.
#include "platform/console_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "support/platform_support.h"
#include "support/scratch_dir.h"
#include "support/small_screen.h"

namespace dropswap {
namespace {

namespace backend = platform::console;
using testing::WriteOnTheBackend;

void Open() { backend::Open(platform::Deadline(platform::WaitLimitMilliseconds())); }

// Standard error on a scratch file for the length of one test.
class StandardErrorToFile {
 public:
  StandardErrorToFile() : path_(directory_ / "stderr") {
    saved_ = ::dup(STDERR_FILENO);
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
  }
  ~StandardErrorToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StandardErrorToFile(const StandardErrorToFile&) = delete;
  StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;
  std::string Written() const {
    const testing::Bytes bytes = directory_.Read("stderr");
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  testing::ScratchDir directory_;
  std::string path_;
  int saved_ = -1;
};

TEST(ConsoleBackendTest, AFileIsATextDisplay) {
  StandardErrorToFile standard_error;
  EXPECT_EQ(backend::Open(platform::Deadline(1000)), backend::Display::kText);
  backend::Restore();
}

TEST(ConsoleBackendTest, OutputReachesStandardErrorOnlyWhenFlushed) {
  const std::string line_end = testing::RedirectedLineEnd();
  StandardErrorToFile standard_error;
  Open();
  WriteOnTheBackend("one");
  backend::EndLine();
  EXPECT_EQ(standard_error.Written(), "");
  backend::Flush();
  EXPECT_EQ(standard_error.Written(), "one" + line_end);
  WriteOnTheBackend("two");
  EXPECT_EQ(standard_error.Written(), "one" + line_end);
  backend::Restore();
  EXPECT_EQ(standard_error.Written(), "one" + line_end + "two");
}

TEST(ConsoleBackendTest, AFullBufferGoesOutBeforeMore) {
  const std::string line_end = testing::RedirectedLineEnd();
  StandardErrorToFile standard_error;
  Open();
  const std::string row(79, 'r');
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    WriteOnTheBackend(row);
    backend::EndLine();
    expected += row + line_end;
  }
  const std::string early = standard_error.Written();
  EXPECT_FALSE(early.empty());
  EXPECT_LT(early.size(), expected.size());
  backend::Restore();
  EXPECT_EQ(standard_error.Written(), expected);
}

TEST(ConsoleBackendTest, CodePage437GoesOutAsUtf8) {
  struct Case {
    unsigned char character;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},
      {0x7E, "~"},
      {0xFE, "\xE2\x96\xA0"},
      {0x80, "\xC3\x87"},
      {0xE1, "\xC3\x9F"},
      {0xB0, "\xE2\x96\x91"},
      {0xC4, "\xE2\x94\x80"},
      {0xDB, "\xE2\x96\x88"},
      {0x9E, "\xE2\x82\xA7"},
      {0xAB, "\xC2\xBD"},
      {0xE0, "\xCE\xB1"},
      {0xF8, "\xC2\xB0"},
      {0xFF, "\xC2\xA0"},
      {0xCD, "\xE2\x95\x90"},
      {0x01, "\xE2\x98\xBA"},
      {0x7F, "\xE2\x8C\x82"},
      {0x1B, "\xE2\x86\x90"},
      {0x0D, "\xE2\x99\xAA"},
      {0x00, " "},
  };
  for (const Case& c : cases) {
    StandardErrorToFile standard_error;
    Open();
    const char character = static_cast<char>(c.character);
    backend::Write(&character, 1);
    backend::Restore();
    EXPECT_EQ(standard_error.Written(), c.utf8) << "character 0x" << std::hex << int{c.character};
  }
}

}  // namespace
}  // namespace dropswap
