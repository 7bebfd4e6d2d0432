#!/usr/bin/env bash
# The programs carry the distribution's hardening: hardening_test.sh PROGRAM...
set -euo pipefail
command -v readelf >/dev/null || { echo "readelf missing (Debian package binutils)" >&2; exit 1; }
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }
for program in "$@"; do
  name=$(basename "$program")
  readelf -d "$program" | grep -q 'BIND_NOW\|Flags:.* NOW' || fail "$name: not linked with -z now"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name: no relro segment"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name: no stack protector"
  grep -q '__[a-z_]*_chk@' <<<"$symbols" || fail "$name: no fortified call (FORTIFY_SOURCE)"
done
if [ $failures = 0 ]; then
  echo "hardened: $*"
  exit 0
fi
exit 1
