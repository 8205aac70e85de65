#!/bin/sh
# Fits both spectra with one, two and three Lorentzians, each in its own folder under
# run/ (a run rewrites its par file and writes its run files where it runs), then
# compares the models of each spectrum by their marginal likelihoods.
# Usage: ./run_example.sh [path of ZARPEL]   (default: ../../build/ZARPEL)
set -e
here=$(cd "$(dirname "$0")" && pwd)
zarpel=$(cd "$(dirname "${1:-$here/../../build/ZARPEL}")" && pwd)/$(basename "${1:-ZARPEL}")
for spectrum in pair single; do
  for n in 1 2 3; do
    name=${spectrum}_L$n
    mkdir -p "$here/run/$name"
    cp "$here/$name.par" "$here/$spectrum.dat" "$here/res.dat" "$here/run/$name/"
    (cd "$here/run/$name" && "$zarpel" "$name.par" > screen.txt)
    grep -E "ln Z|not to be trusted" "$here/run/$name/screen.txt"
  done
done
cd "$here/run"
for spectrum in pair single; do
  echo
  "$zarpel" --compare ${spectrum}_L1/${spectrum}_L1.out ${spectrum}_L2/${spectrum}_L2.out ${spectrum}_L3/${spectrum}_L3.out
done
