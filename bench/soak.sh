#!/usr/bin/env bash
# Soak: the program and the floor program side by side for SOAK_MINUTES on
# the Direct3D runtime RUNTIME, sampled every SAMPLE_SECONDS from inside
# Windows by quenzibar-tests' soak case. Runs inside scripts/wine-session.sh;
# measures and prints, never fails on what it measures.
#
#   bench/soak.sh BUILD OUTDIR
#
# BUILD is a build folder (quenzibar.exe, bench/floor.exe and the test
# program and replacement d3d9.dll under tests/e2e). SOAK_MINUTES (default
# 10) is how long each runtime is sampled, after the case's warm-up.
# RUNTIME is gl, vulkan or dxvk (default gl), or all: each in turn.
#
# For each of the program and the floor it prints the growth of private
# bytes and working set per minute and per thousand frames, over the whole
# run and over each half (growth that levels off shows in the second half),
# and the handles at the start and the end. It writes OUTDIR/RUNTIME.csv,
# OUTDIR/summary.txt, and a chart, OUTDIR/soak.png.
set -euo pipefail

build=$(realpath "$1") out=$2
minutes=${SOAK_MINUTES:-10}
export RUNTIME=${RUNTIME:-gl}
sample_seconds=10
# shellcheck source=scripts/lib/wine.sh
source "$(dirname "$0")/../scripts/lib/wine.sh"
# shellcheck source=scripts/lib/runtime.sh
source "$(dirname "$0")/../scripts/lib/runtime.sh"

[[ $minutes =~ ^[1-9][0-9]*$ ]] || { echo "SOAK_MINUTES must be a whole number of minutes, at least 1" >&2; exit 2; }
if [ "$RUNTIME" = all ]; then
  soaked=("${runtimes[@]}")
else
  soaked=("$RUNTIME")
fi
mkdir -p "$out"
rm -f "$out"/*.csv "$out/summary.txt"

# soak RUNTIME: one soak on RUNTIME, its samples into OUTDIR/RUNTIME.csv
# (runtime,seconds,program,frames,handles,gdi,user,private_kib,working_set_kib).
soak() {
  local runtime=$1 log checks status=0
  log=$out/$runtime.log
  runtime_prepare "$runtime" "$build/quenzibar.exe"
  read -ra checks <<<"$(runtime_dlls "$runtime")"
  echo "Soaking on $runtime for $minutes min (and the case's warm-up), sampling every $sample_seconds s"
  (
    [ ${#runtime_env[@]} -eq 0 ] || export "${runtime_env[@]}"
    # The replacement d3d9.dll beside each copy counts the frames; Wine
    # loads it only when told to prefer a d3d9.dll beside a program.
    WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};d3d9=n,b" WINEDEBUG=-all \
      WINE_TIMEOUT=$((minutes * 60 + 180)) wine_run "$build/tests/e2e/quenzibar-tests.exe" \
      --program "$(winepath -w "$runtime_exe" 2>/dev/null)" "${checks[@]}" \
      --double "$(winepath -w "$build/tests/e2e/double/d3d9.dll" 2>/dev/null)" \
      --floor "$(winepath -w "$build/bench/floor.exe" 2>/dev/null)" \
      --soak $((minutes * 60)) --sample-every "$sample_seconds" soak
  ) >"$log" 2>&1 || status=$?
  tr -d '\r' <"$log" | awk -v r="$runtime" '
    $1 == "[soak]" && $3 == "s" && $5 == "frames" {
      print r "," $2 "," $4 "," $6 "," $9 "," $11 "," $13 "," $15 "," $19
    }' >"$out/$runtime.csv"
  if [ ! -s "$out/$runtime.csv" ]; then
    echo "The soak on $runtime gave no samples (exit status $status); its output:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  # The case's own verdict, for reading beside the figures.
  tr -d '\r' <"$log" | grep -E '^FAIL|^[0-9]+ passed' | sed 's/^/  the case: /' || true
}

# The figures of one runtime's samples: growth per minute and per thousand
# frames, whole run and each half.
figures() {
  awk -F, '
    function row(name, from, to,   f, m, s) {
      f = frames[name, to] - frames[name, from]
      m = (secs[to] - secs[from]) / 60
      if (m <= 0 || f <= 0) return
      printf "  %-9s %-10s %10.0f %12.1f %12.1f %12.1f %12.1f\n", name, label, f / m,
        (priv[name, to] - priv[name, from]) / m, (priv[name, to] - priv[name, from]) * 1000 / f,
        (ws[name, to] - ws[name, from]) / m, (ws[name, to] - ws[name, from]) * 1000 / f
    }
    {
      runtime = $1; n[$3]++; i = n[$3]
      secs[i] = $2; frames[$3, i] = $4; handles[$3, i] = $5
      priv[$3, i] = $8; ws[$3, i] = $9
    }
    END {
      last = n["quenzibar"] < n["floor"] ? n["quenzibar"] : n["floor"]
      mid = int((last + 1) / 2)
      printf "%s: %d samples over %.0f min\n", runtime, last, secs[last] / 60
      printf "  %-9s %-10s %10s %12s %12s %12s %12s\n", "", "", "frames", "private", "private", \
        "working set", "working set"
      printf "  %-9s %-10s %10s %12s %12s %12s %12s\n", "program", "span", "a minute", \
        "KiB/min", "KiB/1000 fr", "KiB/min", "KiB/1000 fr"
      for (p = 0; p < 2; p++) {
        name = p ? "floor" : "quenzibar"
        label = "whole"; row(name, 1, last)
        label = "1st half"; row(name, 1, mid)
        label = "2nd half"; row(name, mid, last)
        printf "  %-9s handles %d at first, %d at last; private %d KiB at first, %d KiB at last\n", \
          name, handles[name, 1], handles[name, last], priv[name, 1], priv[name, last]
        # Where the private bytes last grew: a growth that levels off stops
        # at a frame, and nothing after it.
        grown = 1
        for (i = 2; i <= last; i++)
          if (priv[name, i] > priv[name, i - 1]) grown = i
        f = frames[name, grown] - frames[name, 1]
        if (grown == last)
          printf "  %-9s private bytes still grew at the last sample\n", name
        else if (grown == 1)
          printf "  %-9s private bytes never grew after the first sample\n", name
        else
          printf "  %-9s private bytes last grew %.0f s in, at frame %d: %+d KiB, %.1f KiB per 1000 frames till then; none over the %d frames since\n", \
            name, secs[grown], f, priv[name, grown] - priv[name, 1], \
            (priv[name, grown] - priv[name, 1]) * 1000 / f, frames[name, last] - frames[name, grown]
      }
    }' "$1"
}

for runtime in "${soaked[@]}"; do
  soak "$runtime"
done
echo
{
  echo "Quenzibar soak: $minutes min a runtime, sampled every $sample_seconds s after the case's warm-up"
  echo "Machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), $(wine --version)," \
    "$(. /etc/os-release && echo "$PRETTY_NAME"), commit $(git -C "$(dirname "$0")" rev-parse --short HEAD)"
  echo
  for runtime in "${soaked[@]}"; do
    figures "$out/$runtime.csv"
    echo
  done
} | tee "$out/summary.txt"

if command -v gnuplot >/dev/null; then
  plots=()
  for runtime in "${soaked[@]}"; do
    for name in quenzibar floor; do
      awk -F, -v n="$name" '$3 == n { if (!seen++) first = $8; print $2 / 60, ($8 - first) / 1024 }' \
        "$out/$runtime.csv" >"$out/$runtime-$name.dat"
      plots+=("\"$out/$runtime-$name.dat\" using 1:2 with lines title \"$runtime $name\"")
    done
  done
  gnuplot <<GNUPLOT
set terminal pngcairo noenhanced size 900,480 font "sans,10"
set output "$out/soak.png"
set title "Growth of private bytes, program and floor side by side ($(wine --version) on Xvfb, software rendering)"
set xlabel "minutes after the warm-up"; set ylabel "private MiB above the first sample"
set key top left; set grid
plot $(IFS=,; echo "${plots[*]}")
GNUPLOT
  rm -f "$out"/*.dat
fi
echo "Samples: $out/RUNTIME.csv; summary: $out/summary.txt; chart: $out/soak.png"
