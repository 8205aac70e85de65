#!/usr/bin/env bash
# The series as a Slurm job array: one array task per par file, each fitted in a
# folder of its own by fit_one.sh. Submit from the folder that holds the par files:
#     sbatch --array=0-3 series.sbatch          # tasks 0..3: the four par files
# Task n fits the n-th par file (0-based) of the folder in name order; set the array
# range to 0..(number of par files - 1). The results go to runs/<name>/ there, every
# file of a fit in its folder.
#
# Set ZARPEL to the program's path when it is not on the PATH of the compute nodes:
#     sbatch --array=0-3 --export=ALL,ZARPEL=$HOME/zarpel/build/ZARPEL series.sbatch
#SBATCH --job-name=zarpel-series
#SBATCH --array=0-3
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --time=00:30:00
# Two minutes before the time limit the batch shell gets SIGTERM; fit_one.sh passes it
# on, and ZARPEL ends its chain there, writes all its results and exits with 143. The
# rewritten par file stays in the fit's folder, so submitting the task again
# continues the chain from where it stopped.
#SBATCH --signal=B:TERM@120
#SBATCH --output=zarpel-series-%A_%a.log
set -euo pipefail

# The par files are those of the folder the job was submitted from (SERIES_DIR
# overrides it). sbatch runs a copy of this script from its spool folder, so the
# helper fit_one.sh is looked for beside the script as submitted (Slurm keeps its
# path as the job's command), then beside the running copy, then in the series
# folder; FIT_ONE overrides the search.
series=${SERIES_DIR:-${SLURM_SUBMIT_DIR:-$PWD}}
outroot=${SERIES_OUT:-$series/runs}
task=${SLURM_ARRAY_TASK_ID:?"not an array task: submit with sbatch --array"}
fitone=${FIT_ONE:-}
if [ -z "$fitone" ]; then
  submitted=""
  if [ -n "${SLURM_JOB_ID:-}" ] && command -v scontrol >/dev/null; then
    submitted=$(scontrol show job "$SLURM_JOB_ID" 2>/dev/null | sed -n 's/^ *Command=\([^ ]*\).*/\1/p' | head -n 1)
  fi
  for dir in ${submitted:+"$(dirname "$submitted")"} "$(dirname "$0")" "$series"; do
    if [ -x "$dir/fit_one.sh" ]; then fitone=$dir/fit_one.sh; break; fi
  done
fi
if [ -z "$fitone" ] || [ ! -x "$fitone" ]; then
  echo "series.sbatch: the helper fit_one.sh was not found beside the submitted script${submitted:+ ($submitted)}," \
       "beside $0 or in $series; set FIT_ONE to its path" >&2
  exit 2
fi

shopt -s nullglob
pars=("$series"/*.par)
if ! [[ $task =~ ^[0-9]+$ ]] || [ "$task" -ge ${#pars[@]} ]; then
  echo "series.sbatch: task $task has no par file (${#pars[@]} in $series)" >&2
  exit 2
fi
echo "task $task: ${pars[$task]}"
exec "$fitone" "${pars[$task]}" "$outroot"
