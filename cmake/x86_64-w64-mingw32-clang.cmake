# 64-bit Windows (x86_64), built with Clang and LLD.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_PREFIX x86_64-w64-mingw32)
set(MINGW_CLANG ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
