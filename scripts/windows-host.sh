#!/usr/bin/env bash
# The Windows host's list of tests, taken here on request: the default
# build, configured as on Windows (QUENZIBAR_TEST_HOST=windows) with DXVK's
# d3d9.dll named for DXVK's cases, in build/windows-host. Its tests then run
# as Windows would run them, each program directly, here under Wine
# (scripts/test.sh windows-host).
#   windows-host.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/runtime.sh
source scripts/lib/runtime.sh

dir=build/windows-host
cmake --preset default -B "$dir" -DQUENZIBAR_TEST_HOST=windows >/dev/null
# The program first: DXVK's d3d9.dll must be of its architecture.
scripts/build.sh "$dir" quenzibar
cmake -B "$dir" -DQUENZIBAR_DXVK_D3D9="$(dxvk_dll "$dir/quenzibar.exe")" >/dev/null
scripts/build.sh "$dir"
