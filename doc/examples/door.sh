#!/bin/sh
# SPDX-License-Identifier: MIT
# A node's start-up script for a door made for RA 1.10/1.11, run by RA 2.00 on Linux.
# Copy it, set the three names below, and make the copy executable.
node=/bbs/ra/node1
log=/bbs/ra/ra.log
door=/bbs/doors/olddoor/olddoor

cd "$node" || exit 1

dropswap O "$log"
# Decide by the files, not by the status alone: a "Runtime error" after the success line means
# that the conversion was done and only the log failed. RA's record kept as EXITINFO.N$$ beside
# an old-layout EXITINFO.BBS (1493 bytes) means that the door may run and that dropswap N must
# follow; a run killed half-way leaves RA's file under both names, not yet converted.
if [ -e 'EXITINFO.N$$' ] && [ "$(wc -c 2>/dev/null <EXITINFO.BBS)" = 1493 ]; then
  "$door"
  dropswap N "$log"
fi
