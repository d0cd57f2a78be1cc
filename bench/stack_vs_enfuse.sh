#!/usr/bin/env bash
# Wall time and peak memory of tavelon-cli stack, of enfuse (contrast-only hard-mask fusion) and
# of decoding the same frames alone with all cores, on two real series and a generated one of
# 30 frames of 24 MP; prints the ratios against the targets. Installs nothing: run
# `scripts/setup --bench` first (enfuse, hugin-tools, time).
#   BUILD=build bench/stack_vs_enfuse.sh [SERIES_DIR...]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
CLI=$BUILD/tavelon-cli
BENCH=$BUILD/bench_stack
DATA=${DATA:-$ROOT/../shared/data}
WORK=${WORK:-$(mktemp -d /tmp/stackbench.XXXXXX)}
for tool in "$CLI" "$BENCH" enfuse /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (build, or run scripts/setup --bench)"; exit 1; }
done

series=("$@")
if ((${#series[@]} == 0)); then
  series=("$DATA/lista_jpg6" "$DATA/pfs_pcb7")
  if [[ ! -d $WORK/gen24 ]]; then
    echo "generating 30 frames of 6000 x 4000 into $WORK/gen24 ..."
    "$BENCH" generate "$WORK/gen24" 6000 4000 30 >/dev/null
  fi
  series+=("$WORK/gen24")
fi

# measure NAME CMD...: runs the command under /usr/bin/time -v; sets SEC and MB.
measure() {
  local log=$WORK/time.log
  /usr/bin/time -v "$@" >"$WORK/out.log" 2>"$log" || { echo "failed: $*"; tail -5 "$log"; exit 1; }
  local wall
  wall=$(grep "Elapsed (wall clock)" "$log" | awk '{print $NF}')
  SEC=$(echo "$wall" | awk -F: '{ if (NF == 3) print $1*3600 + $2*60 + $3; else print $1*60 + $2 }')
  MB=$(grep "Maximum resident set size" "$log" | awk '{printf "%.0f", $NF / 1024}')
}

printf "%-14s %6s %6s | %8s %7s | %8s %7s | %8s | %8s %8s %8s\n" series frames MP \
  tavelon MB enfuse MB decode "vs enf" "vs dec" "MB/MP"
for dir in "${series[@]}"; do
  mapfile -t files < <(ls "$dir"/*.jpg "$dir"/*.JPG "$dir"/*.png "$dir"/*.tif 2>/dev/null | sort -V)
  ((${#files[@]} >= 2)) || { echo "skipping $dir: fewer than two frames"; continue; }
  out=$WORK/out_$(basename "$dir")
  rm -rf "$out" && mkdir -p "$out"
  mp=$("$BENCH" decode "${files[0]}" | awk '{print $4}')
  measure "$CLI" stack --out-dir "$out" "${files[@]}"
  tsec=$SEC tmb=$MB
  measure enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 --hard-mask \
    --contrast-window-size=5 -o "$out/enfuse.tif" "${files[@]}"
  esec=$SEC emb=$MB
  measure "$BENCH" decode "${files[@]}"
  dsec=$SEC
  printf "%-14s %6d %6.1f | %7.2fs %7d | %7.2fs %7d | %7.2fs | %8.3f %8.2f %8.1f\n" \
    "$(basename "$dir")" "${#files[@]}" "$mp" "$tsec" "$tmb" "$esec" "$emb" "$dsec" \
    "$(echo "$tsec / $esec" | bc -l)" "$(echo "$tsec / $dsec" | bc -l)" "$(echo "$tmb / $mp" | bc -l)"
done
echo "targets: tavelon / enfuse <= 0.2, tavelon / decode <= 3, peak memory < 60 MB per MP"
