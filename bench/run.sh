#!/usr/bin/env bash
# Benchmark: Quenzibar against the floor program, frame rate and time to the
# first presented frame. Runs inside scripts/wine-session.sh; measures and
# prints, never fails on speed.
#
#   bench/run.sh PROGRAM.exe FLOOR.exe OUTDIR
#
# ROUNDS (default 6) rounds after one warm-up run of each, alternating the
# order (A B, B A, ...); each run lasts RUN_SECONDS (default 6, at least 5 so
# that some fps lines are left after start-up). Both programs run on the
# Direct3D runtime RUNTIME (gl, vulkan or dxvk, default gl; see
# scripts/lib/runtime.sh); RUNTIME=all measures on each in turn, into
# OUTDIR/RUNTIME, and ends with one table of the three.
#
# Marks, from Wine's own traces (+timestamp,+loaddll,fps):
#   start        the loader's line for the executable itself
#   first frame  the first fps line, printed when the first frame is
#                presented: wined3d's, or under DXVK winex11's Vulkan present
#   frame rate   those fps lines, one about every 1.5 s; the first two
#                (start-up) are dropped, the median of the rest is the run's
set -euo pipefail

program=$(realpath "$1") floor=$(realpath "$2") out=$3
rounds=${ROUNDS:-6} seconds=${RUN_SECONDS:-6}
export RUNTIME=${RUNTIME:-gl}
# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/../scripts/lib/wine.sh"
# shellcheck source=scripts/lib/program.sh
source "$(dirname "$0")/../scripts/lib/program.sh"
trap 'program_stop; rm -f "$program_log"' EXIT

if [ "$RUNTIME" = all ]; then
  for runtime in "${runtimes[@]}"; do
    RUNTIME=$runtime "$0" "$program" "$floor" "$out/$runtime"
    echo
  done
  echo "All runtimes: medians of $rounds rounds (program / floor for the ratios, with the middle"
  echo "half of the rounds' ratios)"
  printf '%-8s %9s %9s %8s %10s   %-22s %s\n' runtime "first ms" "floor ms" fps "floor fps" \
    "fps ratio" "first-frame ratio"
  for runtime in "${runtimes[@]}"; do
    awk -F, -v r="$runtime" '
      $1 == "first_frame_ms" { q = $2; f = $3; rf = sprintf("%s (%s-%s)", $4, $5, $6) }
      $1 == "fps" { qr = $2; fr = $3; rr = sprintf("%s (%s-%s)", $4, $5, $6) }
      END { printf "%-8s %9s %9s %8s %10s   %-22s %s\n", r, q, f, qr, fr, rr, rf }' "$out/$runtime/summary.csv"
  done
  exit 0
fi

[ "$seconds" -ge 5 ] || { echo "RUN_SECONDS must be at least 5" >&2; exit 2; }
# The build's own binutils: another target's strip gives another size.
cache=$(dirname "$program")/CMakeCache.txt
objdump=$(sed -n 's/^CMAKE_OBJDUMP:FILEPATH=//p' "$cache")
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$cache")
mkdir -p "$out"
runs=$out/runs.csv
trace=$program_log

# Quantiles for plain POSIX awk (no asort): quantile(array, n, p) for p in
# [0, 1], between neighbouring values where p falls between them;
# median(array, n) is quantile(array, n, 0.5).
awk_quantile='function quantile(a, n, p,   s, i, j, t, at) {
  for (i = 1; i <= n; i++) s[i] = a[i]
  for (i = 2; i <= n; i++) for (j = i; j > 1 && s[j - 1] > s[j]; j--) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
  at = 1 + (n - 1) * p; i = int(at)
  return i < n ? s[i] + (at - i) * (s[i + 1] - s[i]) : s[n]
}
function median(a, n) { return quantile(a, n, 0.5) }'

# launch CHANNELS SECONDS EXE TITLE: the judge shows EXE, with those Wine
# debug channels (trace in $trace), for SECONDS after its window shows,
# then presses Escape. A start that meets Wine's display-device error
# (docs/platform.md) is made once more, so that one such start does not end
# the whole benchmark.
launch() {
  local channels=$1 wait=$2 exe=$3 title=$4 attempt
  for attempt in 1 2; do
    WINEDEBUG=$channels program_show "$exe" "$title" "$wait"
    [ "$program_status" -ne 0 ] || return 0
    if [ "$attempt" -eq 1 ] && program_met_display_error; then
      echo "$title met Wine's display-device error; starting it again" >&2
      continue
    fi
    echo "$title: expected its window shown for $wait s and exit code 0 after Escape; the judge said:" >&2
    program_said >&2
    exit 1
  done
}

# run_one EXE TITLE: one measured run; prints "first_frame_ms fps samples".
run_one() {
  launch +timestamp,+loaddll,fps "$seconds" "$1" "$2"
  awk -v exe="$(basename "$1")" -v mark=":trace:fps:$(runtime_fps_mark "$RUNTIME")" "$awk_quantile"'
    function ts(line) { split(line, f, ":"); return f[1] + 0 }
    !start && /:trace:loaddll:/ && index(tolower($0), tolower(exe)) { start = ts($0) }
    index($0, mark) {
      if (!first) first = ts($0)
      if (++n > 2) { match($0, /approx [0-9.]+fps/); fps[++k] = substr($0, RSTART + 7, RLENGTH - 10) + 0 }
    }
    END {
      if (!start || !first || !k) exit 1
      printf "%.0f %.1f %d\n", (first - start) * 1000, median(fps, k), k
    }' "$trace"
}

# What renders: the OpenGL renderer as wined3d's start-up trace names it, or
# the Vulkan driver: with no GPU, Mesa's lavapipe (lvp) is the one that
# finds a device.
renderer() {
  case $RUNTIME in
    gl)
      launch +d3d 1 "$program" Quenzibar
      echo "wined3d on OpenGL, $(awk -F'"' '/GL_RENDERER/ { print $2; exit }' "$trace")"
      ;;
    vulkan) echo "wined3d on Vulkan, $(vulkan_drivers)" ;;
    dxvk) echo "DXVK on Vulkan, $(vulkan_drivers)" ;;
  esac
}

vulkan_drivers() {
  if compgen -G '/usr/share/vulkan/icd.d/lvp_icd.*' >/dev/null; then
    echo "Mesa lavapipe"
  else
    echo "no lavapipe"
  fi
}

echo "Quenzibar benchmark: $rounds rounds of ${seconds} s runs, alternating with the floor program"
echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(wine --version)"
gl=$(renderer)
echo "Runtime: $RUNTIME: $gl"
echo "         on Xvfb: software rendering, no GPU; the figures compare the two programs"
echo "         with each other, not with a real display."
echo

echo "round,program,first_frame_ms,fps,fps_samples" >"$runs"
run_one "$program" Quenzibar >/dev/null # warm-up: caches, shader compiles
run_one "$floor" Floor >/dev/null
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then order="quenzibar floor"; else order="floor quenzibar"; fi
  for name in $order; do
    if [ "$name" = quenzibar ]; then exe=$program title=Quenzibar; else exe=$floor title=Floor; fi
    read -r first fps samples < <(run_one "$exe" "$title")
    echo "$round,$name,$first,$fps,$samples" >>"$runs"
  done
done
rm -f "$trace"

printf '%-6s %-10s %16s %10s\n' round program "first frame ms" fps
awk -F, 'NR > 1 { printf "%-6s %-10s %16s %10s\n", $1, $2, $3, $4 }' "$runs"
echo

# Medians, and the median of the per-round ratios (program / floor) with
# the middle half of them (first to third quartile): how far one round's
# ratio strays, to read the median against.
awk -F, -v out="$out/summary.csv" "$awk_quantile"'
  NR > 1 { first[$2, $1] = $3; fps[$2, $1] = $4; rounds[$1] = 1 }
  END {
    for (r in rounds) {
      n++
      qf[n] = first["quenzibar", r]; ff[n] = first["floor", r]
      qr[n] = fps["quenzibar", r]; fr[n] = fps["floor", r]
      rf[n] = first["quenzibar", r] / first["floor", r]
      rr[n] = fps["quenzibar", r] / fps["floor", r]
    }
    printf "%-34s %10s %10s\n", "median", "quenzibar", "floor"
    printf "%-34s %10.0f %10.0f\n", "time to first frame (ms)", median(qf, n), median(ff, n)
    printf "%-34s %10.1f %10.1f\n", "frame rate (fps)", median(qr, n), median(fr, n)
    printf "\n%-34s %10.3f   (target >= 0.97)\n", "frame-rate ratio, median of rounds", median(rr, n)
    printf "%-34s %10.3f to %.3f\n", "  middle half of the rounds", quantile(rr, n, 0.25), quantile(rr, n, 0.75)
    printf "%-34s %10.3f   (target <= 1.05)\n", "first-frame ratio, median of rounds", median(rf, n)
    printf "%-34s %10.3f to %.3f\n", "  middle half of the rounds", quantile(rf, n, 0.25), quantile(rf, n, 0.75)
    print "measure,quenzibar,floor,ratio,ratio_q1,ratio_q3" > out
    printf "first_frame_ms,%.0f,%.0f,%.3f,%.3f,%.3f\n", median(qf, n), median(ff, n), median(rf, n),
      quantile(rf, n, 0.25), quantile(rf, n, 0.75) > out
    printf "fps,%.1f,%.1f,%.3f,%.3f,%.3f\n", median(qr, n), median(fr, n), median(rr, n),
      quantile(rr, n, 0.25), quantile(rr, n, 0.75) > out
  }' "$runs"

echo
for pair in "quenzibar:$program" "floor:$floor"; do
  name=${pair%%:*} exe=${pair#*:}
  "$strip" -o "$out/$name.stripped.exe" "$exe"
  size=$(stat -c %s "$out/$name.stripped.exe")
  imports=$("$objdump" -p "$exe" | awk '/DLL Name:/ { printf "%s%s", sep, $3; sep = " " }')
  printf '%-10s stripped %6d bytes; imports %s\n' "$name" "$size" "$imports"
  echo "size_stripped_bytes_$name,$size,,,," >>"$out/summary.csv"
done
q=$(stat -c %s "$out/quenzibar.stripped.exe") f=$(stat -c %s "$out/floor.stripped.exe")
printf '%-10s %+d bytes over the floor (target <= +4096)\n' "" $((q - f))
rm -f "$out"/*.stripped.exe

if command -v gnuplot >/dev/null; then
  for name in quenzibar floor; do
    awk -F, -v n="$name" 'NR > 1 && $2 == n { print $1, $3, $4 }' "$runs" >"$out/$name.dat"
  done
  gnuplot <<GNUPLOT
set terminal pngcairo size 900,420 font "sans,10"
set output "$out/runs.png"
set multiplot layout 1,2 title "Quenzibar vs floor, per run (${gl:-software} on Xvfb)"
set xlabel "round"; set key bottom right; set grid
set ylabel "frames per second"; set yrange [0:*]
plot "$out/quenzibar.dat" using 1:3 with linespoints title "quenzibar", \
     "$out/floor.dat" using 1:3 with linespoints title "floor"
set ylabel "ms to first frame"
plot "$out/quenzibar.dat" using 1:2 with linespoints title "quenzibar", \
     "$out/floor.dat" using 1:2 with linespoints title "floor"
unset multiplot
GNUPLOT
  rm -f "$out"/*.dat
fi
echo
echo "Per-run figures: $runs; summary: $out/summary.csv; chart: $out/runs.png"
