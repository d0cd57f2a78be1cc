#!/usr/bin/env bash
# Wall time and peak memory of tavelon-cli stack, of enfuse (contrast-only hard-mask fusion) and
# of decoding the same frames alone with all cores (the floor), on two real series and a
# generated one of 30 frames of 24 MP; prints the ratios against the targets. Then the aligned
# comparison (tavelon-cli stack --align 1x against align_image_stack -m -a + enfuse) through
# bench/compare_aligners.sh. Installs nothing: run `scripts/setup --bench` first (enfuse,
# hugin-tools, time).
#   BUILD=build bench/compare_stackers.sh [SERIES_DIR...]
#   REPEAT=n (default 3): each tavelon and decode time is the best of n runs, the two taking
#   turns; enfuse runs once.
#   NO_ALIGN=1 skips the aligned comparison.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${BUILD:-$ROOT/build}" && pwd)
CLI=$BUILD/tavelon-cli
BENCH=$BUILD/bench_stack
GEN=$BUILD/make_focus_series
DATA=${DATA:-$ROOT/../shared/data}
REPEAT=${REPEAT:-3}
WORK=${WORK:-$(mktemp -d /tmp/stackbench.XXXXXX)}
for tool in "$CLI" "$BENCH" "$GEN" enfuse /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (build, or run scripts/setup --bench)"; exit 1; }
done

series=("$@")
if ((${#series[@]} == 0)); then
  series=("$DATA/lista_jpg6" "$DATA/pfs_pcb7")
  if [[ ! -d $WORK/gen24 ]]; then
    echo "generating 30 frames of 6000 x 4000 into $WORK/gen24 ..."
    start=$(date +%s.%N)
    "$GEN" "$WORK/gen24" 6000 4000 30 >/dev/null
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "  written in %.1f s\n", b - a }'
  fi
  series+=("$WORK/gen24")
fi

# measure CMD...: runs the command under /usr/bin/time -v (for the peak memory); sets SEC (wall
# time to the millisecond, which /usr/bin/time gives only to 10 ms) and MB.
measure() {
  local log=$WORK/time.log t0 t1
  t0=$EPOCHREALTIME
  /usr/bin/time -v "$@" >"$WORK/out.log" 2>"$log" || { echo "failed: $*"; tail -5 "$log"; exit 1; }
  t1=$EPOCHREALTIME
  SEC=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  MB=$(grep "Maximum resident set size" "$log" | awk '{printf "%.0f", $NF / 1024}')
}

printf "%-12s %6s %5s | %8s %6s | %8s %6s | %7s | %7s %7s %6s\n" series frames MP \
  tavelon MB enfuse MB floor "vs enf" "vs flr" "MB/MP"
for dir in "${series[@]}"; do
  mapfile -t files < <(ls "$dir"/*.jpg "$dir"/*.JPG "$dir"/*.png "$dir"/*.tif 2>/dev/null | sort -V)
  ((${#files[@]} >= 2)) || { echo "skipping $dir: fewer than two frames"; continue; }
  out=$WORK/out_$(basename "$dir")
  rm -rf "$out" && mkdir -p "$out"
  mp=$("$BENCH" decode "${files[0]}" | awk '{print $4}')
  # The run and the floor alternate, so that both meet the same load of the machine.
  tsec="" tmb="" dsec=""
  for ((r = 0; r < REPEAT; r++)); do
    measure "$CLI" stack --out-dir "$out" "${files[@]}"
    if [[ -z $tsec ]] || awk -v a="$SEC" -v b="$tsec" 'BEGIN { exit !(a < b) }'; then
      tsec=$SEC tmb=$MB
    fi
    measure "$BENCH" decode "${files[@]}"
    if [[ -z $dsec ]] || awk -v a="$SEC" -v b="$dsec" 'BEGIN { exit !(a < b) }'; then dsec=$SEC; fi
  done
  measure enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 --hard-mask \
    --contrast-window-size=5 -o "$out/enfuse.tif" "${files[@]}"
  esec=$SEC emb=$MB
  printf "%-12s %6d %5.1f | %7.3fs %6d | %7.2fs %6d | %6.3fs | %7.3f %7.2f %6.1f\n" \
    "$(basename "$dir")" "${#files[@]}" "$mp" "$tsec" "$tmb" "$esec" "$emb" "$dsec" \
    "$(echo "$tsec / $esec" | bc -l)" "$(echo "$tsec / $dsec" | bc -l)" "$(echo "$tmb / $mp" | bc -l)"
done
echo "targets: tavelon / enfuse <= 0.2, tavelon / floor <= 3, peak memory < 60 MB per MP"
echo "(load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg))"

if [[ -z ${NO_ALIGN:-} ]]; then
  echo
  echo "aligned stacks:"
  DATA=$DATA "$ROOT/bench/compare_aligners.sh" "$BUILD"
fi
