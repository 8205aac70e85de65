#!/usr/bin/env bash
# Runs one fit of a series in a folder of its own:
#     fit_one.sh PARFILE OUTROOT [CHAIN]
# makes OUTROOT/<name of the par file without .par>/, copies into it the par file and
# the data and resolution files the par file names (looked up beside the par file),
# and runs ZARPEL there with the keyboard closed; the screen goes to screen.log in
# that folder. Every file of the run is in that folder: the par file is handed over
# as ./<name>.par, so a name beginning with t or T does not add a folder of its own.
# The run files of ZARPEL have fixed names (chi.dat, Gp1.dat, ...), so two fits must
# never share a folder.
#
# With CHAIN (1, 2, ...) the fit is one of several chains of the same fit: it runs in
# OUTROOT/<name>/chain<CHAIN>/ with the generator's seed CHAIN (ZARPEL_SEED), and
# `ZARPEL --rhat` can compare the chain files of the chains afterwards.
#
# The program is $ZARPEL when set, else ZARPEL on the PATH, else the build beside
# the sources (build-run/ZARPEL of the README's first command, else build/ZARPEL). Prints one line when the fit ends: its name, ok or
# FAILED with the status, and the time it took. The exit status is the program's.
#
# SIGTERM, SIGHUP and SIGINT are passed on to ZARPEL, which then ends its chain,
# writes its results and exits with 128 + the signal. A fit stopped that way keeps
# its rewritten par file (the chain's last state): running fit_one.sh again continues
# from there instead of copying the original par file over it, until a run of it
# ends with status 0 (a continuation that fails keeps that state too).
#
# Names may hold blanks and begin with a dash.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: fit_one.sh PARFILE OUTROOT [CHAIN]" >&2
  exit 2
fi
par=$1
outroot=$2
chain=${3:-}
[ -f "$par" ] || { echo "fit_one.sh: no par file $par" >&2; exit 2; }

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
zarpel=${ZARPEL:-}
if [ -z "$zarpel" ]; then
  if command -v ZARPEL >/dev/null; then zarpel=$(command -v ZARPEL)
  elif [ -x "$here/../../build-run/ZARPEL" ]; then zarpel=$here/../../build-run/ZARPEL
  else zarpel=$here/../../build/ZARPEL
  fi
fi
if [ ! -x "$zarpel" ]; then
  echo "fit_one.sh: the program ZARPEL was not found: not set in ZARPEL, not on the PATH, not at $zarpel;" \
       "build it (README) or set ZARPEL to its path" >&2
  exit 2
fi
zarpel=$(cd -- "$(dirname -- "$zarpel")" && pwd)/$(basename -- "$zarpel")

srcdir=$(cd -- "$(dirname -- "$par")" && pwd)
name=$(basename -- "$par" .par)
label=$name
sub=$name
if [ -n "$chain" ]; then
  [[ $chain =~ ^[1-9][0-9]*$ ]] || { echo "fit_one.sh: CHAIN must be 1, 2, ..., not $chain" >&2; exit 2; }
  sub=$name/chain$chain
  label="$name chain $chain"
  export ZARPEL_SEED=$chain
fi
mkdir -p -- "$outroot/$sub"
dest=$(cd -- "$outroot/$sub" && pwd)
parname=$(basename -- "$par")
if [ -e "$dest/.stopped" ] && [ -e "$dest/$parname" ]; then
  echo "fit_one.sh: $label was stopped before; continuing from its rewritten par file" >&2
else
  cp -- "$par" "$dest/"
fi

# The files a par file names: the first value of each of its nfunc function lines
# (lines 3 onwards), and after a "cf" function the first value of the next line (its
# resolution file). Names are taken without quotes; names holding blanks are not
# supported here.
awk 'NR == 1 { nfunc = $4; next }
     NR == 2 { next }
     nfunc > 0 {
       gsub(/\047|"/, "", $1)
       if (wantres) { print $1; wantres = 0; next }
       print $1
       opt = $2; gsub(/\047|"/, "", opt)
       if (opt == "cf") wantres = 1
       if (--nfunc == 0 && !wantres) exit
       next }
     wantres { gsub(/\047|"/, "", $1); print $1; exit }' <"$par" |
while read -r f; do
  # a missing file is left for the program to report
  if [ -e "$srcdir/$f" ]; then cp -- "$srcdir/$f" "$dest/"; fi
done

cd -- "$dest"
start=$(date +%s.%N)
"$zarpel" "./$parname" </dev/null >screen.log 2>&1 &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT
trap 'kill -HUP "$pid" 2>/dev/null' HUP
status=0
wait "$pid" || status=$?
# A trapped signal ends the first wait early: wait for the program itself to finish.
while kill -0 "$pid" 2>/dev/null; do
  status=0
  wait "$pid" || status=$?
done
# Only a fit that ran to its end forgets that it was stopped: a continuation that
# fails (a full disk, a killed job) keeps the chain state for the next attempt.
case $status in
  0) rm -f .stopped ;;
  129 | 130 | 143) touch .stopped ;;
  *) if [ -e .stopped ]; then
       echo "fit_one.sh: $label failed again; its rewritten par file is kept for the next run" >&2
     fi ;;
esac
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
if [ "$status" -eq 0 ]; then
  echo "$label: ok, ${took} s"
else
  echo "$label: FAILED (status $status), ${took} s; see $dest/screen.log"
fi
exit "$status"
