#!/usr/bin/env bash
# The command-line options' output and exit codes, in English and German:
#   options_test.sh KARVENTO CATALOGS   (CATALOGS: the message catalogs of the build)
set -uo pipefail
program=$1
export KARVENTO_LOCALEDIR=$2
failures=0
locale=(LC_ALL=C.UTF-8)
check() {  # check STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...
  local want=$1 outPattern=$2 errPattern=$3
  shift 3
  local out err status
  out=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "${locale[@]}" "$program" "$@" 2>/tmp/karvento-options-$$ </dev/null)
  status=$?
  err=$(cat /tmp/karvento-options-$$)
  rm -f /tmp/karvento-options-$$
  if [ "$status" != "$want" ] || ! [[ $out =~ $outPattern ]] || ! [[ $err =~ $errPattern ]]; then
    echo "${locale[*]} karvento $*: status $status (want $want)" >&2
    echo "  stdout: $out" >&2
    echo "  stderr: $err" >&2
    failures=$((failures + 1))
  fi
}
# The language as gettext chooses it: LANGUAGE before LC_ALL, LC_MESSAGES and LANG, but not in
# the C locale; English where no catalog fits. The help, a usage error, the refusal of a start
# without a terminal and of a setting, in the language chosen.
english="Usage|unknown option|needs a terminal for its input and output|is no size of memory"
german="Aufruf|unbekannte Option|braucht ein Terminal zur Ein- und Ausgabe|ist keine Speichergröße"
languages=(
  "LC_ALL=C|$english"
  "LC_ALL=C LANGUAGE=de|$english"
  "LC_ALL=C.UTF-8 LANGUAGE=de|$german"
  "LC_ALL=C.UTF-8 LANGUAGE=fr|$english"
  "LANG=C.UTF-8 LANGUAGE=fr:de|$german"
)
if locale -a 2>/dev/null | grep -qx de_DE.utf8; then
  languages+=("LC_ALL=de_DE.UTF-8|$german" "LANG=de_DE.UTF-8 LC_MESSAGES=C|$english" "LANG=C.UTF-8 LC_MESSAGES=de_DE.UTF-8|$german")
else
  echo "no locale de_DE.UTF-8 (localedef -i de_DE -f UTF-8 de_DE.UTF-8): the German locale's own cases left out" >&2
fi
for language in "${languages[@]}"; do
  IFS='|' read -r settings usage unknown noTerminal noMemory <<<"$language"
  read -r -a locale <<<"$settings"
  check 0 "^$usage: karvento .*KARVENTO_PRINTER_FORMFEED" '^$' -h
  check 0 "^$usage: karvento .*KARVENTO_PRINTER_FORMFEED" '^$' --help
  check 2 '^$' "^karvento: $unknown \"--gibtsnicht\".*$usage: karvento " --gibtsnicht
  check 2 '^$' "\"-h2\".*$usage: karvento " ADRESSEN -h2
  check 1 '^$' "^karvento: $noTerminal\$" ADRESSEN
  KARVENTO_MEMORY=1.5 check 2 '^$' "^karvento: KARVENTO_MEMORY=\"1.5\" $noMemory; " ADRESSEN
  # Every line of the help fits the 80 columns of a terminal, in characters.
  help=$(env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG "${locale[@]}" "$program" --help)
  while IFS= read -r line; do
    if [ "$(printf '%s' "$line" | LC_ALL=C.UTF-8 wc -m)" -gt 79 ]; then
      echo "${locale[*]} karvento --help: a line wider than 79 columns: $line" >&2
      failures=$((failures + 1))
    fi
  done <<<"$help"
done
locale=(LC_ALL=C.UTF-8)
check 0 '^karvento [0-9]+\.[0-9]+\.[0-9]+$' '^$' -V
check 0 '^karvento [0-9]+\.[0-9]+\.[0-9]+$' '^$' --version
check 0 '^karvento ' '^$' ADRESSEN --version
check 2 '^$' '^karvento: unknown option "-x"'$'\n''Usage: karvento \[-h\|--help\] \[-V\|--version\] \[-r\|--read-only\] \[--\] \[DATABASE\]$' -x --help
check 2 '^$' '"-".*Usage: karvento ' -
# After "--" the name goes to the program, which needs a terminal: without one it says so and
# ends with 1, not with the usage error.
TERM=karvento-unknown-terminal check 1 '' '' -- --gibtsnicht
# A setting in a form the program does not take stops the start before the terminal is touched.
KARVENTO_PRINTER_FORMFEED=ja check 2 '^$' 'KARVENTO_PRINTER_FORMFEED="ja"' ADRESSEN
KARVENTO_MEMORY=1.5 check 2 '^$' 'KARVENTO_MEMORY="1.5"'
KARVENTO_DRIVES='A:/tmp' check 2 '^$' 'KARVENTO_DRIVES="A:/tmp"'
# Controls and direction overrides from outside reach the terminal only in a visible form.
KARVENTO_MEMORY=$'1\e]0;PWNED\a' check 2 '^$' 'KARVENTO_MEMORY="1\\e]0;PWNED\\x07"'
KARVENTO_PRINTER_CHARSET=$'utf\u202e8-' check 2 '^$' 'KARVENTO_PRINTER_CHARSET="utf\\u\{202E\}8-"'
check 2 '^$' '"--\\u\{009B\}31m".*Usage: karvento ' $'--\u009b31m'
# Help and version that reach no one are failures, said on stderr.
for said in "LC_ALL=C|standard output" "LANGUAGE=de|Standardausgabe"; do
  for option in --help --version; do
    err=$(env LC_ALL=C.UTF-8 "${said%%|*}" "$program" $option 2>&1 >/dev/full)
    status=$?
    if [ "$status" = 0 ] || ! [[ $err =~ ^karvento:\ ${said#*|}:\ [^?]+$ ]]; then
      echo "${said%%|*} karvento $option >/dev/full: status $status, stderr: $err" >&2
      failures=$((failures + 1))
    fi
  done
done
if [ $failures = 0 ]; then
  echo "command-line options: all cases pass"
  exit 0
fi
exit 1
