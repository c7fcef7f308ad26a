# A stand-in for Visual C++ and the Windows SDK, which cannot run here:
# Clang's Visual C++ driver (clang-cl) and linker (lld-link), llvm-rc and
# llvm-mt in the places of rc.exe and mt.exe, and Wine's own Windows SDK
# from Debian's libwine-dev: its headers and its PE import libraries, with
# msvcrt.dll's program start-up. CMake takes clang-cl for Visual C++ (MSVC is
# set), so the project's Visual C++ code paths are the ones built. What only
# this stand-in needs is here, each part named for what it works around.
# Included by the toolchain file of each target, which sets
# CMAKE_SYSTEM_PROCESSOR, WINE_SDK_ARCH (Wine's name for the target) and
# WINE_SDK_MULTIARCH (Debian's).
set(CMAKE_SYSTEM_NAME Windows)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  set(msvc_target i686-pc-windows-msvc)
else()
  set(msvc_target x86_64-pc-windows-msvc)
endif()

# Debian's default Clang names clang-cl and the LLVM tools only in its own
# folder (/usr/lib/llvm-N/bin): take them from there, all of one version.
find_program(WINE_SDK_CLANG clang)
if(NOT WINE_SDK_CLANG)
  message(FATAL_ERROR "clang was not found (scripts/install-deps.sh installs it).")
endif()
file(REAL_PATH "${WINE_SDK_CLANG}" clang_path)
get_filename_component(llvm_bin "${clang_path}" DIRECTORY)
foreach(tool IN ITEMS clang-cl lld-link llvm-lib llvm-rc llvm-mt llvm-objdump llvm-strip)
  string(MAKE_C_IDENTIFIER "WINE_SDK_${tool}" var)
  find_program(${var} ${tool} HINTS ${llvm_bin} NO_DEFAULT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "${tool} was not found in ${llvm_bin} (scripts/install-deps.sh installs "
                        "clang-tools, lld and llvm).")
  endif()
endforeach()
set(CMAKE_C_COMPILER ${WINE_SDK_clang_cl})
set(CMAKE_CXX_COMPILER ${WINE_SDK_clang_cl})
set(CMAKE_C_COMPILER_TARGET ${msvc_target})
set(CMAKE_CXX_COMPILER_TARGET ${msvc_target})
set(CMAKE_LINKER ${WINE_SDK_lld_link})
set(CMAKE_AR ${WINE_SDK_llvm_lib})
set(CMAKE_RC_COMPILER ${WINE_SDK_llvm_rc})
set(CMAKE_MT ${WINE_SDK_llvm_mt})
# The harness reads the executables' headers, and the benchmark strips them.
set(CMAKE_OBJDUMP ${WINE_SDK_llvm_objdump} CACHE FILEPATH "")
set(CMAKE_STRIP ${WINE_SDK_llvm_strip} CACHE FILEPATH "")

# Wine's SDK.
set(wine_include /usr/include/wine/wine)
set(wine_lib /usr/lib/${WINE_SDK_MULTIARCH}/wine/${WINE_SDK_ARCH}-windows)
if(NOT EXISTS ${wine_include}/windows/windows.h OR NOT EXISTS ${wine_lib}/libmsvcrt.a)
  message(FATAL_ERROR "Wine's Windows SDK for ${WINE_SDK_ARCH} was not found in ${wine_include} and "
                      "${wine_lib} (scripts/install-deps.sh installs libwine-dev for both "
                      "architectures).")
endif()
# Every path on a command line stands in quotes: a build folder, or any
# other, may hold spaces.
set(sdk_flags "-imsvc \"${wine_include}/msvcrt\" -imsvc \"${wine_include}/windows\"")

# Wine 8's winnt.h defines, as inline functions, interlocked helpers that
# Clang already has as builtins ("definition of builtin function"): give
# Wine's their own names. Wine 10's asks __has_builtin first.
file(STRINGS ${wine_include}/windows/winnt.h wine_checks_builtins REGEX "__has_builtin\\(_Interlocked")
if(wine_checks_builtins)
  set(wine_interlocked)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  set(wine_interlocked And64 CompareExchangePointer ExchangeAdd64 ExchangePointer Increment64
                       Decrement64 Or64 Xor64)
else()
  set(wine_interlocked CompareExchange128)
endif()
foreach(name IN LISTS wine_interlocked)
  string(APPEND sdk_flags " -D_Interlocked${name}=wine_Interlocked${name}")
endforeach()

# Wine's C headers take the Universal CRT (ucrtbase.dll) unless told which
# msvcrt they serve; the import library linked here is msvcrt.dll's own.
string(APPEND sdk_flags " -D_MSVCR_VER=0")
# Wine's msvcrt has no __security_cookie: no stack protector.
string(APPEND sdk_flags " /GS-")
set(CMAKE_C_FLAGS_INIT "${sdk_flags}")
set(CMAKE_CXX_FLAGS_INIT "${sdk_flags}")
set(CMAKE_RC_FLAGS_INIT "/I \"${wine_include}/windows\"")

# Wine's SDK has msvcrt.dll's import library, and no static C runtime.
set(CMAKE_MSVC_RUNTIME_LIBRARY MultiThreadedDLL)

# Wine names its import libraries libNAME.a, the Visual C++ linker looks for
# NAME.lib: a folder of links under the second names.
set(wine_lib_links ${CMAKE_BINARY_DIR}/wine-sdk-lib)
if(NOT EXISTS ${wine_lib_links}/msvcrt.lib)
  file(MAKE_DIRECTORY ${wine_lib_links})
  file(GLOB wine_import_libs ${wine_lib}/lib*.a)
  foreach(lib IN LISTS wine_import_libs)
    get_filename_component(name ${lib} NAME_WE)
    string(REGEX REPLACE "^lib" "" name ${name})
    file(CREATE_LINK ${lib} ${wine_lib_links}/${name}.lib SYMBOLIC)
  endforeach()
endif()
# - __fltused, which the compiler asks for wherever floating point is used,
#   is in Wine's winecrt0 (with the DLL start-up), not in its msvcrt;
# - there is no oldnames.lib, which clang-cl names in every object (the
#   program uses none of the old POSIX names);
# - Wine's 32-bit import libraries carry no safe exception handler tables,
#   and the 64-bit arithmetic helpers (_alldiv, ...), which Visual C++'s
#   static CRT carries, are ntdll's exports;
# - msvcrt's program start-up is mainCRTStartup, whose main calls WinMain:
#   there is no WinMainCRTStartup; a DLL's is winecrt0's DllMainCRTStartup,
#   without Visual C++'s leading underscore.
set(sdk_link "\"/libpath:${wine_lib_links}\" /defaultlib:winecrt0.lib /nodefaultlib:oldnames.lib")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  string(APPEND sdk_link " /safeseh:no /defaultlib:ntdll.lib")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${sdk_link} /entry:mainCRTStartup")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${sdk_link} /entry:DllMainCRTStartup")

set(CMAKE_FIND_ROOT_PATH ${wine_lib})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
