# shellcheck shell=bash
# shellcheck disable=SC2034 # runtime_exe and runtime_env are the callers'
# Sourced, after wine.sh: the Direct3D 9 runtime a program runs on, chosen
# for that one process, so that nothing is left in the prefix:
#   gl      Wine's wined3d rendering through OpenGL (the default)
#   vulkan  wined3d rendering through Vulkan
#   dxvk    DXVK, the Vulkan-based d3d9.dll, loaded native from beside a
#           copy of the program, or from beside the program itself when
#           it stands there already, as a user puts it
# On these machines both OpenGL and Vulkan are Mesa's, on the CPU.
#
#   runtime_prepare RUNTIME EXE
#                   sets runtime_exe, the program to start (EXE itself, or
#                   its copy beside DXVK's d3d9.dll), and runtime_env, the
#                   NAME=VALUE words of its environment; fails, saying why,
#                   for an unknown runtime or a missing DXVK
#   dxvk_dll EXE    prints the path of DXVK's d3d9.dll for EXE's
#                   architecture, the file a user puts beside EXE; fails,
#                   saying why, when DXVK is missing
#   runtime_fps_mark RUNTIME
#                   the Wine function whose +fps trace marks a presented frame
#   runtime_dlls RUNTIME
#                   the options that tell quenzibar-tests what RUNTIME puts
#                   in the program's process: where its d3d9.dll comes
#                   from, and which of Wine's DLLs must and must not be there

# shellcheck source=scripts/lib/debian.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian.sh"

runtimes=(gl vulkan dxvk)
runtime_exe=
runtime_env=()

# pe_machine EXE: i686 or x86_64, from the PE header's Machine field.
pe_machine() {
  local pe machine
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')
  case $machine in
    014c) echo i686 ;;
    8664) echo x86_64 ;;
    *) echo "pe_machine: $1 is not an i686 or x86_64 Windows executable" >&2; return 1 ;;
  esac
}

dxvk_dll() {
  local dxvk machine
  dxvk=$(dxvk_dir)
  [ -n "$dxvk" ] || { echo "DXVK is not installed (scripts/install-deps.sh installs it)" >&2; return 1; }
  machine=$(pe_machine "$1") || return 1
  # Debian names its DXVK DLLs .dll.so, but they are PE DLLs.
  echo "$dxvk/wine$([ "$machine" = i686 ] && echo 32 || echo 64)/d3d9.dll.so"
}

runtime_prepare() {
  local runtime=$1 exe=$2 dll copy
  runtime_exe=$exe
  runtime_env=()
  case $runtime in
    gl) ;;
    vulkan)
      # wined3d reads its settings from here before the registry.
      runtime_env=(WINE_D3D_CONFIG=renderer=vulkan)
      ;;
    dxvk)
      dll=$(dxvk_dll "$exe") || return 1
      if ! cmp -s "$dll" "$(dirname "$exe")/d3d9.dll"; then
        copy=$(dirname "$exe")/dxvk
        mkdir -p "$copy"
        cp -u "$exe" "$copy/"
        cp -u "$dll" "$copy/d3d9.dll"
        runtime_exe=$copy/$(basename "$exe")
      fi
      # Native first, or Wine keeps its own d3d9 even beside DXVK's. DXVK
      # logs only warnings, and to stderr rather than to files beside the
      # program.
      runtime_env=("WINEDLLOVERRIDES=$WINEDLLOVERRIDES;d3d9=n" DXVK_LOG_LEVEL=warn DXVK_LOG_PATH=none)
      ;;
    *)
      echo "unknown runtime '$runtime': expected one of ${runtimes[*]}" >&2
      return 1
      ;;
  esac
}

runtime_fps_mark() {
  case $1 in
    dxvk) echo X11DRV_vkQueuePresentKHR ;;
    *) echo wined3d_cs_exec_present ;;
  esac
}

runtime_dlls() {
  case $1 in
    gl) echo --d3d9 system --loaded wined3d.dll --not-loaded winevulkan.dll ;;
    vulkan) echo --d3d9 system --loaded wined3d.dll --loaded winevulkan.dll ;;
    dxvk) echo --d3d9 beside --loaded winevulkan.dll --not-loaded wined3d.dll ;;
  esac
}
