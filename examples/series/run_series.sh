#!/usr/bin/env bash
# Runs a series of fits side by side on one machine with GNU parallel:
#     run_series.sh [-j JOBS] [-o OUTROOT] [-c CHAINS] [PARFILE ...]
# Each par file (default: every *.par beside this script) is fitted in a folder of its
# own, OUTROOT/<name>/ (default OUTROOT: ./runs), by fit_one.sh; every file of the fit
# is there. JOBS fits run at a time (default: one per processor core). One line is
# printed per finished fit (name, ok or FAILED, time), and a last line with the
# number of failures. The status is 0 when every fit ended with status 0; the log of
# a failed fit is in its folder (screen.log).
#
# With -c CHAINS every par file is fitted CHAINS times with the seeds 1..CHAINS, in
# OUTROOT/<name>/chain<k>/; when the par file writes the chain file (gpar 2 or 3) the
# R-hat across the chains (ZARPEL --rhat) goes to OUTROOT/<name>/rhat.txt and to the
# screen.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# One fit per processor core. (GNU parallel's own -j 0 would start every fit at once.)
jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
outroot=runs
chains=0
while getopts "j:o:c:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    o) outroot=$OPTARG ;;
    c) chains=$OPTARG ;;
    *) echo "usage: run_series.sh [-j JOBS] [-o OUTROOT] [-c CHAINS] [PARFILE ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "run_series.sh: -j needs a number of fits at a time (1 or more), not $jobs" >&2; exit 2; }
[[ $chains =~ ^[0-9]+$ ]] || { echo "run_series.sh: -c needs a number of chains, not $chains" >&2; exit 2; }
if [ $# -eq 0 ]; then
  set -- "$here"/*.par
fi
command -v parallel >/dev/null || { echo "run_series.sh: GNU parallel is not installed (Debian: parallel)" >&2; exit 2; }
mkdir -p -- "$outroot"

# -q: every name reaches fit_one.sh as one argument, blanks and leading dashes kept.
# --halt never: one failed fit does not stop the others; parallel's status is then the
# number of failed fits (101 and more: parallel itself failed). The job log lists
# every fit with its run time and status.
status=0
if [ "$chains" -gt 0 ]; then
  total=$(( $# * chains ))
  parallel --will-cite -q --halt never -j "$jobs" --joblog "$outroot/joblog.txt" \
    "$here/fit_one.sh" {1} "$outroot" {2} ::: "$@" ::: $(seq 1 "$chains") || status=$?
else
  total=$#
  parallel --will-cite -q --halt never -j "$jobs" --joblog "$outroot/joblog.txt" \
    "$here/fit_one.sh" {} "$outroot" ::: "$@" || status=$?
fi
if [ "$status" -gt 100 ]; then
  echo "run_series.sh: GNU parallel failed (status $status)" >&2
  exit "$status"
fi
echo "$total fits, $status failed"

if [ "$chains" -gt 1 ]; then
  # The program, as fit_one.sh finds it.
  zarpel=${ZARPEL:-$(command -v ZARPEL || { [ -x "$here/../../build-run/ZARPEL" ] && echo "$here/../../build-run/ZARPEL"; } || echo "$here/../../build/ZARPEL")}
  for par in "$@"; do
    name=$(basename -- "$par" .par)
    files=()
    for k in $(seq 1 "$chains"); do
      f=$(ls -d -- "$outroot/$name/chain$k"/MMchain.dat "$outroot/$name/chain$k"/*/MMchain.dat 2>/dev/null | head -n 1 || true)
      [ -n "$f" ] && files+=("$f")
    done
    if [ "${#files[@]}" -eq "$chains" ]; then
      echo "$name:"
      "$zarpel" --rhat "${files[@]}" | tee "$outroot/$name/rhat.txt"
    else
      echo "$name: no R-hat across chains: the par file writes no chain file (set gpar to 2 or 3)"
    fi
  done
fi
[ "$status" -eq 0 ]
