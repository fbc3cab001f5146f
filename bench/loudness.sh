#!/usr/bin/env bash
# Cost of loudness normalisation: wavrel-cli converts the same generated recordings once
# with "--lautheit aus" and once with "--lautheit -16" (the program's measuring pass over each
# WAV file, then the conversion with its gain, or with the limiter where a gain would lift the
# peaks past the ceiling); prints the ratio of the wall times and the load average before and
# after, and the ratio of the CPU times. Goal: at most 1.5.
#
# Environment: BUILD (default build/), FILES (8), SECONDS_PER_FILE (60), FORMAT (mp3),
# WORKERS (the number of logical processors), RUNS (3). Each run has a home folder of its
# own, so the user's settings and history stay untouched.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
files="${FILES:-8}"
seconds="${SECONDS_PER_FILE:-60}"
format="${FORMAT:-mp3}"
workers="${WORKERS:-$(nproc)}"
runs="${RUNS:-3}"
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

run() { # $1: the loudness target
  echo "HOME='$work/home' '$cli' --ziel '$work/out' --format $format --threads $workers \
--lautheit $1 '$work/in' > /dev/null"
}

echo "$files files of $seconds s, $format, $workers workers, $runs runs each"
before="$(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 1 --runs "$runs" --export-csv "$work/times.csv" \
  --prepare "rm -rf '$work/out'" \
  -n "lautheit -16" "$(run -16)" -n "lautheit aus" "$(run aus)"

# times.csv: a header, then "command,mean,stddev,median,user,system,min,max" per command.
# The CPU time (user and system of the whole process tree) tells the cost apart from the wait
# for a processor that other work on a shared machine holds.
awk -F, 'NR == 2 { mean = $2; fastest = $7; cpu = $5 + $6 }
  NR == 3 { mean /= $2; fastest /= $7; cpu /= $5 + $6 }
  END {
    printf "ratio lautheit -16 / aus, mean wall time:    %.3f (goal: at most 1.5)\n", mean
    printf "ratio lautheit -16 / aus, fastest wall time: %.3f\n", fastest
    printf "ratio lautheit -16 / aus, mean CPU time:     %.3f\n", cpu
  }' "$work/times.csv"
echo "load average $before -> $(cut -d' ' -f1-3 /proc/loadavg)"
