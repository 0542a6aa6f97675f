#!/usr/bin/env bash
# Builds the Debian package from this build folder into a scratch folder,
# unpacks it into a scratch root with dpkg -x and runs the programs from
# there: the versions, the first run in an empty folder, --init.
# Usage: package_test.sh BUILD_FOLDER VERSION
set -u
build=$1 version=$2
for tool in dpkg-deb dpkg cpack; do
  command -v $tool >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kx410-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Its own package folder, so that a scripts/package run meanwhile is not disturbed.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/kx410_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$scratch/out"; echo "FAIL: no $deb"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
wanted="console-data"
command -v dpkg-shlibdeps >/dev/null && wanted="$wanted libsdl2 libncursesw zlib1g libpng16 libstdc++"
for dependency in $wanted; do
  grep -q "$dependency" <<<"$depends" || fail "the package does not depend on $dependency"
done

contents=$(dpkg-deb -c "$deb")
for file in usr/bin/kx410 usr/bin/kx410-sim usr/bin/kx410-batch usr/share/kx410/template/KX410.DEF \
            usr/share/kx410/template/ACCESS.DEF usr/share/kx410/template/data/ \
            usr/share/man/man1/kx410.1.gz usr/share/man/man1/kx410-sim.1.gz \
            usr/share/man/man1/kx410-batch.1.gz; do
  grep -q " \./$file\$" <<<"$contents" || fail "the package has no $file"
done

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
bin=$root/usr/bin
got=$("$bin/kx410" --version) || fail "kx410 --version failed"
[ "$got" = "kx410 $version" ] || fail "kx410 --version printed '$got'"
got=$("$bin/kx410-sim" --version) || fail "kx410-sim --version failed"
[ "$got" = "kx410-sim $version" ] || fail "kx410-sim --version printed '$got'"
got=$("$bin/kx410-batch" --version) || fail "kx410-batch --version failed"
[ "$got" = "kx410-batch $version" ] || fail "kx410-batch --version printed '$got'"
"$bin/kx410-batch" --help >"$scratch/batch-help" || fail "kx410-batch --help failed"
for command in status clock download export plot; do
  grep -q "kx410-batch .*$command" "$scratch/batch-help" || fail "kx410-batch --help does not list $command"
done

# The first run in an empty folder says what is missing and where the
# installed template is; --init copies it, once.
folder=$scratch/site
mkdir "$folder"
out=$(cd "$folder" && "$bin/kx410" --display terminal 2>&1 </dev/null)
status=$?
[ $status -eq 2 ] || fail "kx410 in an empty folder ended with $status"
for text in "no KX410.DEF in $folder" "kx410 --init" "$root/usr/share/kx410/template"; do
  grep -qF -- "$text" <<<"$out" || fail "the first run does not say '$text':"$'\n'"$out"
done
(cd "$folder" && "$bin/kx410" --init >/dev/null) || fail "kx410 --init failed"
cmp -s "$folder/KX410.DEF" "$root/usr/share/kx410/template/KX410.DEF" || fail "--init did not copy KX410.DEF"
[ -f "$folder/ACCESS.DEF" ] && [ -d "$folder/data" ] || fail "--init did not make ACCESS.DEF and data/"
out=$(cd "$folder" && "$bin/kx410" --init 2>&1)
[ $? -eq 6 ] || fail "a second --init was not refused"
grep -q "already" <<<"$out" || fail "the refusal does not say what is in the way: $out"

# The installed batch program reads the folder's KX410.DEF and ends with
# the status of a port it cannot open.
out=$(cd "$folder" && "$bin/kx410-batch" --quiet --port "$scratch/no-such-port" status 2>&1)
[ $? -eq 4 ] || fail "kx410-batch with a missing port did not end with 4: $out"
grep -q "Device Unavailable" <<<"$out" || fail "kx410-batch does not say the port is unavailable: $out"

[ $failed -eq 0 ] && echo "$(basename "$deb") installs and runs from a scratch root"
exit $failed
