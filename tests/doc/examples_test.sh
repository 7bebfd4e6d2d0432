#!/usr/bin/env bash
# The examples of the README and of doc/ run as written and print what the text says:
#   examples_test.sh SOURCE BUILD SAMPLE
# An example is a fenced block whose info string is "console example": each line "$ COMMAND"
# (continued on the next line after a trailing backslash) runs in bash, and the lines after it,
# up to the next command, are its standard output exactly (a CR LF line end, as CSV has it, read
# as a line end); a last line "..." stands for any
# lines more, and "[N]" for an exit status N other than 0. The commands of one block run one
# after the other in a directory of their own that holds a copy of the sample, ADRESSEN.kvt,
# with the built kvtool, karvento and karvento-print on the PATH.
# Beside them: the README's install line is the one tools/packages gives, and every relative
# link of the documents leads to a file.
set -euo pipefail
source=$1 build=$2 sample=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/karvento-examples-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$build/kvtool" "$work/bin/kvtool"
ln -s "$build/karvento" "$work/bin/karvento"
ln -s "$source/print/karvento-print" "$work/bin/karvento-print"
failures=0 examples=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

# check FILE LINE COMMAND EXPECTED-FILE DIR: runs the command, compares what it printed.
check() {
  local file=$1 line=$2 command=$3 expected=$4 dir=$5 status=0 want=0
  (cd "$dir" && env -i PATH="$work/bin:/usr/local/bin:/usr/bin:/bin" HOME="$dir" LANG=C.UTF-8 LC_ALL=C.UTF-8 \
    TMPDIR="$dir" bash -c "$command" >"$work/raw" 2>"$work/err" </dev/null) || status=$?
  sed 's/\r$//' "$work/raw" >"$work/out"
  if [ -s "$expected" ] && [[ $(tail -n 1 "$expected") =~ ^\[([0-9]+)\]$ ]]; then
    want=${BASH_REMATCH[1]}
    sed -i '$ d' "$expected"
  fi
  local compare=$work/out
  if [ -s "$expected" ] && [ "$(tail -n 1 "$expected")" = "..." ]; then
    local keep=$(($(wc -l <"$expected") - 1))
    sed -i '$ d' "$expected"
    head -n "$keep" "$work/out" >"$work/out.head"
    compare=$work/out.head
  fi
  examples=$((examples + 1))
  if [ "$status" != "$want" ]; then
    fail "$file:$line: \$ $command"$'\n'"  exit status $status, the text says $want; stderr:"$'\n'"$(sed 's/^/  /' "$work/err")"
  elif ! diff -u --label "the text" --label "printed" "$expected" "$compare" >"$work/diff"; then
    fail "$file:$line: \$ $command"$'\n'"$(cat "$work/diff")"
  fi
}

shopt -s nullglob
for file in "$source/README.md" "$source"/doc/*.md; do
  name=${file#"$source/"}
  in_block=0 block=0 command="" start=0 dir=""
  : >"$work/expected"
  number=0
  while IFS= read -r text || [ -n "$text" ]; do
    number=$((number + 1))
    if [ $in_block = 0 ]; then
      if [ "$text" = '```console example' ]; then
        in_block=1 block=$((block + 1)) command=""
        dir=$work/run/${name//\//-}-$block
        mkdir -p "$dir"
        cp "$sample" "$dir/ADRESSEN.kvt"
      fi
      continue
    fi
    if [ "$text" = '```' ] || [[ $text == '$ '* ]]; then
      [ -z "$command" ] || check "$name" "$start" "$command" "$work/expected" "$dir"
      command="" && : >"$work/expected"
      if [ "$text" = '```' ]; then
        in_block=0
        continue
      fi
      command=${text#'$ '} start=$number
      while [[ $command == *\\ ]] && IFS= read -r text; do
        number=$((number + 1))
        command=${command%\\}$'\n'$text
      done
      continue
    fi
    [ -n "$command" ] || { fail "$name:$number: an example's output before any command"; continue; }
    printf '%s\n' "$text" >>"$work/expected"
  done <"$file"
  [ $in_block = 0 ] || fail "$name: an example block that never ends"

  # Relative links lead to files (anchors and web addresses aside).
  while IFS= read -r link; do
    target=${link%%#*}
    [ -z "$target" ] || [ -e "$(dirname "$file")/$target" ] || fail "$name: a link to $target, which is not there"
  done < <(grep -o '\]([^)]*)' "$file" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' || true)
done

line=$(sh "$source/tools/packages" line build test)
grep -qxF "$line" "$source/README.md" || fail "README.md: the install line is not \"$line\""

[ $examples -gt 0 ] || fail "no example found in the README or doc/"
if [ $failures = 0 ]; then
  echo "documents: $examples example commands print what the text says; the install line and the links hold"
  exit 0
fi
exit 1
