#!/bin/sh
# SPDX-License-Identifier: MIT
# A node's start-up script for a door made for RA 1.10/1.11, run by RA 2.00 on Linux.
# Copy it, set the three names below, and make the copy executable. Started with a folder
# (door.sh /bbs/ra/node2), it works in that node folder instead of the one set below.
node=/bbs/ra/node1
log=/bbs/ra/ra.log
door=/bbs/doors/olddoor/olddoor
# 1 (here, or in the environment): while the door runs, exitinfo.bbs is a link to
# EXITINFO.BBS, for doors that read the lower-case name, as those of Linux door kits do.
LOWER_CASE_LINK=${LOWER_CASE_LINK:-0}

cd "${1:-$node}" || exit 1

# Decided by the status alone: 0 means converted and logged, so the door may run and
# dropswap N must follow; any other status leaves RA's drop file as it was, so neither runs.
if dropswap O "$log"; then
  linked=
  if [ "$LOWER_CASE_LINK" = 1 ] && [ -f EXITINFO.BBS ] && [ ! -e exitinfo.bbs ] &&
    [ ! -L exitinfo.bbs ]; then
    ln -s EXITINFO.BBS exitinfo.bbs && linked=1
  fi
  "$door"
  # dropswap N refuses a link under its names. A door that wrote a new exitinfo.bbs in the
  # link's place hands that file back.
  if [ -n "$linked" ]; then
    if [ -L exitinfo.bbs ]; then
      rm -f exitinfo.bbs
    elif [ -f exitinfo.bbs ]; then
      mv -f exitinfo.bbs EXITINFO.BBS
    fi
  fi
  # The door has run: its status does not matter, and its record goes back in any case.
  dropswap N "$log" || echo "dropswap N ended with status $?: see EXIT STATUS in dropswap(1)." >&2
else
  echo "dropswap O ended with status $?: the door and dropswap N are skipped." >&2
fi
