# shellcheck shell=bash
# Sourced: what a link took in from outside the project, read from the
# linker maps that every MinGW-w64 program and DLL of the project gets
# (CMakeLists.txt, quenzibar_target_defaults), and the Debian packages that
# own it.
#
#   linked_inputs PE BUILD DIR...
#                             prints each archive and object file outside
#                             the project (its build folder BUILD) that the
#                             link of PE took anything from, by its full
#                             path, once; an archive that LLD's map names
#                             but neither BUILD (at any depth) nor the
#                             link's library folders DIR hold is printed as
#                             "?NAME.a"
#   packages_of FILE...       prints "PACKAGE<tab>FILE" for each FILE that a
#                             Debian package owns (by its real path)
#   linked_packages PE BUILD DIR...
#                             linked_inputs, each line as "PACKAGE<tab>FILE",
#                             PACKAGE empty where no Debian package owns FILE
#   link_dirs BUILD           prints the library folders of BUILD's C++ link
#                             (CMake's record of the compiler's own), one per
#                             line

linked_inputs() {
  local pe=$1 build name dir found
  build=$(realpath "$2")
  shift
  {
    if [ -f "$pe.lldmap" ]; then
      # LLD: each loose object by its path (the "In" column), and each
      # archive by the name in the Visual C++-style map's "Lib:Object".
      awk '$NF ~ /^\/.*\.o:\(/ { sub(/:\(.*/, "", $NF); print $NF }' "$pe.lldmap"
      awk 'NF >= 4 && $1 ~ /^[0-9a-f]+:[0-9a-f]+$/ && $NF ~ /^[^<].*:/ { sub(/:.*/, "", $NF); print $NF }' \
        "$pe.map" | sort -u | while IFS= read -r name; do
        found=
        for dir; do
          if [ -f "$dir/$name.a" ]; then
            found=$dir/$name.a
            break
          fi
        done
        # The project's own archives lie anywhere in its build folder (the
        # judge's kit, libwintest.a, in tests/e2e).
        [ -n "$found" ] || found=$(find "$build" -name "$name.a" -print -quit)
        echo "${found:-?$name.a}"
      done
    else
      # GNU ld: the archives whose members it took, and every object it
      # loaded, by path.
      awk '/^Archive member included/ { members = 1; next }
           /^(Discarded input sections|Memory Configuration|Allocating common)/ { members = 0 }
           members && /^[^ ]/ { sub(/\(.*$/, ""); print }
           /^LOAD / && $2 ~ /\.o$/ { print $2 }' "$pe.map"
    fi
  } | while IFS= read -r name; do
    case $name in
      /*) name=$(realpath -m "$name") ;;
      \?*) echo "$name" && continue ;;
      *) continue ;; # relative: the project's own, in its build folder
    esac
    [ "${name#"$build"/}" != "$name" ] || echo "$name"
  done | sort -u
}

# One dpkg -S for many files: it takes a while to start.
packages_of() {
  local file line package
  local -A given=()
  for file; do
    given[$(realpath "$file")]=$file
  done
  [ ${#given[@]} -gt 0 ] || return 0
  # dpkg -S fails when one of the files is no package's: that file then has
  # no owner, and the others theirs.
  { dpkg -S "${!given[@]}" 2>/dev/null || true; } | while IFS= read -r line; do
    package=${line%%: /*}
    package=${package%%,*}
    file=${given[${line#*: }]:-}
    [ -z "$file" ] || printf '%s\t%s\n' "${package%%:*}" "$file"
  done
}

linked_packages() {
  local file files owners
  mapfile -t files < <(linked_inputs "$@")
  owners=$(packages_of "${files[@]}")
  for file in "${files[@]}"; do
    printf '%s\t%s\n' "$(awk -F '\t' -v f="$file" '$2 == f { print $1; exit }' <<<"$owners")" "$file"
  done
}

link_dirs() {
  sed -n 's/^set(CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake |
    tr ';' '\n' | sed '/^$/d'
}
