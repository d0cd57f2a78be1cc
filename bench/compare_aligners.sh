#!/usr/bin/env bash
# Wall time of an aligned focus stack made by tavelon-cli against the established two-step tool
# chain (align_image_stack -m -a, then enfuse with contrast-only weights and hard masks), on a
# real series and on a generated drifting series, with the ratio.
#
#   bench/compare_aligners.sh [BUILD_DIR]        (default: build)
#   DATA=/path/to/data  REPEAT=n               (defaults: ../shared/data beside the repo, 1)
#
# The tools come from the Debian packages hugin-tools and enfuse (scripts/setup --bench).
# While the stacking run has no --align option yet, TAVELON's side is timed as
# `tavelon-cli align` followed by `tavelon-cli stack` on the written xy files (said in the output);
# without a stack command at all, only the alignment is timed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
CLI=$BUILD/tavelon-cli
GEN=$BUILD/make_drift_series
DATA=${DATA:-$ROOT/../shared/data}
REPEAT=${REPEAT:-1}

for tool in align_image_stack enfuse; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup --bench" >&2; exit 1; }
done
[[ -x $CLI ]] || { echo "no $CLI: build first" >&2; exit 1; }

if "$CLI" help stack 2>/dev/null | grep -- '--align' | grep -vq 'not available'; then
  MODE=stack-align
  echo "TAVELON side: tavelon-cli stack --align 1x"
elif "$CLI" help stack >/dev/null 2>&1; then
  MODE=align-then-stack
  echo "TAVELON side: tavelon-cli align, then tavelon-cli stack on the xy files" \
       "(stack has no --align option yet)"
else
  MODE=align-only
  echo "TAVELON side: tavelon-cli align only (there is no stack command yet): the ratio" \
       "compares alignment alone against alignment plus fusion"
fi

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# Runs TAVELON's side on the files in folder $1; prints nothing.
ours() {
  local dir=$1; shift
  case $MODE in
    stack-align) "$CLI" stack --align 1x "$@" >/dev/null 2>&1 ;;
    align-then-stack)
      "$CLI" align "$@" >"$dir/xy.list" 2>/dev/null
      mapfile -t xy <"$dir/xy.list"
      "$CLI" stack "${xy[@]}" >/dev/null 2>&1 ;;
    align-only) "$CLI" align "$@" >/dev/null 2>&1 ;;
  esac
}

theirs() {
  local dir=$1; shift
  align_image_stack -m -a "$dir/al_" "$@" >/dev/null 2>&1
  enfuse --exposure-weight=0 --saturation-weight=0 --contrast-weight=1 --hard-mask \
         --contrast-window-size=5 -o "$dir/fused.tif" "$dir"/al_*.tif >/dev/null 2>&1
}

# bench NAME FILE...: copies the frames into fresh folders and times both sides.
bench() {
  local name=$1; shift
  local best_ours="" best_theirs=""
  for ((r = 0; r < REPEAT; r++)); do
    local a=$TMP/$name.ours.$r b=$TMP/$name.theirs.$r
    mkdir -p "$a" "$b"
    cp "$@" "$a/"; cp "$@" "$b/"
    local fa=() fb=()
    for f in "$@"; do fa+=("$a/$(basename "$f")"); fb+=("$b/$(basename "$f")"); done
    local t0 t1 t2 t3
    t0=$(now); ours "$a" "${fa[@]}"; t1=$(now)
    t2=$(now); theirs "$b" "${fb[@]}"; t3=$(now)
    local o x; o=$(elapsed "$t0" "$t1"); x=$(elapsed "$t2" "$t3")
    if [[ -z $best_ours ]] || awk -v a="$o" -v b="$best_ours" 'BEGIN{exit !(a<b)}'; then best_ours=$o; fi
    if [[ -z $best_theirs ]] || awk -v a="$x" -v b="$best_theirs" 'BEGIN{exit !(a<b)}'; then best_theirs=$x; fi
    rm -rf "$a" "$b"
  done
  local size; size=$(file -b "$1" | grep -o '[0-9]\+x[0-9]\+' | tail -1 || true)
  awk -v n="$name" -v k="$#" -v s="$size" -v o="$best_ours" -v x="$best_theirs" 'BEGIN {
    printf "%-22s %2d frames %-10s  tavelon %7.2f s   align_image_stack+enfuse %7.2f s   ratio %.3f\n",
           n, k, s, o, x, (x > 0 ? o / x : 0) }'
}

if [[ -d $DATA/pfs_pcb7 ]]; then
  bench pfs_pcb7 "$DATA"/pfs_pcb7/pcb_*.jpg
else
  echo "pfs_pcb7: not found under $DATA (set DATA)"
fi

if [[ -x $GEN ]]; then
  "$GEN" "$TMP/generated" 2048 1536 10 4 >/dev/null
  bench generated-drift "$TMP"/generated/demo_*.jpg
else
  echo "generated series: $GEN is missing (build the benchmarks)"
fi
echo "Target: ratio at most 0.2."
