#!/usr/bin/env bash
# The long fuzzing run: every target of fuzz/run.sh for SECONDS each (default one hour).
set -euo pipefail
exec "$(dirname "$0")/../fuzz/run.sh" "${1:-3600}"
