#!/usr/bin/env bash
# The manual pages render without a warning, have the sections an operator
# looks for, and name every option the program's --help names.
# Usage: man_pages_test.sh MAN_FOLDER PROGRAM_FILE...
set -u
command -v man >/dev/null || { echo "man is not installed (man-db): skipped"; exit 77; }
man_folder=$1
shift
failed=0
fail() { echo "FAIL: $*"; failed=1; }
programs=""
for program_file in "$@"; do
  program=$(basename "$program_file")
  programs="$programs $program"
  page=$man_folder/$program.1
  [ -f "$page" ] || { fail "$page is missing"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1 renders with warnings:"$'\n'"$warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES "EXIT STATUS" EXAMPLE; do
    grep -q "^$section" <<<"$text" || fail "$program.1 has no $section section"
  done
  # The page keeps up with the program: every long option of its --help,
  # and no option in its OPTIONS section that the program has not.
  [ -x "$program_file" ] || { fail "$program_file is not built"; continue; }
  help=$("$program_file" --help) || fail "$program --help failed"
  for option in $(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "$program.1 does not mention $option"
  done
  options=$(sed -n '/^OPTIONS/,/^[A-Z]/p' <<<"$text")
  for option in $(grep -o -- '--[a-z][a-z0-9-]*' <<<"$options" | sort -u); do
    grep -q -- "$option\b" <<<"$help" || fail "$program.1 lists $option, which $program --help does not"
  done
done
[ $failed -eq 0 ] && echo "manual pages of$programs render cleanly"
exit $failed
