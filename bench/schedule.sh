#!/usr/bin/env bash
# The whole wavrel-cli against `xargs -P W ffmpeg` with the same encoder arguments, on
# pink-noise recordings (stereo, 44.1 kHz WAV) converted to MP3 CBR 192 kbit/s:
#   late   five 60 s recordings, then one of 300 s (a closing sermon):
#          wall time wavrel-cli / xargs in list order             (goal: at most 0.88)
#          wall time wavrel-cli / xargs largest first (the ideal) (goal: at most 1.02)
#   early  the 300 s recording third, the rest as in late:
#          wall time wavrel-cli / xargs in list order             (goal: at most 1.02)
#   short  sixteen recordings of 20 s:
#          CPU time (user + system of the whole process tree) wavrel-cli / xargs
#                                                                 (goal: at most 1.01)
#          wall time wavrel-cli / xargs                           (goal: at most 1.02)
# A round runs each command once, back to back, starting with another command each round,
# so that a busy shared machine disturbs all of them alike; printed are the median of the
# per-round ratios, the ratio of the fastest runs and the load average before and after.
#
# Usage: bench/schedule.sh [late] [early] [short]   (all three when none is named)
# Environment: BUILD (default build/), RUNS (rounds, 5), WORKERS (2).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
runs="${RUNS:-5}"
workers="${WORKERS:-2}"
cli="$build/src/wavrel-cli"
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(late early short)

if [ ! -x "$cli" ]; then
  echo "Erst bauen: cmake -S . -B build && cmake --build build ($cli fehlt)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A home folder of its own keeps the user's settings and history untouched; its default
# settings give the encoder arguments of the baseline below.
mkdir "$work/home"

# make_wav FOLDER NAME SECONDS: pink noise at the level of a real recording, not at full scale.
make_wav() {
  mkdir -p "$1"
  ffmpeg -v error -nostdin -f lavfi \
    -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:duration=$3:seed=$RANDOM" \
    -ac 2 -c:a pcm_s16le "$1/$2.wav"
}

# The arguments wavrel-cli gives ffmpeg for its default settings (mp3, CBR, 192 kbit/s),
# apart from the flags that only change how ffmpeg reports its progress.
xargs_ffmpeg() { # LIST OUT: the stems in LIST, in that order
  xargs -P "$workers" -I{} ffmpeg -i "$(dirname "$1")/in/{}.wav" -vn -threads 0 \
    -c:a libmp3lame -b:a 192k -y "$2/{}.mp3" <"$1" 2>/dev/null
}
run_cli() { # SET OUT
  HOME="$work/home" "$cli" --ziel "$2" --format mp3 --threads "$workers" "$1/in" >/dev/null 2>&1
}
# GNU time runs a program, so the two run in a bash of their own.
export -f xargs_ffmpeg run_cli
export work cli workers

# measure NAME COMMAND...: appends "wall cpu" of one run to $work/NAME.times.
measure() {
  local name="$1" out="$work/out"
  shift
  rm -rf "$out" && mkdir "$out"
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o "$work/cpu" bash -c '"$@"' bash "$@" "$out"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" '{ printf "%.3f %.3f\n", e - s, $1 + $2 }' "$work/cpu" \
    >>"$work/$name.times"
}

# rounds SET NAME... : RUNS rounds over the named commands (cli, list, largest).
rounds() {
  local set="$1"
  shift
  local names=("$@") n=$# r i
  rm -f "$work"/*.times
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < n; i++)); do
      case "${names[(r + i) % n]}" in
        cli) measure cli run_cli "$set" ;;
        list) measure list xargs_ffmpeg "$set/list.txt" ;;
        largest) measure largest xargs_ffmpeg "$set/largest.txt" ;;
      esac
    done
  done
}

# ratio A B COLUMN GOAL TEXT: the median of the per-round ratios A/B, and the ratio of the
# fastest runs, of column 1 (wall) or 2 (CPU).
ratio() {
  local a="$work/$1.times" b="$work/$2.times" c="$3" median fastest
  median=$(paste -d' ' "$a" "$b" | awk -v c="$c" '{ print $(c) / $(c + 2) }' | sort -g |
    awk '{ r[NR] = $1 } END { print NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
  fastest=$(awk -v c="$c" 'NR == FNR { if (FNR == 1 || $(c) < a) a = $(c); next }
    { if (FNR == 1 || $(c) < b) b = $(c) } END { print a / b }' "$a" "$b")
  printf "  %-40s median %.3f  fastest %.3f  (goal: at most %s)\n" "$5" "$median" "$fastest" "$4"
}

# seconds NAME...: the median wall and CPU seconds of each command.
seconds() {
  local name
  for name in "$@"; do
    sort -g "$work/$name.times" | awk -v n="$name" '{ w[NR] = $1 } END { printf "  %s: wall %.2f s", n, w[int((NR + 1) / 2)] }'
    sort -g -k2 "$work/$name.times" | awk '{ c[NR] = $2 } END { printf ", CPU %.2f s (medians)\n", c[int((NR + 1) / 2)] }'
  done
}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# prepare SET SECONDS...: the recordings of a set in list order, with the list of their stems
# in list order and sorted by size, largest first.
prepare() {
  local set="$work/$1" i=0
  shift
  for seconds in "$@"; do
    i=$((i + 1))
    make_wav "$set/in" "$(printf '%02d-take' "$i")" "$seconds"
  done
  (cd "$set/in" && ls -1 | sed 's/\.wav$//' >"$set/list.txt" &&
    ls -1S | sed 's/\.wav$//' >"$set/largest.txt")
  echo "$set"
}

echo "wavrel-cli against xargs -P $workers ffmpeg, $runs rounds each, $(nproc) processors"
for scenario in "${scenarios[@]}"; do
  case "$scenario" in
    late)
      set=$(prepare late 60 60 60 60 60 300)
      before=$(load)
      rounds "$set" cli list largest
      echo "late sermon (5 x 60 s, then 300 s); load average $before -> $(load)"
      ratio cli list 1 0.88 "wall wavrel-cli / xargs in list order"
      ratio cli largest 1 1.02 "wall wavrel-cli / xargs largest first"
      seconds cli list largest
      ;;
    early)
      set=$(prepare early 60 60 300 60 60 60)
      before=$(load)
      rounds "$set" cli list
      echo "early sermon (300 s third of six); load average $before -> $(load)"
      ratio cli list 1 1.02 "wall wavrel-cli / xargs in list order"
      seconds cli list
      ;;
    short)
      set=$(prepare short $(printf '20 %.0s' $(seq 16)))
      before=$(load)
      rounds "$set" cli list
      echo "16 short files (20 s); load average $before -> $(load)"
      ratio cli list 2 1.01 "CPU wavrel-cli / xargs"
      ratio cli list 1 1.02 "wall wavrel-cli / xargs"
      seconds cli list
      ;;
    *) echo "Unbekanntes Szenario: $scenario (late, early oder short)" >&2; exit 2 ;;
  esac
done
