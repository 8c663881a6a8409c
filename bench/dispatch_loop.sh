#!/usr/bin/env bash
# Times the item loop on its two reference pipelines: an empty -repeat of 1,000,000 turns (target
# under 1 s) and a custom command called 100,000 times in a loop (target under 2 s).
set -euo pipefail
cd "$(dirname "$0")/.."
pelk=${1:-build/pelk}
[[ -x $pelk ]] || { echo "dispatch_loop.sh: no pelk program at '$pelk' (build it first)" >&2; exit 1; }
TIMEFORMAT='%R s'
echo -n "repeat 1000000 empty turns: "
{ time "$pelk" -v - -repeat 1000000 -done >/dev/null 2>&1; } 2>&1
echo -n "custom command x 100000:    "
{ time "$pelk" -v - -command "nop : -skip \$1" -repeat 100000 -nop 1 -done >/dev/null 2>&1; } 2>&1
echo -n "custom command with a global counter x 100000: "
{ time "$pelk" -v - -command "inc : _n={\$_n+1}" _n=0 -repeat 100000 -inc -done >/dev/null 2>&1; } 2>&1
