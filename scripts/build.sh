#!/usr/bin/env bash
# Builds a preset's targets (all by default), or a build folder's, printing
# what it builds and nothing when there is nothing to build.
#   build.sh PRESET|DIR [TARGET...]   DIR: a path with a slash
set -euo pipefail
build=${1:?usage: build.sh PRESET|DIR [TARGET...]}
shift
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
case $build in
  */*) where=("$build") ;;
  *) where=(--preset "$build") ;;
esac
cmake --build "${where[@]}" "${targets[@]}" | { grep -v '^ninja: no work to do\.$' || true; }
