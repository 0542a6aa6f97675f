#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The KX-410 console developers
# SPDX-License-Identifier: MIT
#
# Builds the Debian package twice with scripts/package, in two scratch
# folders, and judges it as Debian's tools do: the two builds are the same
# bytes, lintian finds no error or warning, hardening-check finds every
# hardening feature, the programs are stripped. Then unpacks it into a
# scratch root with dpkg -x and runs the programs from there: the versions,
# the first run in an empty folder, --init with and without the codes.
# Usage: package_test.sh SOURCE_FOLDER VERSION
set -u
source_folder=$1 version=$2
if ! command -v lintian >/dev/null || ! command -v hardening-check >/dev/null; then
  # The tools of the judgement; CI runs as root and may install them.
  [ "$(id -u)" -eq 0 ] && flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq lintian devscripts >/dev/null 2>&1
fi
for tool in dpkg-deb dpkg cpack git lintian hardening-check readelf; do
  command -v $tool >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kx410-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Two builds of the same source, in folders of their own (so that a
# scripts/package run meanwhile is not disturbed), with two jobs each:
# the suite runs beside it.
arch=$(dpkg --print-architecture)
for build in a b; do
  if ! KX410_SKIP_DEPS=1 JOBS=${KX410_PACKAGE_JOBS:-2} "$source_folder/scripts/package" \
       "$scratch/$build/build" "$scratch/$build" >"$scratch/$build.log" 2>&1; then
    tail -40 "$scratch/$build.log"
    echo "FAIL: scripts/package ($build)"
    exit 1
  fi
  [ -f "$scratch/$build/kx410_${version}_${arch}.deb" ] || { ls "$scratch/$build"; echo "FAIL: no .deb ($build)"; exit 1; }
done
deb=$scratch/a/kx410_${version}_${arch}.deb
cmp "$deb" "$scratch/b/kx410_${version}_${arch}.deb" ||
  fail "two builds of the same source differ (see diffoscope)"

# lintian: no error, no warning (information and overridden tags with a
# reason in the package's overrides are not counted).
lintian -EvIL +pedantic "$deb" >"$scratch/lintian" 2>&1
grep -E '^[EW]: ' "$scratch/lintian" && fail "lintian reports errors or warnings"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for dependency in adduser libsdl2 libncursesw zlib1g libpng16 libstdc++; do
  grep -q "$dependency" <<<"$depends" || fail "the package does not depend on $dependency"
done
# The screen font is built in: no font package, and no question at install.
grep -q "console-data" <<<"$depends" && fail "the package depends on console-data"
for field in Maintainer Homepage; do
  [ -n "$(dpkg-deb -f "$deb" $field)" ] || fail "the package has no $field"
done
grep -q "localhost" <<<"$(dpkg-deb -f "$deb" Maintainer)" && fail "the maintainer's address is not real"

contents=$(dpkg-deb -c "$deb")
for file in usr/bin/kx410 usr/bin/kx410-sim usr/bin/kx410-batch etc/kx410/KX410.DEF etc/kx410/ACCESS.DEF \
            usr/share/man/man1/kx410.1.gz usr/share/man/man1/kx410-sim.1.gz usr/share/man/man1/kx410-batch.1.gz \
            usr/share/doc/kx410/copyright usr/share/doc/kx410/changelog.gz usr/share/doc/kx410/README.md \
            usr/share/doc/kx410/examples/kx410-download.crontab usr/share/doc/kx410/examples/kx410-download.service \
            usr/share/doc/kx410/examples/kx410-download.timer usr/share/doc/kx410/examples/99-kx410.rules; do
  grep -q " \./$file\$" <<<"$contents" || fail "the package has no $file"
done
# kx410-fleet, its page and its tested example units.
for file in usr/bin/kx410-fleet usr/share/man/man1/kx410-fleet.1.gz \
            usr/share/doc/kx410/examples/kx410-fleet.service usr/share/doc/kx410/examples/kx410-fleet.timer; do
  grep -q " \./$file\$" <<<"$contents" || fail "the package has no $file"
done
grep -q "usr/share/kx410/template" <<<"$contents" && fail "the package still ships a template under /usr/share"
# The codes are not for everyone, from the moment they are unpacked.
grep -qE '^-rw-r----- .* \./etc/kx410/ACCESS\.DEF$' <<<"$contents" ||
  fail "ACCESS.DEF is not 0640: $(grep ACCESS <<<"$contents")"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$scratch/conffiles" 2>/dev/null
for conffile in /etc/kx410/KX410.DEF /etc/kx410/ACCESS.DEF; do
  grep -qx "$conffile" "$scratch/conffiles" || fail "$conffile is not a conffile"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst >"$scratch/postinst" 2>/dev/null
grep -q "addgroup --system" "$scratch/postinst" && grep -q "dpkg-statoverride .*kx410 0640 /etc/kx410/ACCESS.DEF" \
  "$scratch/postinst" || fail "the postinst does not give ACCESS.DEF the group kx410"

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
bin=$root/usr/bin
# Hardened with Debian's flags. Control-flow protection is not asked for:
# this release's C run time carries no marks of it, so no program linked
# with it can have them.
hardening-check --nocfprotection "$bin/kx410" "$bin/kx410-sim" "$bin/kx410-batch" >"$scratch/hardening" ||
  { cat "$scratch/hardening"; fail "hardening-check"; }
for program in kx410 kx410-sim kx410-batch; do
  readelf -S "$bin/$program" | grep -qE '\.(symtab|debug_info)' && fail "$program is not stripped"
done
zcat "$root/usr/share/doc/kx410/changelog.gz" | head -1 | grep -q "^kx410 ($version)" ||
  fail "the changelog does not begin with version $version"
grep -q "^License: Expat" "$root/usr/share/doc/kx410/copyright" || fail "the copyright file names no licence"
zcat "$root/usr/share/man/man1/kx410.1.gz" | grep -q '^\.I /etc/kx410/ACCESS.DEF' ||
  fail "kx410.1 does not name /etc/kx410/ACCESS.DEF"

got=$("$bin/kx410" --version) || fail "kx410 --version failed"
[ "$got" = "kx410 $version" ] || fail "kx410 --version printed '$got'"
got=$("$bin/kx410-sim" --version) || fail "kx410-sim --version failed"
[ "$got" = "kx410-sim $version" ] || fail "kx410-sim --version printed '$got'"
got=$("$bin/kx410-batch" --version) || fail "kx410-batch --version failed"
[ "$got" = "kx410-batch $version" ] || fail "kx410-batch --version printed '$got'"
got=$("$bin/kx410-fleet" --version) || fail "kx410-fleet --version failed"
[ "$got" = "kx410-fleet $version" ] || fail "kx410-fleet --version printed '$got'"
"$bin/kx410-batch" --help >"$scratch/batch-help" || fail "kx410-batch --help failed"
for command in status clock download export plot; do
  grep -q "kx410-batch .*$command" "$scratch/batch-help" || fail "kx410-batch --help does not list $command"
done

# The scratch root is not /, so the programs look for the site defaults
# beside their own tree (PREFIX/etc/kx410): point that at the package's /etc.
ln -s ../etc "$root/usr/etc"
# The first run in an empty folder says what is missing and where the site
# defaults are; --init copies the definitions, makes the data folder and
# copies no codes; only --with-access-codes does, for the owner alone.
folder=$scratch/site
mkdir "$folder"
out=$(cd "$folder" && "$bin/kx410" --display terminal 2>&1 </dev/null)
status=$?
[ $status -eq 2 ] || fail "kx410 in an empty folder ended with $status"
for text in "no KX410.DEF in $folder" "kx410 --init" "$root/etc/kx410"; do
  grep -qF -- "$text" <<<"$out" || fail "the first run does not say '$text':"$'\n'"$out"
done
(cd "$folder" && "$bin/kx410" --init >/dev/null) || fail "kx410 --init failed"
cmp -s "$folder/KX410.DEF" "$root/etc/kx410/KX410.DEF" || fail "--init did not copy KX410.DEF"
[ -d "$folder/data" ] || fail "--init did not make data/"
[ -e "$folder/ACCESS.DEF" ] && fail "--init copied the access codes unasked"
out=$(cd "$folder" && "$bin/kx410" --init 2>&1)
[ $? -eq 6 ] || fail "a second --init was not refused"
grep -q "already" <<<"$out" || fail "the refusal does not say what is in the way: $out"
coded=$scratch/coded
mkdir "$coded"
(cd "$coded" && "$bin/kx410" --init --with-access-codes >/dev/null) || fail "kx410 --init --with-access-codes failed"
cmp -s "$coded/ACCESS.DEF" "$root/etc/kx410/ACCESS.DEF" || fail "--with-access-codes did not copy ACCESS.DEF"
[ "$(stat -c %a "$coded/ACCESS.DEF")" = 600 ] || fail "the copied codes are $(stat -c %a "$coded/ACCESS.DEF"), not 600"

# An install into a prefix of its own (the README's) installs all three
# programs, the site defaults under the prefix and pages that name them, and
# the programs find them there.
opt=$scratch/opt
cmake --install "$scratch/a/build" --prefix "$opt" --strip >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install --prefix"; }
for file in bin/kx410 bin/kx410-sim bin/kx410-batch etc/kx410/KX410.DEF etc/kx410/ACCESS.DEF \
            share/man/man1/kx410.1.gz share/doc/kx410/examples/99-kx410.rules; do
  [ -f "$opt/$file" ] || fail "cmake --install --prefix did not install $file"
done
zcat "$opt/share/man/man1/kx410.1.gz" | grep -q "^\.I $opt/etc/kx410/KX410.DEF" ||
  fail "the installed kx410.1 does not name $opt/etc/kx410"
mkdir "$scratch/opt-site"
out=$(cd "$scratch/opt-site" && "$opt/bin/kx410" --init 2>&1) || fail "kx410 --init from $opt: $out"
cmp -s "$scratch/opt-site/KX410.DEF" "$opt/etc/kx410/KX410.DEF" || fail "--init from $opt did not copy its site defaults"

# The installed batch program reads the folder's KX410.DEF and ends with
# the status of a port it cannot open.
out=$(cd "$folder" && "$bin/kx410-batch" --quiet --port "$scratch/no-such-port" status 2>&1)
[ $? -eq 4 ] || fail "kx410-batch with a missing port did not end with 4: $out"
grep -q "Device Unavailable" <<<"$out" || fail "kx410-batch does not say the port is unavailable: $out"

[ $failed -eq 0 ] && echo "$(basename "$deb") builds the same twice, satisfies lintian and hardening-check, and runs from a scratch root"
exit $failed
