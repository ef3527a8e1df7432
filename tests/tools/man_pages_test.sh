#!/usr/bin/env bash
# The manual pages stay in step with the program: every option `pelmar --help`
# lists is described in pelmar(1) and the page describes no option the help
# lacks (but /A, which the help screen leaves out); both pages render without
# a warning; the example configuration of pelmar.cfg(5) reads without error.
# Usage: man_pages_test.sh PELMAR MAN_DIR
set -u
pelmar=$1
man_dir=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! command -v man >/dev/null || ! command -v groff >/dev/null; then
  if [ -n "${PELMAR_CI:-}" ]; then
    fail "man and groff are needed (man-db, groff-base)"
    exit 1
  fi
  echo "man or groff missing: skipped"
  exit 77
fi

# The option words of the help screen: what stands in its option column.
help_options=$("$pelmar" --help | grep -E '^ (/|--)' | cut -c1-24 |
  grep -oE '(/[A-Z?])|(--[a-z-]*)' | sort -u)
# Those of the page: the .TP headings of its OPTIONS section.
page_options=$(awk '/^\.SH OPTIONS/{on=1; next} /^\.SH/{on=0} on && prev ~ /^\.TP/ {print} {prev=$0}' \
  "$man_dir/pelmar.1" | sed 's/\\-/-/g' | grep -oE '(/[A-Z?])|(--[a-z-]*)' | grep -vx '/A' | sort -u)
if [ -z "$help_options" ]; then fail "no options found in --help"; fi
missing=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
extra=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
[ -z "$missing" ] || fail "pelmar(1) lacks options of --help: $(echo $missing)"
[ -z "$extra" ] || fail "pelmar(1) describes options --help lacks: $(echo $extra)"

for page in pelmar.1 pelmar.cfg.5; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$man_dir/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
  [ -n "$(MANWIDTH=80 man -l "$man_dir/$page" 2>/dev/null)" ] || fail "$page renders empty"
done

# The example of pelmar.cfg(5), in a scratch tree, read and compiled.
scratch=$(mktemp -d /tmp/pelmar-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
awk '/^\.SH EXAMPLE/{on=1; next} on && /^\.nf/{body=1; next} on && /^\.fi/{exit} body {print}' \
  "$man_dir/pelmar.cfg.5" | sed "s|/var/log/fido|$scratch|; s|/var/spool/fido|$scratch|" \
  > "$scratch/pelmar.cfg"
mkdir -p "$scratch/netmail" "$scratch/outbound"
if ! out=$(PELMAR=$scratch "$pelmar" --debug-run --quiet 2>&1); then
  fail "the example of pelmar.cfg(5) does not read: $out"
fi
[ -z "$out" ] || fail "the example of pelmar.cfg(5) gives: $out"

exit $failed
