// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/node_folder.h"
#include "platform/process.h"
#include "platform/record_files.h"
#include "platform/text_files.h"
#include "support/fault_seam.h"
#include "support/linux/layer_test.h"
#include "support/scratch_dir.h"

namespace dropswap::platform {

namespace {

using posix_test::Close;
using posix_test::PosixFiles;
using posix_test::Text;

/// The names of a run announced, as the driver does; forgotten again afterwards, since the
/// memory belongs to the current directory of the moment.
class PosixNames : public PosixFiles {
 protected:
  void SetUp() override {
    PosixFiles::SetUp();
    const char* const names[] = {"EXITINFO.BBS", "EXITINFO.N$$", "EXITINFO.$$$", "LOGS/RA.LOG"};
    ExpectNames(names);
  }
  void TearDown() override {
    ExpectNames({});
    PosixFiles::TearDown();
  }
};

// What a name finds now: its content, or "missing".
std::string ContentOf(const char* name) {
  FileHandle handle = -1;
  if (OpenExistingFile(name, &handle).Failed()) return "missing";
  char bytes[16] = {};
  std::int32_t size = 0;
  if (MeasureFile(handle, &size).Failed() || size >= 16 ||
      ReadFile(handle, bytes, static_cast<std::uint32_t>(size)).Failed())
    return "unreadable";
  Close(handle);
  return bytes;
}

void Create(const char* name, const char* content) {
  FileHandle handle = -1;
  ASSERT_EQ(CreateNewFile(name, nullptr, &handle), kSuccess) << name;
  ASSERT_EQ(WriteFile(handle, content, static_cast<std::uint32_t>(std::strlen(content))), kSuccess);
  Close(handle);
}

// Each lookup below spells the name in a case no entry has, so that the memory answers it.
TEST_F(PosixNames, TheLayersOwnChangesKeepAScannedFolderCurrent) {
  dir_.WriteText("exitinfo.bbs", "ra");
  EXPECT_EQ(ContentOf("EXITINFO.BBS"), "ra");  // the one scan
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "missing");

  Create("exitinfo.n$$", "saved");
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "saved");

  ASSERT_EQ(RenameFile("EXITINFO.N$$", "Exitinfo.$$$"), kSuccess);
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "missing");
  EXPECT_EQ(ContentOf("EXITINFO.$$$"), "saved");

  fault::ForceRenameFallback(true);
  ASSERT_EQ(RenameFile("EXITINFO.$$$", "exitinfo.N$$"), kSuccess);
  fault::ForceRenameFallback(false);
  EXPECT_EQ(ContentOf("EXITINFO.$$$"), "missing");
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "saved");

  // The replaced entry keeps its spelling; the temporary name is gone.
  ASSERT_EQ(ReplaceExistingFile("EXITINFO.N$$", "EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "missing");
  EXPECT_EQ(ContentOf("EXITINFO.BBS"), "saved");
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"exitinfo.bbs"});

  ASSERT_EQ(EraseFile("EXITINFO.BBS"), kSuccess);
  EXPECT_EQ(ContentOf("EXITINFO.BBS"), "missing");

  FileHandle handle = -1;
  ASSERT_EQ(CreateNewFile("exitinfo.$$$", nullptr, &handle), kSuccess);
  Close(handle);
  EXPECT_EQ(CreateNewFile("EXITINFO.$$$", nullptr, &handle), kAccessDenied);
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"exitinfo.$$$"});
}

TEST_F(PosixNames, AFolderReachedUnderAnotherSpellingSharesItsMemory) {
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "missing");  // scans the folder as ""
  Create("./exitinfo.n$$", "saved");
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "saved");
  ASSERT_EQ(EraseFile((dir_ / "EXITINFO.N$$").c_str()), kSuccess);
  EXPECT_EQ(ContentOf("EXITINFO.N$$"), "missing");
}

// Within a run the folder lock keeps other runs out, so one reading of the folder serves every
// announced name; a name nobody announced is looked for afresh.
TEST_F(PosixNames, AFolderIsReadOnceForTheAnnouncedNames) {
  ASSERT_EQ(::mkdir("logs", 0755), 0);
  EXPECT_EQ(ContentOf("EXITINFO.BBS"), "missing");
  dir_.WriteText("exitinfo.bbs", "ra");
  dir_.WriteText("other.txt", "other");
  EXPECT_EQ(ContentOf("EXITINFO.BBS"), "missing");
  EXPECT_EQ(ContentOf("OTHER.TXT"), "other");
  EXPECT_EQ(ContentOf("exitinfo.bbs"), "ra") << "the exact spelling is always asked first";

  // The log's directories are announced components too.
  FileHandle handle = -1;
  ASSERT_EQ(CreateTextFile("LOGS/RA.LOG", &handle), kSuccess);
  Close(handle);
  ASSERT_EQ(AppendTextFile("Logs/Ra.Log", &handle), kSuccess);
  EXPECT_EQ(WriteTextFile(handle, "line\r\n", 6), kSuccess);
  Close(handle);
  EXPECT_EQ(dir_.Read("logs/RA.LOG"), Text("line\r\n"));
}

}  // namespace

}  // namespace dropswap::platform
