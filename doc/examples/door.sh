#!/bin/sh
# SPDX-License-Identifier: MIT
# A node's start-up script for a door made for RA 1.10/1.11, run by RA 2.00 on Linux.
# Copy it, set the three names below, and make the copy executable.
node=/bbs/ra/node1
log=/bbs/ra/ra.log
door=/bbs/doors/olddoor/olddoor

cd "$node" || exit 1

# Decided by the status alone: 0 means converted and logged, so the door may run and
# dropswap N must follow; any other status leaves RA's drop file as it was, so neither runs.
if dropswap O "$log"; then
  "$door"
  # The door has run: its status does not matter, and its record goes back in any case.
  dropswap N "$log" || echo "dropswap N ended with status $?: see EXIT STATUS in dropswap(1)." >&2
else
  echo "dropswap O ended with status $?: the door and dropswap N are skipped." >&2
fi
