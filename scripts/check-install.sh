#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a Linux user gets: the manual page lints clean, `cmake --install` gives the expected
# files, the Debian package lints clean and its unpacked program converts a node folder, and
# the package list script answers a user who is not root. Run by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

build=build/release
jobs=$(nproc)
failed=0

fail() {
  printf 'check-install: %s\n' "$1" >&2
  failed=1
}

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT

echo "-- the manual pages: mandoc -T lint, groff -man -ww -z"
for page in doc/dropswap.1 doc/exitinfo.1; do
  lint=$(mandoc -T lint "$page" 2>&1) || true
  [[ -z $lint ]] || fail "mandoc -T lint $page reports: $lint"
  lint=$(groff -man -ww -z "$page" 2>&1) || true
  [[ -z $lint ]] || fail "groff -man -ww -z $page reports: $lint"
done

echo "-- a release build without GoogleTest (the demo's kind of build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDROPSWAP_TESTS=OFF -DDROPSWAP_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" >"$build.build.log" 2>&1 || { cat "$build.build.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
tool=$build/dropswap_demo_tool

# Each regular file under $1 as "mode path", sorted.
list_files() { (cd "$1" && find . -type f -printf '%m %P\n' | sort -k2); }
is_stripped() { file -b "$1" | grep -q ', stripped$'; }

echo "-- cmake --install with DESTDIR and --prefix"
DESTDIR=$work/destdir cmake --install "$build" --prefix /usr/local >/dev/null
expected="755 usr/local/bin/dropswap
755 usr/local/bin/exitinfo
644 usr/local/share/doc/dropswap/LICENSE
644 usr/local/share/doc/dropswap/README.md
644 usr/local/share/doc/dropswap/changelog.gz
644 usr/local/share/doc/dropswap/doc/design.md
644 usr/local/share/doc/dropswap/doc/testing.md
644 usr/local/share/doc/dropswap/examples/door.sh
644 usr/local/share/man/man1/dropswap.1.gz
644 usr/local/share/man/man1/exitinfo.1.gz"
installed=$(list_files "$work/destdir")
[[ $installed == "$expected" ]] ||
  fail "DESTDIR=... cmake --install --prefix /usr/local gave:"$'\n'"$installed"
for program in dropswap exitinfo; do
  is_stripped "$work/destdir/usr/local/bin/$program" || fail "the installed $program is not stripped"
  cmp -s <(gzip -9n -c "doc/$program.1") "$work/destdir/usr/local/share/man/man1/$program.1.gz" ||
    fail "the installed manual page is not doc/$program.1 compressed with gzip -9n"
done
cmp -s <(gzip -9n -c CHANGELOG) "$work/destdir/usr/local/share/doc/dropswap/changelog.gz" ||
  fail "the installed changelog is not CHANGELOG compressed with gzip -9n"
# Every document the installed README links to is installed beside it.
installed_doc=$work/destdir/usr/local/share/doc/dropswap
for link in $(grep -o '](\([^)#:]*\))' "$installed_doc/README.md" | sed 's/^](\(.*\))$/\1/' | sort -u); do
  [[ -e $installed_doc/$link ]] || fail "the installed README links to $link, which is not installed"
done
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[[ -f $work/prefix/share/man/man1/dropswap.1.gz ]] || fail "--prefix alone put no manual page"
is_stripped "$work/prefix/bin/dropswap" || fail "--prefix alone put no stripped program"
# The README's uninstall: the manifest of the last install removes every file it put.
xargs rm <"$build/install_manifest.txt" || fail "xargs rm < install_manifest.txt failed"
left=$(find "$work/prefix" ! -type d)
[[ -z $left ]] || fail "xargs rm < install_manifest.txt left:"$'\n'"$left"

echo "-- the Debian package"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb=$build/dropswap_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { fail "cpack made no $deb"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
for expect in "Package=dropswap" "Version=$version" "Section=utils" "Priority=optional" \
  "Maintainer=DROPSWAP developers <dropswap@users.noreply.example.org>" "Depends=" \
  "Pre-Depends=" "Recommends="; do
  [[ $(field "${expect%%=*}") == "${expect#*=}" ]] ||
    fail "the package's ${expect%%=*} is \"$(field "${expect%%=*}")\", not \"${expect#*=}\""
done
(($(field Description | wc -l) >= 3)) || fail "the package has no long description"
# Owners root, and modes 0755 for directories and the program, 0644 for everything else.
odd=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" ||
  ($1 !~ /^d/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--") ||
  (($1 ~ /^d/ || $6 ~ /^\.\/usr\/bin\//) && $1 !~ /^.rwxr-xr-x$/)')
[[ -z $odd ]] || fail "entries with another owner or mode:"$'\n'"$odd"

lintian --display-level '>=pedantic' --show-overrides "$deb" >"$work/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.txt" | sed 's/^/   lintian: /' || true
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
# What the README says lintian reports: the overridden static programs, and informational tags
# for bytes of the compiled code that read as misspelt words. Anything else is news.
unexpected=$(grep -E '^[EWIPXO]: ' "$work/lintian.txt" |
  grep -Ev '^O: dropswap: statically-linked-binary \[usr/bin/(dropswap|exitinfo)\]$' |
  grep -Ev '^O: dropswap: repeated-path-segment doc \[usr/share/doc/dropswap/doc/\]$' |
  grep -Ev '^I: dropswap: spelling-error-in-binary ' || true)
[[ -z $unexpected ]] || fail "lintian reports what the README does not say:"$'\n'"$unexpected"

echo "-- the unpacked package"
root=$work/root
dpkg -x "$deb" "$root"
doc=$root/usr/share/doc/dropswap
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -qx 'License: MIT' "$doc/copyright" || fail "the copyright file does not say MIT"
cmp -s <(gzip -dc "$doc/changelog.gz") CHANGELOG || fail "changelog.gz is not CHANGELOG"
grep -q '^dropswap: statically-linked-binary' "$root/usr/share/lintian/overrides/dropswap" ||
  fail "no lintian override for the static program"
for program in dropswap exitinfo; do
  is_stripped "$root/usr/bin/$program" || fail "the packaged $program is not stripped"
  [[ $(man -M "$root/usr/share/man" -w "$program") == "$root/usr/share/man/man1/$program.1.gz" ]] ||
    fail "man -M <root>/usr/share/man -w $program does not find the page"
done
MANWIDTH=80 man -M "$root/usr/share/man" dropswap 2>&1 | grep -q '^EXIT STATUS' ||
  fail "the page does not render"

node=$work/node
mkdir "$node"
(cd "$node" && "$repo/$tool" write-sample EXITINFO.BBS >/dev/null)
(cd "$node" && "$root/usr/bin/dropswap" O "$work/node.log") >/dev/null 2>&1 ||
  fail "the unpacked dropswap O ended with $?"
[[ $(wc -c <"$node/EXITINFO.BBS") == 1493 && -f $node/EXITINFO.N\$\$ ]] ||
  fail "the unpacked dropswap O left no 1493-byte EXITINFO.BBS beside EXITINFO.N\$\$"

echo "-- the example door script, with the unpacked program"
# The script as a sysop adapts it: the node, the log and the door set, dropswap on the PATH
# (the unpacked one, or the one in the folder $2). Its own lines go to $work/door.txt.
door_script() {
  sed -e "s|^node=.*|node=$1|" -e "s|^log=.*|log=$work/door.log|" \
    -e "s|^door=.*|door=$work/door|" "$doc/examples/door.sh" >"$work/door.sh"
  (PATH=${2:-$root/usr/bin}:$PATH sh "$work/door.sh") 2>&1 >/dev/null |
    grep ' ended with status ' >"$work/door.txt" || true
}
printf '#!/bin/sh\ntouch door-ran\n' >"$work/door" && chmod 755 "$work/door"
mkdir "$work/ready" "$work/empty"
(cd "$work/ready" && "$repo/$tool" write-sample EXITINFO.BBS >/dev/null)
door_script "$work/ready"
[[ -f $work/ready/door-ran && $(wc -c <"$work/ready/EXITINFO.BBS") == 2363 &&
  ! -e $work/ready/EXITINFO.N\$\$ && ! -s $work/door.txt ]] ||
  fail "the door script did not run the door between O and N: $(cat "$work/door.txt")"
door_script "$work/empty"
[[ ! -e $work/empty/door-ran &&
  $(cat "$work/door.txt") == "dropswap O ended with status 5: the door and dropswap N are skipped." ]] ||
  fail "the door script ran the door without a drop file, or said: $(cat "$work/door.txt")"
# A dropswap O killed between its two steps leaves RA's file under both names.
mkdir "$work/killed" "$work/killed-bin"
(cd "$work/killed" && "$repo/$tool" write-sample EXITINFO.BBS >/dev/null)
cat >"$work/killed-bin/dropswap" <<'STUB'
#!/bin/sh
[ "$1" = O ] && ln EXITINFO.BBS 'EXITINFO.N$$'
kill -9 $$
STUB
chmod 755 "$work/killed-bin/dropswap"
door_script "$work/killed" "$work/killed-bin"
[[ ! -e $work/killed/door-ran && -e $work/killed/EXITINFO.N\$\$ &&
  $(cat "$work/door.txt") == "dropswap O ended with status 137: the door and dropswap N are skipped." ]] ||
  fail "the door script ran the door on RA's file left under both names, or said: $(cat "$work/door.txt")"

echo "-- scripts/install-deps.sh for a user who is not root"
if (($(id -u) == 0)); then
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  # Copies in the scratch folder, which the other user can read wherever the clone is.
  cp scripts/install-deps.sh "$work/deps-as-is.sh"
  sed 's/^packages=($/packages=(\n  dropswap-no-such-package/' scripts/install-deps.sh >"$work/deps.sh"
  chmod 755 "$work" && chmod 644 "$work/deps.sh" "$work/deps-as-is.sh"
  as_user bash "$work/deps-as-is.sh" ||
    fail "install-deps.sh fails for a user with nothing missing"
  if as_user bash "$work/deps.sh" 2>"$work/deps.txt"; then
    fail "install-deps.sh succeeds for a user while a package is missing"
  fi
  grep -q "run as root:  sudo bash $work/deps.sh" "$work/deps.txt" ||
    fail "install-deps.sh does not name the command to run as root: $(cat "$work/deps.txt")"
else
  echo "   (skipped: needs root to act as another user)"
fi

exit "$failed"
