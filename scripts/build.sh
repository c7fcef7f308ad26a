#!/usr/bin/env bash
# Builds a preset's targets (all by default), printing what it builds and
# nothing when there is nothing to build.
#   build.sh PRESET [TARGET...]
set -euo pipefail
preset=${1:?usage: build.sh PRESET [TARGET...]}
shift
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build --preset "$preset" "${targets[@]}" | { grep -v '^ninja: no work to do\.$' || true; }
