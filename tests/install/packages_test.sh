#!/usr/bin/env bash
# tools/packages on a machine faked by commands on the PATH: what it installs, as whom, and the
# one line it prints where it may not install:   packages_test.sh SOURCE
set -euo pipefail
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/karvento-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

# fake DIR UID SUDO INSTALLED...: dpkg-query knows the INSTALLED packages, id says UID, sudo -n
# works when SUDO is yes; apt-get and sudo write what they were asked into DIR/calls.
fake() {
  local dir=$1 uid=$2 sudo=$3
  shift 3
  mkdir -p "$dir"
  printf '%s\n' "$@" >"$dir/installed"
  cat >"$dir/dpkg-query" <<SCRIPT
#!/bin/sh
for last; do :; done
grep -qx "\$last" "$dir/installed" && printf 'ii ' || printf 'un '
SCRIPT
  printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\n' "$dir" >"$dir/apt-get"
  printf '#!/bin/sh\necho %s\n' "$uid" >"$dir/id"
  if [ "$sudo" = yes ]; then
    printf '#!/bin/sh\necho "sudo $1" >>"%s/calls"\nshift\nexec "$@"\n' "$dir" >"$dir/sudo"
  else
    printf '#!/bin/sh\nexit 1\n' >"$dir/sudo"
  fi
  chmod +x "$dir"/*
}
run() {  # run DIR GROUP...: the status, stdout and stderr of tools/packages ensure
  local dir=$1
  shift
  set +e
  PATH="$dir:$PATH" sh "$source/tools/packages" ensure "$@" >"$dir/out" 2>"$dir/err"
  echo $? >"$dir/status"
  set -e
}
build=$(sh "$source/tools/packages" list build)
all=$(sh "$source/tools/packages" list build test)
line=$(sh "$source/tools/packages" line build test)
[ "$line" = "sudo apt-get install $all" ] || fail "line: $line"

# name UID SUDO GROUPS | STATUS CALLS (apt-get's and sudo's, joined by ;) | a piece of stderr
cases=(
  "all-there|0|no|build test|0||"
  "root|0|no|build test|0|apt-get update -qq;apt-get install -y -qq libgtest-dev tmux|"
  "sudo|1000|yes|build test|0|sudo -n;sudo -n;apt-get update -qq;sudo -n;apt-get install -y -qq libgtest-dev tmux|"
  "no-sudo|1000|no|build test|1||$line"
  "build-only|1000|no|build|0||"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name uid sudo groups status calls err <<<"$c"
  dir=$work/$name
  # Everything installed but GoogleTest and tmux, or all of it.
  if [ "$name" = all-there ]; then
    fake "$dir" "$uid" "$sudo" $all
  else
    fake "$dir" "$uid" "$sudo" $(tr ' ' '\n' <<<"$all" | grep -vx 'libgtest-dev\|tmux')
  fi
  # shellcheck disable=SC2086 # the groups are words
  run "$dir" $groups
  got_calls=$( (cat "$dir/calls" 2>/dev/null || true) | tr "\n" ";" | sed "s/;$//")
  [ "$(cat "$dir/status")" = "$status" ] || fail "$name: status $(cat "$dir/status"), want $status: $(cat "$dir/err")"
  [ "$got_calls" = "$calls" ] || fail "$name: calls \"$got_calls\", want \"$calls\""
  [ -z "$err" ] || grep -qF -- "$err" "$dir/err" || fail "$name: stderr lacks \"$err\": $(cat "$dir/err")"
done
grep -q 'missing Debian packages: libgtest-dev tmux' "$work/no-sudo/err" || fail "no-sudo: the missing ones not named"

# Off Debian and Ubuntu (no dpkg-query) nothing is asked or installed.
mkdir -p "$work/other"
printf '#!/bin/sh\necho "apt-get $*" >>"%s/calls"\n' "$work/other" >"$work/other/apt-get"
chmod +x "$work/other/apt-get"
ln -s "$(command -v dirname)" "$work/other/dirname"
PATH="$work/other" /bin/sh "$source/tools/packages" ensure build test || fail "off Debian: status $?"
[ ! -e "$work/other/calls" ] || fail "off Debian: apt-get was called"

if [ $failures = 0 ]; then
  echo "tools/packages: installs what is missing as root or through sudo -n, else prints: $line"
  exit 0
fi
exit 1
