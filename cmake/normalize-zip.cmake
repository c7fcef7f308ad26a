# CPack's last step for the release zip: every entry's time becomes
# SOURCE_DATE_EPOCH's, its permissions fixed, and the fields that carry an
# owner or a second time dropped, by Debian's strip-nondeterminism, so that
# the zip's bytes depend on its files alone. Run by CPack, which names the
# zips it made in CPACK_PACKAGE_FILES.
find_program(strip_nondeterminism strip-nondeterminism)
if(NOT strip_nondeterminism)
  message(FATAL_ERROR "strip-nondeterminism was not found (scripts/install-deps.sh installs it)")
endif()
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${strip_nondeterminism} --type zip
                          --timestamp ${CPACK_QUENZIBAR_SOURCE_DATE_EPOCH} ${zip}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip-nondeterminism failed on ${zip}")
  endif()
endforeach()
