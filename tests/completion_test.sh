#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Tests the bash completion of d64marker: for each command line of the table
# it calls the completion function as bash does and compares the offered
# words, sorted, with the expected ones.
# Usage: completion_test.sh <completion script>

if (($# != 1)); then
    echo 'usage: completion_test.sh <completion script>' >&2
    exit 2
fi
# shellcheck source=/dev/null
source "$1" || exit 2

dir=$(mktemp -d) || exit 2
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 2
# Images in each case, files that are no image, folders with a blank and with
# an image's name (offered once, as a folder).
touch a.d64 B.D64 mIx.D64 'with blank.d64' t.d71 T.D81 c.txt notes.d64.txt x.d82 p.D80 \
    y.X64 gcr.g64 Gcr71.G71 raw.nib &&
    mkdir disks 'more disks' old.d64 && touch disks/x.d64 disks/y.txt || exit 2

failed=0
pass() { printf 'ok: %s\n' "$1"; }
fail() { printf 'FAIL: %s\n%s\n' "$1" "$2"; failed=1; }

registration=$(complete -p d64marker 2>&1)
if [[ $registration == 'complete -F _d64marker d64marker' ]]; then
    pass 'registered for d64marker'
else
    fail 'registered for d64marker' "  actual: $registration"
fi

# Quotes each word, sorted, on one line: 'a.d64' 'with blank.d64'
show() {
    local words text
    (($#)) || return 0
    mapfile -t words < <(printf '%s\n' "$@" | LC_ALL=C sort)
    printf -v text "'%s' " "${words[@]}"
    printf '%s' "${text% }"
}

# check <expected words, comma-separated> <command line words...>
# The last word is the one being completed. As readline does, an opening
# quote is not part of the word handed to the function.
check() {
    local words want got line cur prev
    IFS=, read -ra words <<<"$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    cur=${COMP_WORDS[COMP_CWORD]}
    cur=${cur#[\"\']}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=(stale)
    _d64marker d64marker "$cur" "$prev"

    line="$COMP_LINE<TAB>"
    want=$(show "${words[@]}")
    got=$(show "${COMPREPLY[@]}")
    if [[ $got == "$want" ]]; then
        pass "$line -> ${got:-nothing}"
    else
        fail "$line" "  expected: ${want:-nothing}"$'\n'"  actual:   ${got:-nothing}"
    fi
}

images='B.D64,Gcr71.G71,T.D81,a.d64,disks,gcr.g64,mIx.D64,more disks,old.d64,p.D80,t.d71,with blank.d64,x.d82,y.X64'

# The option, only as the first word.
check '-koala,-std'    d64marker -
check '-koala'         d64marker -k
check '-std'           d64marker -s
check ''               d64marker -x
# The source: .d64, .d71, .d81, .d80, .d82, .x64, .g64 and .g71 files in any
# case and folders, nothing else.
check "$images"        d64marker ''
check "$images"        d64marker -koala ''
check "$images"        d64marker -std ''
check 'a.d64'          d64marker a
check 'B.D64'          d64marker B
check 't.d71'          d64marker t
check 'T.D81'          d64marker T
check 'x.d82'          d64marker x
check 'p.D80'          d64marker p
check 'y.X64'          d64marker y
check 'gcr.g64'        d64marker g
check 'Gcr71.G71'      d64marker G
check ''               d64marker r
check 'mIx.D64'        d64marker mI
check 'mIx.D64,more disks' d64marker m
check ''               d64marker c
check ''               d64marker n
check 'disks'          d64marker dis
check 'disks/x.d64'    d64marker disks/
check 'old.d64'        d64marker o
check 'more disks'     d64marker mo
check 'with blank.d64' d64marker with
check 'with blank.d64' d64marker '"with b'
# The destination after the source.
check "$images"        d64marker a.d64 ''
check "$images"        d64marker -koala a.d64 ''
check 'disks/x.d64'    d64marker -std a.d64 disks/
check 'with blank.d64' d64marker a.d64 "'with"
# No option after the source, and nothing after the destination.
check ''               d64marker a.d64 -
check ''               d64marker -std a.d64 -
check ''               d64marker a.d64 B.D64 ''
check ''               d64marker -koala a.d64 B.D64 ''
check ''               d64marker -koala a.d64 B.D64 a

exit "$failed"
