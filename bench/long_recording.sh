#!/usr/bin/env bash
# One long recording as a desk or a recorder writes it: 3 hours of stereo at 96 kHz, 24 bit,
# as RF64 (6.2 GB). wavrel-cli converts it to MP3 once without and once with "--lautheit -16",
# each against ffmpeg run by hand on the same file with the same filters (the rate and layout
# the MP3 takes; with the loudness also the constant gain, which ffmpeg alone cannot measure).
# Printed: the wall-time ratios wavrel-cli / ffmpeg (goal without loudness: at most 1.05; with
# it the measuring pass, a read of the whole file, comes on top), and the peak memory of
# wavrel-cli and of the largest of its children, which must not grow with the recording.
#
# Environment: BUILD (default build/), HOURS (3), RATE (96000), RUNS (rounds, 1), WORK (a
# folder with room for the recording, default a temporary one in /var/tmp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build}"
hours="${HOURS:-3}"
rate="${RATE:-96000}"
runs="${RUNS:-1}"
cli="$build/src/wavrel-cli"

if [ ! -x "$cli" ]; then
  echo "Erst bauen: cmake -S . -B build && cmake --build build ($cli fehlt)" >&2
  exit 1
fi

work="$(mktemp -d "${WORK:-/var/tmp}/wavrel-long.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/home"
seconds=$((hours * 3600))
input="$work/in/Gottesdienst.wav"
# Pink noise whose level rises and falls like speech.
ffmpeg -v error -nostdin -f lavfi -i "anoisesrc=color=pink:seed=3:amplitude=0.1:r=$rate:d=$seconds" \
  -af "volume='0.55+0.45*sin(2*PI*t/7)':eval=frame" -ac 2 -c:a pcm_s24le -rf64 always "$input"
echo "$hours h at $rate Hz, 24 bit stereo, RF64: $(du -h --apparent-size "$input" | cut -f1)"

# run NAME COMMAND...: appends "wall maxrss_kb" of one run to $work/NAME.times.
run() {
  local name="$1"
  shift
  rm -rf "$work/out"
  mkdir -p "$work/out"
  local start end
  start=$(date +%s.%N)
  HOME="$work/home" /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" '{ printf "%.3f %d\n", e - s, $1 }' "$work/rss" >>"$work/$name.times"
}

cli_run() {
  run "$1" "$cli" --ziel "$work/out" --format mp3 --lautheit "$2" "$input"
}

# The gain the program chose, for ffmpeg's run by hand: the same filter work.
gain="0"
shape="aformat=sample_rates=48000:channel_layouts=stereo"
by_hand() {
  run "$1" ffmpeg -v error -nostdin -i "$input" -vn -map_metadata -1 \
    -c:a libmp3lame -b:a 192k -af "$2" -ar 48000 -y "$work/out/hand.mp3"
}

for ((r = 0; r < runs; r++)); do
  cli_run plain aus
  by_hand hand_plain "$shape"
  cli_run levelled -16
  # The gain that the loudness settled on: what -16 LUFS asked of the written result.
  gain=$(ffmpeg -nostats -i "$work/out/Gottesdienst.mp3" -af ebur128 -f null - 2>&1 |
    awk '/I:/ { i = $2 } END { printf "%.2f", -16 - i }')
  by_hand hand_levelled "$shape,volume=${gain}dB"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall() { cut -d' ' -f1 "$work/$1.times" | median; }
rss() { cut -d' ' -f2 "$work/$1.times" | sort -n | tail -1; }
ratio() { awk -v a="$(wall "$1")" -v b="$(wall "$2")" 'BEGIN { printf "%.3f", a / b }'; }

echo "without loudness: wavrel-cli $(wall plain) s, ffmpeg $(wall hand_plain) s, ratio $(ratio plain hand_plain) (goal <= 1.05)"
echo "with -16 LUFS:    wavrel-cli $(wall levelled) s, ffmpeg $(wall hand_levelled) s, ratio $(ratio levelled hand_levelled)"
echo "peak memory (largest of wavrel-cli and its children): $(rss plain) kB without, $(rss levelled) kB with loudness; ffmpeg by hand $(rss hand_plain) kB"
