#!/bin/bash
# tavelon-cli average and brightness on a generated series against the decode + encode floor of
# the same frames (each frame converted JPEG to JPEG once), with the peak resident memory of
# each run (/usr/bin/time -v). Average runs on a third of the frames and on all of them: the
# peak shows whether memory grows with the frame count.
# Usage: bench/corrections_cli.sh [CLI [FRAMES [WIDTH HEIGHT]]]
#        (default build/tavelon-cli, 30 frames of 6000 x 4000)
set -euo pipefail
CLI=${1:-build/tavelon-cli}
FRAMES=${2:-30}
W=${3:-6000}
H=${4:-4000}
TMP=$(mktemp -d /tmp/tavelon-bench-cli.XXXXXX)
trap 'rm -rf "$TMP"' EXIT

"$CLI" demo --width "$W" --height "$H" --frames "$FRAMES" "$TMP/in" >/dev/null
rm -f "$TMP/in/sharp.png"
mapfile -t FILES < <(ls "$TMP"/in/demo_*.jpg)
echo "$FRAMES frames of $W x $H, $(nproc) cores"

now() { date +%s.%N; }
# Runs a command under /usr/bin/time -v; sets SECS and PEAK (MB).
measure() {
  local t0 t1
  t0=$(now)
  /usr/bin/time -v -o "$TMP/time.txt" "$@" >/dev/null
  t1=$(now)
  SECS=$(echo "$t1 - $t0" | bc -l)
  PEAK=$(awk '/Maximum resident set size/ {printf "%.0f", $6 / 1024}' "$TMP/time.txt")
}

# The floor: every frame decoded and encoded once.
t0=$(now)
peak=0
for f in "${FILES[@]}"; do
  measure "$CLI" convert --force "$f" "$TMP/floor.jpg"
  [ "$PEAK" -gt "$peak" ] && peak=$PEAK
done
FLOOR=$(echo "$(now) - $t0" | bc -l)
printf "  %-28s %8.2f s   peak %5d MB\n" "floor (convert each frame)" "$FLOOR" "$peak"

report() {
  printf "  %-28s %8.2f s   x%.2f of floor   peak %5d MB\n" "$1" "$SECS" \
    "$(echo "$SECS / $FLOOR" | bc -l)" "$PEAK"
}
THIRD=$((FRAMES / 3 > 0 ? FRAMES / 3 : 1))
measure "$CLI" average --out-dir "$TMP/a1" "${FILES[@]:0:$THIRD}"
SECS=$(echo "$SECS * $FRAMES / $THIRD" | bc -l) report "average ($THIRD frames, scaled)"
measure "$CLI" average --out-dir "$TMP/a2" "${FILES[@]}"
report "average ($FRAMES frames)"
measure "$CLI" brightness --save-as jpg --out-dir "$TMP/b" "${FILES[@]}"
report "brightness ($FRAMES frames)"
echo "(average reads every frame and writes one; brightness reads every frame twice, once for"
echo " the mean and once to correct it, and writes every frame)"
