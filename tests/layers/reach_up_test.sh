#!/usr/bin/env bash
# An include that reaches up fails to compile in every spelling, and one that goes down compiles.
# Each include is compiled as a source file of the including layer would be: in its folder (a
# quoted include looks beside the including file first), with that layer's definitions.
# Usage: reach_up_test.sh COMPILER SRC LAYER=DEFINITION,DEFINITION,... ...
set -uo pipefail
compiler="$1"
src="$2"
shift 2
declare -A definitions
layers=()
for entry in "$@"; do
  layers+=("${entry%%=*}")
  definitions["${entry%%=*}"]="${entry#*=}"
done

# Compiles one include from a file in src/LAYER; the compiler's messages in $out.
compile() {
  local layer="$1" include="$2" flags=()
  IFS=, read -ra defs <<<"${definitions[$layer]}"
  for d in "${defs[@]}"; do flags+=("-D$d"); done
  out=$(cd "$src/$layer" && printf '#include %s\n' "$include" |
          "$compiler" -std=c++20 -fsyntax-only -Wfatal-errors -x c++ - -I "$src" "${flags[@]}" 2>&1)
}

# A header of a layer other than its guard, so that the guard is met the way a real include
# meets it.
headerOf() {
  local h
  for h in "$src/$1"/*.h; do
    case "$h" in */layer.h | *_test_util.h) ;; *) echo "${h#"$src"/}"; return ;; esac
  done
}

sees() { case ",${definitions[$1]}," in *",KARVENTO_SEES_${2^^},"*) return 0 ;; *) return 1 ;; esac; }

failures=0
fail() {
  echo "FAIL: $*"
  echo "$out" | head -5
  failures=$((failures + 1))
}

checked=0
for from in "${layers[@]}"; do
  for to in "${layers[@]}"; do
    [ "$to" = platform ] && continue  # below every layer
    header=$(headerOf "$to")
    if sees "$from" "$to"; then
      compile "$from" "\"$header\"" || fail "$from/ cannot include $header, which lies below it"
      continue
    fi
    for spelling in "\"$header\"" "<$header>" "\"../$header\""; do
      checked=$((checked + 1))
      if compile "$from" "$spelling"; then
        fail "$from/ includes $spelling, which reaches up, and compiles"
      elif ! grep -q "reaches up into $to/" <<<"$out"; then
        fail "$from/ including $spelling fails, but not for reaching up"
      fi
    done
  done
done
# Every header carries its layer's guard: from platform/, which lies below all of them, each one
# is refused by its own layer's guard.
for to in "${layers[@]}"; do
  [ "$to" = platform ] && continue
  for h in "$src/$to"/*.h; do
    case "$h" in *_test_util.h) continue ;; esac
    header="${h#"$src"/}"
    if compile platform "\"../$header\""; then
      fail "$header does not refuse the layers below $to/: its first include is \"$to/layer.h\""
    elif ! grep -q "reaches up into $to/" <<<"$out"; then
      fail "$header does not include \"$to/layer.h\" first"
    fi
  done
done
[ "$checked" -gt 0 ] || { echo "FAIL: no include that reaches up was tried"; exit 1; }
[ "$failures" = 0 ] && echo "layers: every include that reaches up is refused, every include that goes down compiles"
exit $((failures > 0))
