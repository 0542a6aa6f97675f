#!/usr/bin/env bash
# The example units of kx410-fleet say what the manual promises (a oneshot
# service as a user of the group dialout in its working folder, a
# persistent timer) and pass systemd-analyze verify without a word.
# Usage: fleet_units_test.sh SOURCE_DIR FLEET_PROGRAM
set -u
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: skipped"; exit 77; }
examples=$1/man/examples
program=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
service=$examples/kx410-fleet.service
timer=$examples/kx410-fleet.timer
for line in "Type=oneshot" "SupplementaryGroups=dialout" "ExecStart=/usr/bin/kx410-fleet "; do
  grep -q "^$line" "$service" || fail "kx410-fleet.service has no $line"
done
grep -q "^User=." "$service" || fail "kx410-fleet.service names no User="
grep -q "^WorkingDirectory=/" "$service" || fail "kx410-fleet.service names no WorkingDirectory="
grep -q "^Persistent=true" "$timer" || fail "kx410-fleet.timer is not Persistent=true"
# verify checks that the programs exist: the built one stands in for the
# installed one, and nothing else of the units is changed.
sed "s#/usr/bin/kx410-fleet#$program#g" "$service" >"$scratch/kx410-fleet.service"
cp "$timer" "$scratch/kx410-fleet.timer"
out=$(cd "$scratch" && systemd-analyze verify --man=no ./kx410-fleet.service ./kx410-fleet.timer 2>&1)
status=$?
[ $status -eq 0 ] || fail "systemd-analyze verify ended with $status: $out"
[ -z "$out" ] || fail "systemd-analyze verify warned: $out"
[ $failed -eq 0 ] && echo "the fleet's example units verify cleanly"
exit $failed
