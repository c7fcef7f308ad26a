# Clang and LLD for a MinGW-w64 target, with the Windows headers and import
# libraries of Debian's MinGW-w64 and the C++ library of its GCC (posix
# thread model, as for the GCC builds): Debian's Clang brings no C++ library
# of its own for Windows. Included by mingw-w64.cmake.
find_program(MINGW_GXX ${MINGW_PREFIX}-g++-posix)
if(NOT MINGW_GXX)
  message(FATAL_ERROR "Clang builds for ${MINGW_PREFIX} take libstdc++ from MinGW-w64 GCC, but "
                      "${MINGW_PREFIX}-g++-posix was not found (scripts/install-deps.sh installs it).")
endif()

# Where that GCC keeps libstdc++, libgcc and libgcc_eh, and its C++ headers.
execute_process(COMMAND ${MINGW_GXX} -print-libgcc-file-name
                OUTPUT_VARIABLE mingw_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(mingw_gcc_lib_dir "${mingw_libgcc}" DIRECTORY)
execute_process(COMMAND ${MINGW_GXX} -x c++ -E -v -
                INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE mingw_gxx_search)
string(REGEX MATCH "#include <...> search starts here:\n(.*)End of search list"
       mingw_gxx_search "${mingw_gxx_search}")
string(REGEX MATCHALL "[^ \n]+/include/c\\+\\+[^ \n]*" mingw_cxx_includes "${CMAKE_MATCH_1}")
if(NOT EXISTS "${mingw_gcc_lib_dir}/libstdc++.a" OR NOT mingw_cxx_includes)
  message(FATAL_ERROR "Could not find the C++ library of ${MINGW_GXX}: libstdc++.a in "
                      "'${mingw_gcc_lib_dir}', headers in '${mingw_cxx_includes}'.")
endif()

# MinGW-w64's binutils, as for GCC: the same archiver, and the same strip
# and objdump, so sizes and dumps compare across compilers.
foreach(tool IN ITEMS ar ranlib strip objdump)
  string(TOUPPER ${tool} var)
  find_program(CMAKE_${var} ${MINGW_PREFIX}-${tool})
endforeach()

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${MINGW_PREFIX})
# Without it, Clang would also search the build machine's own /usr/include.
set(CMAKE_SYSROOT /usr/${MINGW_PREFIX})

list(TRANSFORM mingw_cxx_includes PREPEND "-isystem \"")
list(TRANSFORM mingw_cxx_includes APPEND "\"")
string(JOIN " " CMAKE_CXX_FLAGS_INIT ${mingw_cxx_includes})
# Paths on a command line stand in quotes: any folder may hold spaces.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld \"-L${mingw_gcc_lib_dir}\"")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld \"-L${mingw_gcc_lib_dir}\"")
# The posix libstdc++ and libgcc_eh call winpthreads, which GCC's driver
# adds by itself and Clang's does not.
set(CMAKE_C_STANDARD_LIBRARIES "-lpthread" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lpthread" CACHE STRING "")
