#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR puts the program, both manual
# pages, the user guide and the demo node in place, and the installed program
# runs the installed demo. Then the Debian package (CPack): its files and
# dependencies, and its program, unpacked, runs.
# Usage: install_test.sh BUILD_DIR
set -u
build=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
scratch=$(mktemp -d /tmp/pelmar-test-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

root=$scratch/root
if ! out=$(DESTDIR=$root cmake --install "$build" --prefix /usr 2>&1); then
  echo "$out"
  fail "cmake --install failed"
  exit 1
fi
for f in usr/bin/pelmar usr/share/man/man1/pelmar.1 usr/share/man/man5/pelmar.cfg.5 \
         usr/share/doc/pelmar/quickstart.md usr/share/doc/pelmar/statements.md \
         usr/share/doc/pelmar/examples/demo/pelmar.cfg; do
  [ -e "$root/$f" ] || fail "not installed: /$f"
done
[ -x "$root/usr/bin/pelmar" ] || fail "/usr/bin/pelmar is not executable"
[ ! -e "$root/usr/share/doc/pelmar/architecture.md" ] || fail "the developers' page is installed"

version=$("$root/usr/bin/pelmar" --version) || fail "the installed pelmar --version fails"
[[ $version == "Pelmar 1.3/G5-Linux (build "* ]] || fail "--version says: $version"

# The installed demo node, run once by the installed program.
node=$scratch/node
cp -r "$root/usr/share/doc/pelmar/examples/demo" "$node"
mkdir -p "$node/outbound" "$node/printed"
if ! out=$(cd "$node" && PELMAR=$node "$root/usr/bin/pelmar" --quiet 2>&1); then
  fail "the installed pelmar on the demo node: $out"
fi
[ -z "$out" ] || fail "a quiet run of the demo node printed: $out"
[ -e "$node/printed/1.txt" ] || fail "the demo run printed no netmail"
grep -q 'Configuration Read' "$node/demo.log" || fail "the demo run wrote no log"
if grep -q $'\r' "$node/demo.log"; then fail "the log has CR line ends"; fi

if ! command -v cpack >/dev/null || ! command -v dpkg-deb >/dev/null; then
  [ -z "${PELMAR_CI:-}" ] || fail "cpack and dpkg-deb are needed"
  echo "cpack or dpkg-deb missing: the package is not checked"
  exit $failed
fi
if ! out=$(cd "$build" && cpack -G DEB -B "$scratch/package" 2>&1); then
  echo "$out"
  fail "cpack -G DEB failed"
  exit 1
fi
deb=$(ls "$scratch"/package/pelmar_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { fail "no .deb made"; exit 1; }
info=$(dpkg-deb --field "$deb" Package Depends)
grep -q '^Package: pelmar$' <<<"$info" || fail "package name: $info"
for dep in libc6 libstdc++6 zlib1g; do
  grep -q "$dep" <<<"$info" || fail "the package does not depend on $dep: $info"
done
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/pelmar ./usr/share/man/man1/pelmar.1 ./usr/share/man/man5/pelmar.cfg.5; do
  grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
done
dpkg-deb -x "$deb" "$scratch/unpacked"
"$scratch/unpacked/usr/bin/pelmar" --version >/dev/null || fail "the packaged pelmar does not run"

exit $failed
