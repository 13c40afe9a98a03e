#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one test command of make test-install and, with a results folder,
# writes down how it went there for tests/summary.sh. 77 means skipped.
# Arguments: RESULTS (may be empty) NAME COMMAND...
results=$1
name=$2
shift 2
"$@"
status=$?
case $status in 0) outcome=passed ;; 77) outcome=skipped ;; *) outcome=failed ;; esac
[ -n "$results" ] && echo "$name $outcome" >>"$results/test-install.txt"
[ "$status" = 77 ] && status=0
exit $status
