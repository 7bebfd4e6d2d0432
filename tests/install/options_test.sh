#!/usr/bin/env bash
# The command-line options' output and exit codes: options_test.sh KARVENTO
set -uo pipefail
program=$1
failures=0
check() {  # check STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...
  local want=$1 outPattern=$2 errPattern=$3
  shift 3
  local out err status
  out=$("$program" "$@" 2>/tmp/karvento-options-$$ </dev/null)
  status=$?
  err=$(cat /tmp/karvento-options-$$)
  rm -f /tmp/karvento-options-$$
  if [ "$status" != "$want" ] || ! [[ $out =~ $outPattern ]] || ! [[ $err =~ $errPattern ]]; then
    echo "karvento $*: status $status (want $want)" >&2
    echo "  stdout: $out" >&2
    echo "  stderr: $err" >&2
    failures=$((failures + 1))
  fi
}
check 0 '^Aufruf: karvento .*KARVENTO_PRINTER_FORMFEED' '^$' -h
check 0 '^Aufruf: karvento .*KARVENTO_PRINTER_FORMFEED' '^$' --help
check 0 '^karvento [0-9]+\.[0-9]+\.[0-9]+$' '^$' -V
check 0 '^karvento [0-9]+\.[0-9]+\.[0-9]+$' '^$' --version
check 0 '^karvento ' '^$' ADRESSEN --version
check 2 '^$' '"--gibtsnicht".*Aufruf: karvento ' --gibtsnicht
check 2 '^$' '"-x".*Aufruf: karvento ' -x --help
check 2 '^$' '"-".*Aufruf: karvento ' -
check 2 '^$' '"-h2".*Aufruf: karvento ' ADRESSEN -h2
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
check 2 '^$' '"--\\u\{009B\}31m".*Aufruf: karvento ' $'--\u009b31m'
# Help and version that reach no one are failures, said on stderr.
for option in --help --version; do
  err=$("$program" $option 2>&1 >/dev/full)
  status=$?
  if [ "$status" = 0 ] || ! [[ $err =~ ^karvento:\ Standardausgabe: ]]; then
    echo "karvento $option >/dev/full: status $status, stderr: $err" >&2
    failures=$((failures + 1))
  fi
done
if [ $failures = 0 ]; then
  echo "command-line options: all cases pass"
  exit 0
fi
exit 1
