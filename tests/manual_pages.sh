#!/bin/bash
# SPDX-License-Identifier: MIT
# The manual pages render without a warning and point to one another,
# MIC1(1) names every message the program can end with, and mic1asm(1), the
# reference and the user guide every Mac-1 mnemonic, so that none goes
# undocumented.
# Arguments: the build folder and the source folder.
set -uo pipefail
source=$(cd "$2" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for page in "$source"/man/*.1; do
    warnings=$(groff -ww -man -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# Each page's SEE ALSO names the other four programs.
programs=$(cd "$source/man" && ls ./*.1 | sed 's|^\./||; s|\.1$||')
for page in "$source"/man/*.1; do
    see_also=$(sed -n '/^\.SH SEE ALSO/,/^\.SH/p' "$page")
    for program in $programs; do
        [ "$program" = "$(basename "$page" .1)" ] && continue
        grep -q "^\.BR $program (1)" <<< "$see_also" || fail "$(basename "$page")'s SEE ALSO does not name $program"
    done
done

# The text of each message up to its first argument, as the page reads on
# one long line.
rendered=$(groff -man -Tascii -rLL=2000n -P-cbou "$source/man/MIC1.1" 2>/dev/null | tr -s ' \n' ' ')
messages=$(cd "$source" && grep -rhoE '(fatal_error|fail_field)\([^"]*"[^"%\\]*' app machine programfile tracelog screen |
    sed 's/^[^"]*"//; s/ *$//' | sort -u)
[ -n "$messages" ] || fail "no messages found in the sources"
while read -r message; do
    [[ "$rendered" == *"$(tr -s ' ' <<< "$message")"* ]] || fail "MIC1(1) does not name '$message'"
done <<< "$messages"

# The mnemonics of the instruction table: in mic1asm(1) and the reference's
# lists, and a row each in the user guide's table.
mnemonics=$(grep -oE '\{"[A-Z]+", 0x[0-9A-F]{4}' "$source/machine/instruction_set.h" | sed 's/^{"//; s/".*//')
[ -n "$mnemonics" ] || fail "no mnemonics found in the instruction table"
asm_page=$(groff -man -Tascii -rLL=2000n -P-cbou "$source/man/mic1asm.1" 2>/dev/null)
for mnemonic in $mnemonics; do
    grep -qw "$mnemonic" <<< "$asm_page" || fail "mic1asm(1) does not name $mnemonic"
    grep -qw "$mnemonic" "$source/docs/reference.md" || fail "the reference does not name $mnemonic"
    grep -q "^| \`$mnemonic[\` ]" "$source/docs/user-guide.md" || fail "the user guide's table has no row for $mnemonic"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
