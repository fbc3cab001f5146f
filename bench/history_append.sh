#!/usr/bin/env bash
# One run's history entry saved on a history of 10,000 runs and of 100,000 runs (about
# 50 MB), against copying the same file through the same safe write and against the
# parse-and-rewrite that saving used to be. Goal: milliseconds for 10,000 runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" "$root/build" >/dev/null
"$root/build/bench/bench_history_append"
