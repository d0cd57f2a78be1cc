#!/bin/bash
# tavelon-cli average and brightness on a generated series against the decode + encode floor of
# the same frames (bench_corrections --floor: each frame decoded, then encoded, one after the
# other), with the peak resident memory of each run (/usr/bin/time -v). Average runs on a third
# of the frames and on all of them: the peak shows whether memory grows with the frame count.
#   bench/corrections_cli.sh [FRAMES [WIDTH HEIGHT]]   (default 30 frames of 6000 x 4000)
#   BUILD=dir (default build) holds tavelon-cli and bench_corrections; CLI=path overrides the
#   tavelon-cli that is measured.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${BUILD:-$ROOT/build}" && pwd)
CLI=${CLI:-$BUILD/tavelon-cli}
FRAMES=${1:-30}
W=${2:-6000}
H=${3:-4000}
TMP=$(mktemp -d /tmp/tavelon-bench-cli.XXXXXX)
trap 'rm -rf "$TMP"' EXIT

"$CLI" demo --width "$W" --height "$H" --frames "$FRAMES" "$TMP/in" >/dev/null
mapfile -t FILES < <(ls "$TMP"/in/demo_*.jpg)
THIRD=$((FRAMES / 3 > 0 ? FRAMES / 3 : 1))
echo "$FRAMES frames of $W x $H, $(nproc) cores"

# Runs a command under /usr/bin/time -v; sets SECS (wall) and PEAK (MB).
measure() {
  /usr/bin/time -v -o "$TMP/time.txt" "$@" >/dev/null 2>"$TMP/err.txt"
  SECS=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0;
                      for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s}' "$TMP/time.txt")
  PEAK=$(awk '/Maximum resident set size/ {printf "%.0f", $6 / 1024}' "$TMP/time.txt")
}
read -r _ DEC _ ENC < <("$BUILD/bench_corrections" --floor "${FILES[@]}")
FLOOR_ALL=$(echo "($DEC + $ENC) / 1000" | bc -l)
printf "floor: decode %.2f s, encode %.2f s (every frame once)\n" \
  "$(echo "$DEC / 1000" | bc -l)" "$(echo "$ENC / 1000" | bc -l)"

report() {  # what, seconds, floor seconds
  printf "  %-26s %7.2f s   floor %6.2f s   x%.2f   peak %5d MB\n" "$1" "$2" "$3" \
    "$(echo "$2 / $3" | bc -l)" "$PEAK"
}
# Averaging decodes its frames and encodes one picture.
measure "$CLI" average --out-dir "$TMP/a1" "${FILES[@]:0:$THIRD}"
report "average, $THIRD frames" "$SECS" "$(echo "($DEC * $THIRD / $FRAMES + $ENC / $FRAMES) / 1000" | bc -l)"
measure "$CLI" average --out-dir "$TMP/a2" "${FILES[@]}"
report "average, $FRAMES frames" "$SECS" "$(echo "($DEC + $ENC / $FRAMES) / 1000" | bc -l)"
# Brightness decodes every frame twice by its definition (the mean, then the correction) and
# encodes every frame; its floor here is one decode and one encode per frame, as asked.
measure "$CLI" brightness --save-as jpg --out-dir "$TMP/b1" "${FILES[@]:0:$THIRD}"
report "brightness, $THIRD frames" "$SECS" "$(echo "$FLOOR_ALL * $THIRD / $FRAMES" | bc -l)"
measure "$CLI" brightness --save-as jpg --out-dir "$TMP/b2" "${FILES[@]}"
report "brightness, $FRAMES frames" "$SECS" "$FLOOR_ALL"
