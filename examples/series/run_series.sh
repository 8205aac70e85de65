#!/usr/bin/env bash
# Runs a series of fits side by side on one machine with GNU parallel:
#     run_series.sh [-j JOBS] [-o OUTROOT] [PARFILE ...]
# Each par file (default: every *.par beside this script) is fitted in a folder of its
# own, OUTROOT/<name>/ (default OUTROOT: ./runs), by fit_one.sh. JOBS fits run at a
# time (default: one per processor core). The status is 0 when every fit ended with
# status 0; the log of a failed fit is in its folder (screen.log).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=0   # GNU parallel: 0 = as many as there are cores
outroot=runs
while getopts "j:o:" opt; do
  case $opt in
    j) jobs=$OPTARG ;;
    o) outroot=$OPTARG ;;
    *) echo "usage: run_series.sh [-j JOBS] [-o OUTROOT] [PARFILE ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -eq 0 ]; then
  set -- "$here"/*.par
fi
command -v parallel >/dev/null || { echo "run_series.sh: GNU parallel is not installed" >&2; exit 2; }
mkdir -p "$outroot"

# --halt never: one failed fit does not stop the others; parallel's status is then the
# number of failed fits. The job log lists every fit with its run time and status.
parallel --will-cite --halt never -j "$jobs" --joblog "$outroot/joblog.txt" \
  "$here/fit_one.sh" {} "$outroot" ::: "$@"
