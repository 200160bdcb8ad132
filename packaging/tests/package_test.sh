#!/usr/bin/env bash
# The package test: builds the Debian packages from this build folder, as it
# is, into a scratch folder, reads their control data, runs lintian on them,
# unpacks them into a scratch root and checks what they install there
# (packaging/check-packages).
#   package_test.sh BUILD_DIR VERSION with-fwdesk|without-fwdesk
set -uo pipefail
build=${1:?build folder}
version=${2:?version}
fwdesk=${3:?with-fwdesk|without-fwdesk}
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d /tmp/package-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
pass() { printf '  PASS  %s\n' "$1"; }
fail() { printf '  FAIL  %s\n' "$1"; failures=$((failures + 1)); }

for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli file man; do
  command -v "$tool" >/dev/null || { echo "package test: $tool is missing (bash scripts/setup installs it)"; exit 1; }
done

echo "== packing $build"
cmake --build "$build" --target fw_package_inputs >"$scratch/build.log" 2>&1 ||
  { cat "$scratch/build.log"; echo "package test: the build failed"; exit 1; }
(cd "$build" && cpack -G DEB -B "$scratch/packages") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "package test: cpack failed"; exit 1; }
volmar_deb=$scratch/packages/volmar_${version}_amd64.deb
fwdesk_deb=$scratch/packages/fwdesk_${version}_amd64.deb
for deb in "$volmar_deb" "$fwdesk_deb"; do
  [[ -f $deb ]] || { ls "$scratch/packages"; echo "package test: no $(basename "$deb")"; exit 1; }
done

echo "== control data"
field() { dpkg-deb -f "$1" "$2"; }
for deb in "$volmar_deb" "$fwdesk_deb"; do
  name=$(basename "$deb" | cut -d_ -f1)
  [[ $(field "$deb" Version) == "$version" ]] && pass "$name version is the project's ($version)" ||
    fail "$name version $(field "$deb" Version), not $version"
  # Dependencies computed from the shared libraries, not written by hand.
  grep -q 'libc6 (>= ' <<<"$(field "$deb" Depends)" && grep -q 'libstdc++6' <<<"$(field "$deb" Depends)" &&
    pass "$name depends on the libraries its programs use" || fail "$name Depends: $(field "$deb" Depends)"
  mkdir -p "$scratch/control-$name"
  dpkg-deb -e "$deb" "$scratch/control-$name"
  if grep -Eqs 'useradd|adduser|groupadd|addgroup|usermod|gpasswd' "$scratch/control-$name"/{pre,post}{inst,rm}; then
    fail "$name has a maintainer script that changes users or groups"
  else
    pass "$name changes no users or groups"
  fi
done
grep -Eq "(^|, )volmar \(= $version\)" <<<"$(field "$fwdesk_deb" Depends)" &&
  pass "fwdesk depends on this volmar" || fail "fwdesk Depends: $(field "$fwdesk_deb" Depends)"

echo "== lintian"
if lintian --fail-on error --tag-display-limit 0 "$volmar_deb" "$fwdesk_deb" >"$scratch/lintian.log" 2>&1; then
  pass "lintian reports no errors"
else
  fail "lintian reports errors"
fi
grep -E '^[EW]:' "$scratch/lintian.log" | sed 's/^/        /'

echo "== unpacked"
root=$scratch/root
mkdir -p "$root"
dpkg-deb -x "$volmar_deb" "$root" && dpkg-deb -x "$fwdesk_deb" "$root"
bash "$here/check-packages" "$root" "$fwdesk" || failures=$((failures + 1))

if ((failures)); then
  echo "package test: FAILED"
  exit 1
fi
echo "package test: passed"
