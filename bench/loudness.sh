#!/usr/bin/env bash
# Cost of loudness normalisation: wavrel-cli converts the same generated recordings once
# with "--lautheit aus" and once with "--lautheit -16" (the program's measuring pass over each
# WAV file, then the conversion with its gain, or with the limiter where a gain would lift the
# peaks past the ceiling). A round runs both, back to back, the other one first each round, so
# that a busy shared machine disturbs them alike; printed are the median of the per-round
# ratios of the wall times and of the CPU times (user and system of the whole process tree),
# the ratio of the fastest runs, and the load average before and after. Goal: at most 1.5.
#
# Environment: BUILD (default build/), FILES (8), SECONDS_PER_FILE (60), FORMAT (mp3),
# WORKERS (the number of logical processors), RUNS (rounds, 5). Each run has a home folder of
# its own, so the user's settings and history stay untouched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
files="${FILES:-8}"
seconds="${SECONDS_PER_FILE:-60}"
format="${FORMAT:-mp3}"
workers="${WORKERS:-$(nproc)}"
runs="${RUNS:-5}"
cli="$build/src/wavrel-cli"

if [ ! -x "$cli" ]; then
  echo "Erst bauen: cmake -S . -B build && cmake --build build ($cli fehlt)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/home"
# Pink noise whose level rises and falls like speech, at a different level per file.
for i in $(seq -w 1 "$files"); do
  ffmpeg -v error -nostdin -f lavfi \
    -i "anoisesrc=color=pink:seed=$i:amplitude=0.$((i % 9 + 1)):r=44100:d=$seconds" \
    -af "volume='0.55+0.45*sin(2*PI*t/7)':eval=frame" \
    -ac 2 -c:a pcm_s16le "$work/in/take$i.wav"
done

# measure TARGET: appends "wall cpu" of one run with that loudness target to $work/TARGET.times.
measure() {
  rm -rf "$work/out"
  local start end
  start=$(date +%s.%N)
  HOME="$work/home" /usr/bin/time -f "%U %S" -o "$work/cpu" "$cli" --ziel "$work/out" \
    --format "$format" --threads "$workers" --lautheit "$1" "$work/in" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" '{ printf "%.3f %.3f\n", e - s, $1 + $2 }' "$work/cpu" \
    >>"$work/$1.times"
}

echo "$files files of $seconds s, $format, $workers workers, $runs rounds"
before="$(cut -d' ' -f1-3 /proc/loadavg)"
measure aus # warm-up: the encoder check kept, the files in the page cache
rm -f "$work"/*.times
for ((r = 0; r < runs; r++)); do
  if ((r % 2)); then measure aus && measure -16; else measure -16 && measure aus; fi
done

# ratio COLUMN TEXT: the median of the per-round ratios -16 / aus of column 1 (wall) or 2
# (CPU), and the ratio of the fastest runs.
ratio() {
  local median fastest
  median=$(paste -d' ' "$work/-16.times" "$work/aus.times" |
    awk -v c="$1" '{ print $(c) / $(c + 2) }' | sort -g |
    awk '{ r[NR] = $1 } END { print NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
  fastest=$(awk -v c="$1" 'NR == FNR { if (FNR == 1 || $(c) < a) a = $(c); next }
    { if (FNR == 1 || $(c) < b) b = $(c) } END { print a / b }' "$work/-16.times" "$work/aus.times")
  printf "ratio lautheit -16 / aus, %-9s median %.3f  fastest %.3f  (goal: at most 1.5)\n" \
    "$2:" "$median" "$fastest"
}
ratio 1 wall
ratio 2 CPU
for target in -16 aus; do
  sort -g "$work/$target.times" | awk -v n="$target" '{ w[NR] = $1 } END { printf "  %s: wall %.2f s", n, w[int((NR + 1) / 2)] }'
  sort -g -k2 "$work/$target.times" | awk '{ c[NR] = $2 } END { printf ", CPU %.2f s (medians)\n", c[int((NR + 1) / 2)] }'
done
echo "load average $before -> $(cut -d' ' -f1-3 /proc/loadavg)"
