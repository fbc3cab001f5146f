#!/usr/bin/env bash
# Batch conversion against its baseline: run_batch_conversion (through wavrel_bench_batch)
# and `xargs -P W ffmpeg` convert the same generated WAV files with the same ffmpeg
# arguments and the same worker count; prints the ratio of the wall times.
# Goal: at most 1.05.
#
# Environment: BUILD (default build/), FILES (16), SECONDS_PER_FILE (30),
# WORKERS (the number of logical processors), RUNS (5), FRONT (batch; cli times the
# whole wavrel-cli program instead, with a home folder of its own so that the user's
# settings and history stay untouched).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
files="${FILES:-16}"
seconds="${SECONDS_PER_FILE:-30}"
workers="${WORKERS:-$(nproc)}"
runs="${RUNS:-5}"
front="${FRONT:-batch}"
case "$front" in
  batch) driver="$build/bench/wavrel_bench_batch"; name=run_batch_conversion ;;
  cli) driver="$build/src/wavrel-cli"; name=wavrel-cli ;;
  *) echo "FRONT ist batch oder cli, nicht: $front" >&2; exit 1 ;;
esac

if [ ! -x "$driver" ]; then
  echo "Erst bauen: cmake -S . -B build && cmake --build build ($driver fehlt)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
names=()
for i in $(seq -w 1 "$files"); do
  names+=("take$i")
  ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$seconds" \
    -ac 2 -c:a pcm_s16le "$work/in/take$i.wav"
done

# The arguments the batch builds for the default audio settings (mp3, CBR, 192 kbit/s).
baseline="printf '%s\n' ${names[*]} | xargs -P $workers -I{} \
ffmpeg -i '$work/in/{}.wav' -vn -threads 0 -c:a libmp3lame -b:a 192k -y '$work/xargs/{}.mp3'"
if [ "$front" = cli ]; then
  # The default settings give the same ffmpeg arguments as the baseline.
  mkdir "$work/home"
  batch="HOME='$work/home' '$driver' --ziel '$work/batch' --threads $workers '$work/in'"
else
  batch="'$driver' '$work/batch' $workers $work/in/*.wav"
fi

echo "$files files of $seconds s, $workers workers, $runs runs each"
hyperfine --warmup 1 --runs "$runs" --export-csv "$work/times.csv" \
  --prepare "rm -rf '$work/batch' '$work/xargs' && mkdir '$work/xargs'" \
  -n "$name" "$batch" -n "xargs -P $workers ffmpeg" "$baseline"

# times.csv: a header, then "command,mean,stddev,median,user,system,min,max" per command.
# The fastest runs are printed as well: on a shared machine they are the least disturbed.
awk -F, -v name="$name" 'NR == 2 { mean = $2; fastest = $7 } NR == 3 { mean /= $2; fastest /= $7 }
  END {
    printf "ratio %s / xargs -P ffmpeg, mean wall time:    %.3f (goal: at most 1.05)\n", name, mean
    printf "ratio %s / xargs -P ffmpeg, fastest wall time: %.3f\n", name, fastest
  }' "$work/times.csv"
