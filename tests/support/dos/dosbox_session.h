// SPDX-License-Identifier: MIT
// One DOSBox session over a table of cases: each case is a folder prepared here, a program run
// in it by RUNCASE.COM with a command tail, and what came of it read back afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"

namespace dropswap::testing::dos {

/// The text screen, the status and how the program ended, as RUNCASE.COM saw them.
struct CaseResult {
  bool ran = false;  // RUNCASE.COM wrote its result file
  int status = -1;
  int how_ended = -1;  // 0 normally, 1 Ctrl+C, 2 critical error, 3 resident
  int exec_error = 0;  // 4Bh's error when the program did not start
  int video_mode = -1;
  int columns = 0;
  int rows = 0;
  int cursor_column = 0;  // 1-based, as the program counts
  int cursor_row = 0;
  std::vector<std::uint8_t> cells;  // character, attribute; row by row
  std::string standard_output;

  char CharacterAt(int column, int row) const;
  int AttributeAt(int column, int row) const;
  /// The row's code page 437 characters, trailing blanks removed (1-based).
  std::string Row(int row) const;
  /// The row as runs of (attribute, text), trailing blanks removed.
  std::vector<std::pair<int, std::string>> Runs(int row) const;
  /// Every row up to the last that is not empty: for messages.
  std::string Text() const;
};

struct DosCase {
  std::string name;    // at most 8 letters and digits: the case's folder in the session
  std::string folder;  // the folder it runs in; empty for its own
  /// The command tail's bytes, as DOS hands them over (usually starting with a blank).
  std::string tail;
  std::function<void(const std::string& folder)> prepare;  // before the session
  std::string video_mode = "-";                            // hex, set before the program starts
  std::string fill_attribute;                              // hex: the screen cleared in it first
  std::string free_memory;     // hex: the paragraphs left free for the program
  std::string tail_length;     // hex: the tail's length byte, where it is not the tail's length
  std::string closed_handles;  // the handles (digits) closed before the program starts
  /// A file RUNCASE.COM makes just before the program starts, and one it waits for (a minute at
  /// most) after that: the marks of two sessions that start a program together.
  std::string mark;
  std::string wait_for;
  /// Shell commands around the run, in CR LF lines (VER SET, to show another DOS version).
  std::string before;
  std::string after;
  std::string program = "C:\\DROPSWAP.COM";
  /// A drive of SessionOptions::images or ::folders to run in, in `folder` there or its root,
  /// instead of a folder on C:.
  std::string drive;
};

/// The machine DOSBox emulates: "svga_s3" (VGA) or "hercules" (mode 7).
struct SessionOptions {
  std::string machine = "svga_s3";
  /// Floppy images in the session's folder, mounted with imgmount: (drive letter, file name).
  std::vector<std::pair<std::string, std::string>> images;
  /// Host folders mounted as drives: (drive letter, path). Two sessions given the same folder
  /// run in it at once, as two nodes pointed at one folder.
  std::vector<std::pair<std::string, std::string>> folders;
  /// Made in the session's folder before DOSBox starts (the images, with mtools).
  std::function<void(const std::string& root)> prepare;
};

/// The files of a host folder and their bytes, by name; `left_out` is not listed.
std::map<std::string, Bytes> FolderFiles(const std::string& folder,
                                         const std::string& left_out = "");

/// The files and their sizes, for messages.
std::string Describe(const std::map<std::string, Bytes>& files);

/// Makes the file `path` of `bytes`, dated `seconds` before now (after now when negative).
void WriteDated(const std::string& path, const Bytes& bytes, int seconds = 0);

class DosSession {
 public:
  DosSession(const std::string& build_folder, std::vector<DosCase> cases,
             SessionOptions options = {});

  /// Runs every case in one DOSBox session, in order; false (with `error`) when DOSBox failed.
  bool Run(std::string* error);
  /// Run in two halves, so that sessions run at once: Start prepares the cases and starts
  /// DOSBox; Finish waits for it and reads the results.
  bool Start(std::string* error);
  bool Finish(std::string* error);

  const CaseResult& Result(const std::string& name) const;
  /// The host path of a case's folder, for its files afterwards.
  std::string Folder(const std::string& name) const;
  const ScratchDir& root() const { return root_; }

 private:
  std::string build_folder_;
  std::vector<DosCase> cases_;
  SessionOptions options_;
  ScratchDir root_;
  int process_ = -1;
  std::vector<std::pair<std::string, CaseResult>> results_;
};

}  // namespace dropswap::testing::dos
