#!/usr/bin/env bash
# Drives the bash completion of kvtool as bash would (COMP_WORDS, COMP_CWORD) against a built
# kvtool and checks the candidates: commands, global options, a command's options, the choices
# of an option's argument, folders for DIR and files for FILE.
# Usage: check_completion.sh COMPLETION_SCRIPT KVTOOL
set -uo pipefail
script=$1
kvtool=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/subdir"
touch "$tmp/subfile"

# shellcheck source=/dev/null
source "$script"
status=0

# complete WORD... : the candidates for the last word, sorted, one line.
complete_words() {
  COMP_WORDS=("$kvtool" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kvtool 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

check() {
  local expected=$1
  shift
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: kvtool $*<TAB>: expected [$expected], got [$got]"
    status=1
  fi
}

check "convert" conv
check "--help --verbose --version -h -v" -
check "scan" help sc
check "--backup" convert --back
check "raw rebuilt" convert --minutes r
check "abort" demo --on-wrong-count a
check "--json" -v dump --j
check "$tmp/subdir" convert --add-dir "$tmp/sub"
check "$tmp/subdir $tmp/subfile" convert --add "$tmp/sub"
check "" scan --timeout ""
check "--inverters" min-add-s0 --inv

# Every command kvtool lists is offered for an empty word.
commands=$("$kvtool" help --list | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$commands" ] || { echo "FAIL: kvtool help --list printed nothing"; status=1; }
check "$(printf '%s\n' help $commands | sort | tr '\n' ' ' | sed 's/ $//')" ""

[ $status -eq 0 ] && echo "check_completion: all candidates as expected"
exit $status
