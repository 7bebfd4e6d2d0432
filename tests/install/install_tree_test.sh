#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR below /usr, checks what lands there and that
# uninstalling takes it away again:
#   install_tree_test.sh BUILD SOURCE "PROGRAMS"
set -euo pipefail
build=$1 source=$2
read -r -a programs <<<"$3"
stage=$(mktemp -d "${TMPDIR:-/tmp}/karvento-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
# As `make install` does it, with a manifest of its own: the build's own stays the user's.
manifest=$stage/manifest
mk() { env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C "$source" BUILD="$build" \
  DESTDIR="$stage" PREFIX=/usr MANIFEST="$manifest" "$@" >"$stage/make.log" 2>&1 || { cat "$stage/make.log" >&2; exit 1; }; }
mk install-built
root=$stage/usr
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

for program in "${programs[@]}"; do
  [ -x "$root/bin/$program" ] || fail "bin/$program missing"
  if [ "$(head -c 4 "$root/bin/$program" 2>/dev/null | tr -d '\177')" = ELF ]; then
    ! readelf -SW "$root/bin/$program" | grep -q ' \.symtab\| \.debug_' || fail "bin/$program installed unstripped"
  else
    sh -n "$root/bin/$program" || fail "bin/$program: not a valid shell script"
  fi
done
"$root/bin/karvento" --version | grep -q '^karvento ' || fail "the installed karvento gives no version"

shopt -s nullglob
for page in "$source"/man/*.[1-8] "$source"/man/*/*.[1-8]; do
  name=$(basename "$page")
  language=$(dirname "${page#"$source"/man/}")
  [ "$language" = . ] && language="" || language="$language/"
  installed=$root/share/man/${language}man${name##*.}/$name.gz
  if [ ! -f "$installed" ]; then
    fail "share/man/${language}man${name##*.}/$name.gz missing"
  elif command -v man >/dev/null; then
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$installed" 2>&1 >/dev/null) || true
    [ -z "$out" ] || fail "$installed renders with warnings: $out"
    LC_ALL=C.UTF-8 man -E UTF-8 -l "$installed" 2>/dev/null | grep -q 'Version\|VERSION\|[0-9]\.[0-9]' ||
      fail "$installed does not render"
  fi
done
for program in "${programs[@]}"; do
  [ -f "$root/share/man/man1/$program.1.gz" ] || fail "no man page for $program"
  [ -f "$root/share/man/de/man1/$program.1.gz" ] || fail "no German man page for $program"
done
# The installed commands find the catalogs installed beside them.
for po in "$source"/po/*.po; do
  [ -f "$root/share/locale/$(basename "$po" .po)/LC_MESSAGES/karvento.mo" ] ||
    fail "share/locale/$(basename "$po" .po)/LC_MESSAGES/karvento.mo missing"
done
said=$(cd "$stage" && env -u KARVENTO_LOCALEDIR LC_ALL=C.UTF-8 LANGUAGE=de "$root/bin/kvtool" check NIX 2>&1) || true
[ "$said" = "kvtool: NIX: Datenbankdatei nicht gefunden" ] || fail "the installed kvtool under LANGUAGE=de: $said"
for completion in "$source"/completions/*; do
  [ -f "$root/share/bash-completion/completions/$(basename "$completion")" ] ||
    fail "share/bash-completion/completions/$(basename "$completion") missing"
  bash -n "$completion" || fail "$completion: not valid bash"
done
[ -f "$root/share/bash-completion/completions/karvento" ] || fail "no completion for karvento"
[ -f "$root/share/doc/karvento/README.md" ] || fail "share/doc/karvento/README.md missing"
# The README's links to the documents and pictures lead to files installed beside it.
for link in $(grep -o '](doc/[^)#]*' "$source/README.md" | sed 's/^](//' | sort -u); do
  [ -f "$root/share/doc/karvento/$link" ] || fail "the README links $link, not installed beside it"
done

# The completion of karvento offers the databases of the current directory without .kvt, the
# directories, and the options.
work=$stage/work
mkdir -p "$work/Archiv"
touch "$work/ADRESSEN.kvt" "$work/Kunden.KVT" "$work/notizen.txt" "$work/.karvento-abc123"
completed=$(cd "$work" && bash -c '
  compopt() { :; }
  source "$1"
  complete_word() { COMP_WORDS=(karvento "$@"); COMP_CWORD=$#; _karvento; printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" ,; echo; }
  complete_word ""
  complete_word A
  complete_word --h
  complete_word -- -
' sh "$root/share/bash-completion/completions/karvento")
expected=$'ADRESSEN,Archiv,Kunden,\nADRESSEN,Archiv,\n--help,\n,'
[ "$completed" = "$expected" ] || fail "karvento completion: got"$'\n'"$completed"$'\n'"want"$'\n'"$expected"

# Uninstalling removes every file it put there and every directory it made, and nothing else:
# a file of someone else's keeps its directory.
rm -rf "$work"
touch "$root/bin/neighbour"
mk uninstall
left=$(cd "$stage" && find . -mindepth 1 ! -name make.log | sort | tr '\n' ' ')
[ "$left" = "./usr ./usr/bin ./usr/bin/neighbour " ] || fail "uninstall left: $left"

if [ $failures = 0 ]; then
  echo "install tree: ${programs[*]}, man pages and completions in place"
  exit 0
fi
exit 1
