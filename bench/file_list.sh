#!/usr/bin/env bash
# Folder pick of 10,000 and 100,000 WAV names until the list is shown, against
# `find | sort` on the same folder. Goals: at most 0.5 s and 5 s.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build" "$root/build" >/dev/null
QT_QPA_PLATFORM=offscreen "$root/build/bench/bench_file_list"
