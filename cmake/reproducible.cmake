# Reproducible builds: the same commit gives the same bytes, wherever and
# whenever it is built. Sets QUENZIBAR_SOURCE_DATE_EPOCH, the time that
# stands for the build (SOURCE_DATE_EPOCH when the caller sets it, else the
# last commit's time, else a fixed time), and QUENZIBAR_COMMIT, the commit
# built; and writes that time as the PE header's link time with each
# linker. Included by the top-level CMakeLists.txt, before any target.

# 1980-01-01, the earliest time a zip entry can carry.
set(fixed_epoch 315532800)
set(QUENZIBAR_COMMIT "unknown")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct%n%H
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE git_failed)
  if(NOT git_failed)
    string(REPLACE "\n" ";" git_head "${git_head}")
    list(GET git_head 0 fixed_epoch)
    list(GET git_head 1 QUENZIBAR_COMMIT)
    execute_process(COMMAND ${GIT_EXECUTABLE} diff --quiet HEAD --
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE git_dirty)
    if(git_dirty)
      string(APPEND QUENZIBAR_COMMIT " with uncommitted changes")
    endif()
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QUENZIBAR_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(QUENZIBAR_SOURCE_DATE_EPOCH ${fixed_epoch})
endif()
if(NOT QUENZIBAR_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${QUENZIBAR_SOURCE_DATE_EPOCH}', expected seconds "
                      "since 1970")
endif()

# The link time. Visual C++'s linker (and lld-link) has /Brepro, which
# writes a hash of the image instead of a time; LLD's MinGW driver passes
# /timestamp to it; GNU ld reads SOURCE_DATE_EPOCH from its environment,
# which the link command sets, so that a new time also links anew.
if(MSVC)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:/Brepro>)
  add_link_options(/Brepro)
elseif(CMAKE_EXE_LINKER_FLAGS MATCHES "-fuse-ld=lld")
  add_link_options(-Wl,-Xlink=/timestamp:${QUENZIBAR_SOURCE_DATE_EPOCH})
else()
  foreach(lang IN ITEMS C CXX)
    set(CMAKE_${lang}_LINKER_LAUNCHER
        ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUENZIBAR_SOURCE_DATE_EPOCH})
  endforeach()
endif()
