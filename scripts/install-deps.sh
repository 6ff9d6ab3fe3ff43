#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one list of Debian packages that building and testing DROPSWAP needs. Installs only what
# is missing; run as another user it names the command to run as root and fails.
set -euo pipefail

# One package a line; a name ending in :i386 adds the i386 architecture first.
packages=(
  cmake
  g++
  clang
  clang-format
  clang-tidy
  libgtest-dev
  libclang-rt-14-dev
  git
  # The tests of exitinfo parse its JSON with a real parser.
  nlohmann-json3-dev
  # The manual page, the Debian package and their checks.
  mandoc
  groff
  man-db
  lintian
  dpkg-dev
  file
  # The Windows programs, cross-built and tested under Wine.
  g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix
  wine
  wine64
  wine32:i386
  googletest
  unzip
  # The file systems that lie, for the tests of hostile folders (Debian's fusepy uses libfuse 2).
  fuse3
  python3-fusepy
  # The DOS program, cross-built for real mode and tested in DOSBox on a FAT image too.
  libc6-dev-i386
  dosbox
  mtools
  # Its FreeDOS stage: FreeDOS booted in QEMU, its disks made and read back with mtools.
  qemu-system-x86
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
((${#missing[@]} == 0)) && exit 0

if (($(id -u) != 0)); then
  printf 'install-deps: missing Debian packages: %s\n' "${missing[*]}" >&2
  printf 'install-deps: run as root:  sudo bash %q\n' "$(realpath "$0")" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
for package in "${missing[@]}"; do
  if [[ $package == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    break
  fi
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
