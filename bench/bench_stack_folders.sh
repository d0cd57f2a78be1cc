#!/usr/bin/env bash
# Throughput of tavelon-cli stack-folders: 40 generated subfolders of 8 frames of 6 MP each
# (four distinct series, each in ten folders), stacked with --jobs 1 and with several job
# counts; wall time, folders per minute and peak memory (/usr/bin/time -v) of each, and a check
# that every job count writes the bytes of --jobs 1.
#   BUILD=build bench/bench_stack_folders.sh
#   JOBS="1 2 3 4 6 8" (default) the job counts; REPEAT=3 runs of each, the best counts (the job
#   counts take turns); FOLDERS=40, FRAMES=8, WIDTH=3000, HEIGHT=2000; WORK=dir keeps the
#   generated folders between runs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${BUILD:-$ROOT/build}" && pwd)
CLI=$BUILD/tavelon-cli
JOBS=${JOBS:-"1 2 3 4 6 8"}
REPEAT=${REPEAT:-3}
FOLDERS=${FOLDERS:-40}
FRAMES=${FRAMES:-8}
WIDTH=${WIDTH:-3000}
HEIGHT=${HEIGHT:-2000}
WORK=${WORK:-$(mktemp -d /tmp/foldersbench.XXXXXX)}
for tool in "$CLI" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 1; }
done

BATCH=$WORK/batch
if [[ ! -d $BATCH ]]; then
  echo "generating $FOLDERS folders of $FRAMES frames of ${WIDTH} x ${HEIGHT} into $BATCH ..."
  for k in 0 1 2 3; do
    "$CLI" demo --width $((WIDTH + 8 * k)) --height "$HEIGHT" --frames "$FRAMES" "$WORK/gen_$k" >/dev/null
  done
  mkdir -p "$BATCH"
  for ((i = 1; i <= FOLDERS; i++)); do
    cp -rl "$WORK/gen_$((i % 4))" "$BATCH/$(printf 'folder_%02d' "$i")"
  done
fi

# run N: one batch with --jobs N; sets SEC, CPU (user + system seconds) and MB.
run() {
  local n=$1 log=$WORK/time.log t0 t1
  rm -f "$BATCH"/*.jpg
  t0=$(date +%s.%N)
  /usr/bin/time -v "$CLI" stack-folders --jobs "$n" "$BATCH" >"$WORK/out_$n.txt" 2>"$log" || {
    echo "stack-folders --jobs $n failed:"; tail -5 "$log"; exit 1; }
  t1=$(date +%s.%N)
  SEC=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  CPU=$(awk -F: '/User time|System time/ { s += $2 } END { printf "%.1f", s }' "$log")
  MB=$(awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }' "$log")
  (cd "$BATCH" && sha256sum ./*.jpg) >"$WORK/sums_$n.txt"
}

declare -A best cpu peak same
for ((r = 0; r < REPEAT; r++)); do
  for n in $JOBS; do
    run "$n"
    if [[ -z ${best[$n]:-} ]] || awk -v s="$SEC" -v b="${best[$n]}" 'BEGIN { exit !(s < b) }'; then
      best[$n]=$SEC
      cpu[$n]=$CPU
    fi
    peak[$n]=$(( ${peak[$n]:-0} > MB ? ${peak[$n]:-0} : MB ))
    if [[ $n == 1 ]]; then
      cp "$WORK/sums_1.txt" "$WORK/sums_ref.txt"
      same[$n]="(reference)"
    elif [[ -f $WORK/sums_ref.txt ]]; then
      cmp -s "$WORK/sums_ref.txt" "$WORK/sums_$n.txt" && same[$n]=${same[$n]:-yes} || same[$n]=NO
    fi
  done
done

printf '%-6s %9s %9s %14s %10s  %s\n' jobs "wall (s)" "cpu (s)" "folders/min" "peak (MB)" \
  "bytes as --jobs 1"
best_jobs=
for n in $JOBS; do
  rate=$(awk -v s="${best[$n]}" -v f="$FOLDERS" 'BEGIN { printf "%.1f", f * 60 / s }')
  printf '%-6s %9s %9s %14s %10s  %s\n' "$n" "${best[$n]}" "${cpu[$n]}" "$rate" "${peak[$n]}" \
    "${same[$n]:-}"
  if [[ -z $best_jobs ]] || awk -v s="${best[$n]}" -v b="${best[$best_jobs]}" 'BEGIN { exit !(s < b) }'; then
    best_jobs=$n
  fi
done
echo "best: --jobs $best_jobs, ${best[$best_jobs]} s for $FOLDERS folders ($(awk -v s="${best[$best_jobs]}" -v f="$FOLDERS" 'BEGIN { printf "%.1f", f * 60 / s }') folders per minute); best of $REPEAT runs each; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "work folder: $WORK"
