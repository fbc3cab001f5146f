#!/usr/bin/env bash
# The history view opening on 10,000 runs (and on a history of about 60 MB, near the size
# limit) until its rows are shown, against reading the file alone with config::read_history.
# Medians of five pairs in one run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" "$root/build" >/dev/null
QT_QPA_PLATFORM=offscreen "$root/build/bench/bench_history"
