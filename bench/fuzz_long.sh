#!/usr/bin/env bash
# The long fuzzing run: every target of fuzz/run.sh for SECONDS each (default one hour), with a
# new seed each time.
set -euo pipefail
FUZZ_SEED=${FUZZ_SEED:-0} exec "$(dirname "$0")/../fuzz/run.sh" "${1:-3600}"
