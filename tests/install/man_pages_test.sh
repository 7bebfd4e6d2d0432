#!/usr/bin/env bash
# Every man page renders without a warning from man and groff, the English ones of DIR and
# those of DIR/LANG in other languages: man_pages_test.sh DIR
set -euo pipefail
dir=$1
if ! command -v man >/dev/null || ! command -v groff >/dev/null; then
  echo "man pages not checked: install the Debian packages man-db and groff-base" >&2
  exit 1
fi
shopt -s nullglob
pages=("$dir"/*.[1-8] "$dir"/*/*.[1-8])
[ ${#pages[@]} -gt 0 ] || { echo "no man page in $dir" >&2; exit 1; }
status=0
for page in "${pages[@]}"; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || status=1
  if [ -n "$out" ]; then
    echo "$page:" >&2
    echo "$out" >&2
    status=1
  fi
  # Every section a reader looks for, by the names man-db knows in the page's language.
  case ${page#"$dir"/} in
    de/*) sections=(BEZEICHNUNG ÜBERSICHT BESCHREIBUNG UMGEBUNGSVARIABLEN) ;;
    */*) echo "$page: a language without its section names here" >&2; status=1; sections=() ;;
    *) sections=(NAME SYNOPSIS DESCRIPTION ENVIRONMENT) ;;
  esac
  for section in "${sections[@]}"; do
    grep -q "^\.SH $section" "$page" || { echo "$page: no section $section" >&2; status=1; }
  done
done
[ $status = 0 ] && echo "${#pages[@]} man pages render without a warning"
exit $status
