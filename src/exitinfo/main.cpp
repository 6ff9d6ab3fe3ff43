// SPDX-License-Identifier: MIT
// exitinfo: reads either layout of EXITINFO.BBS by field name, and tells what a door changed.
#include "exitinfo/program.h"

int main(int argc, char** argv) { return dropswap::exitinfo::RunExitinfo(argc, argv); }
