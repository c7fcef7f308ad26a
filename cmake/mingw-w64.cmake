# Cross-compiling for Windows with Debian's MinGW-w64; included by the
# toolchain file of each target, which sets MINGW_PREFIX, the processor and,
# for Clang, MINGW_CLANG.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(MINGW_CLANG)
  include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-clang.cmake)
else()
  # The posix thread model: GoogleTest needs std::mutex, which the win32 model lacks.
  set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
endif()
