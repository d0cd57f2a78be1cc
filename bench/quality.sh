#!/usr/bin/env bash
# Picture quality of the two compositions against the best open fuser's hard-mask fusion, on a
# generated focus series with a known all-sharp truth (frames in register, so no aligner is
# measured): PSNR over the inner area and wall time of each.
#   bench/quality.sh [WIDTH HEIGHT FRAMES]      (default 1600 1200 10; needs scripts/setup --bench)
set -euo pipefail
cd "$(dirname "$0")/.."
W=${1:-1600} H=${2:-1200} N=${3:-10}
B=build
[[ -x $B/tavelon-cli && -x $B/psnr ]] || { echo "build first (scripts/build)"; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
$B/tavelon-cli demo --width "$W" --height "$H" --frames "$N" --drift 0 "$TMP" >/dev/null
frames=("$TMP"/demo_*.jpg)
secs() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
echo "series: $W x $H, $N frames, in register; PSNR against sharp.png over the inner 90 %"
t=$(secs $B/tavelon-cli stack --save-as bmp --out-dir "$TMP/default" "${frames[@]}")
printf "%-34s %6s dB  %6s s\n" "TAVELON default" "$($B/psnr "$TMP"/default/qvstk*.bmp "$TMP/sharp.png")" "$t"
tb=$(secs $B/tavelon-cli stack --blend multiband --save-as bmp --out-dir "$TMP/mb" "${frames[@]}")
printf "%-34s %6s dB  %6s s\n" "TAVELON --blend multiband" "$($B/psnr "$TMP"/mb/qvstk*_mb.bmp "$TMP/sharp.png")" "$tb"
if command -v enfuse >/dev/null; then
  t=$(OMP_WAIT_POLICY=PASSIVE secs enfuse --exposure-weight=0 --saturation-weight=0 \
        --contrast-weight=1 --hard-mask --contrast-window-size=5 -o "$TMP/enfuse.tif" "${frames[@]}")
  printf "%-34s %6s dB  %6s s\n" "enfuse hard mask (window 5)" "$($B/psnr "$TMP/enfuse.tif" "$TMP/sharp.png")" "$t"
  awk -v b="$tb" -v e="$t" 'BEGIN { if (e > 0) printf "blend time / enfuse time: %.2f (the machine'"'"'s load: %s)\n", b / e, "'"$(cut -d' ' -f1 /proc/loadavg)"'" }'
else
  echo "enfuse not installed: scripts/setup --bench"
fi
