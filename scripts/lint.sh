#!/usr/bin/env bash
# make lint: clang-format (the style in .clang-format), clang-tidy (the checks
# in .clang-tidy, over the program's entries of the compile database),
# cppcheck, and shellcheck over every shell script. Exits non-zero on any
# finding.
#   lint.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: lint.sh BUILD_DIR}
cd "$(dirname "$0")/.." || exit 1
status=0

sources=$(git ls-files '*.c' '*.cpp' '*.h')
echo "clang-format: $(echo "$sources" | wc -l) files"
# shellcheck disable=SC2086 # one file name a word
clang-format --dry-run --Werror $sources || status=1

# The program, the floor and the harness's helper. The tests' C++ library
# headers are MinGW GCC's, which clang does not find for this target, so
# clang-tidy leaves them out.
echo "clang-tidy: program, benchmark floor and winprobe"
for file in $(git ls-files 'app/*.cpp' 'graphics/*.cpp' 'bench/*.cpp' 'tools/*.c'); do
  clang-tidy -p "$build" --quiet --extra-arg=--target=i686-w64-mingw32 "$file" 2>/dev/null ||
    status=1
done

echo "cppcheck: app graphics bench tests tools"
cppcheck --enable=warning,style,performance,portability --std=c++17 --platform=win32A \
  --library=windows --library=googletest --inline-suppr --error-exitcode=1 --quiet \
  -I. app graphics bench tests tools || status=1

# Every script: the commands, the sourced libraries (which name their shell),
# and the ones CTest runs.
scripts=$(git ls-files '*.sh' .ci/run)
echo "shellcheck: $(echo "$scripts" | wc -l) scripts"
# shellcheck disable=SC2086 # one file name a word
shellcheck -x $scripts || status=1

[ $status -eq 0 ] && echo "lint: clean"
exit $status
