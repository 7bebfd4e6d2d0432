#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its fields and files, installs it with
# dpkg into a root of its own and runs the installed program:
#   package_test.sh BUILD SOURCE "PROGRAMS"
set -euo pipefail
build=$1 source=$2
read -r -a programs <<<"$3"
for tool in cpack dpkg dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "package not checked: $tool missing (Debian package dpkg)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/karvento-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" -D CPACK_OUTPUT_FILE_PREFIX="$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $work/out" >&2; exit 1; }
deb=${debs[0]}
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

[ "$(dpkg-deb -f "$deb" Package)" = karvento ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
version=$(dpkg-deb -f "$deb" Version)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || fail "Version: $version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libncursesw6* && $depends == *libc6* ]] || fail "Depends: $depends"

contents=$(dpkg-deb -c "$deb")
expect() { grep -q " \./$1\$" <<<"$contents" || fail "$1 not in the package"; }
for program in "${programs[@]}"; do
  expect "usr/bin/$program"
  expect "usr/share/man/man1/$program.1.gz"
  expect "usr/share/man/de/man1/$program.1.gz"
done
for po in "$source"/po/*.po; do expect "usr/share/locale/$(basename "$po" .po)/LC_MESSAGES/karvento.mo"; done
for completion in "$source"/completions/*; do expect "usr/share/bash-completion/completions/$(basename "$completion")"; done
expect usr/share/doc/karvento/copyright
expect usr/share/doc/karvento/changelog.gz
expect usr/share/doc/karvento/examples/ADRESSEN.kvt
# The changelog's first entry is the package's version.
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/karvento/changelog.gz | zcat | head -1 |
  grep -q "^karvento ($version) " || fail "changelog.gz does not begin with version $version"

# Debian's checks of a package: no error and no warning (informational tags are explained in
# cmake/package.cmake). Left out where lintian is not installed.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(grep -v '^running with root' "$work/lintian.log")"
else
  echo "lintian not installed (Debian package lintian): the package's lint is not checked" >&2
fi

# dpkg -i into a root of its own: the package installs, and the program it brings runs.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
got=$("$root/usr/bin/karvento" --version) || true
[ "$got" = "karvento ${version%%-*}" ] || fail "installed karvento --version: $got"
got=$(env -u KARVENTO_LOCALEDIR LC_ALL=C.UTF-8 LANGUAGE=de "$root/usr/bin/karvento" --gibtsnicht 2>&1) || true
[[ $got == 'karvento: unbekannte Option "--gibtsnicht"'* ]] || fail "installed karvento under LANGUAGE=de: $got"
"$root/usr/bin/karvento-print" --help | grep -q '^usage: karvento-print pdf FILE' || fail "installed karvento-print gives no usage"

if [ $failures = 0 ]; then
  echo "package $(basename "$deb"): ${programs[*]}, man pages and completions; installs and runs"
  exit 0
fi
exit 1
