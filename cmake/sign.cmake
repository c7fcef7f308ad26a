# CPack's step before it zips: when a key is given, every program and DLL in
# the zips' staging folder is signed with Authenticode by osslsigncode, after
# CPack has stripped it, so that the signature covers the bytes shipped.
# Without a key nothing happens, and the programs are the unsigned build's.
#
# The key, from the environment of `make package` (never from the cache,
# which would keep it in the build tree):
#   SIGN_PKCS12          a PKCS#12 file with the certificate and its key
#   SIGN_PKCS11_MODULE   or a PKCS#11 module, with SIGN_PKCS11_KEY (the
#                        key's PKCS#11 URI) and SIGN_CERT (the certificate
#                        and its chain, PEM)
#   SIGN_PASSWORD_FILE   the file that holds the PKCS#12 password or the
#                        token's PIN; osslsigncode reads it itself, so the
#                        secret is never on a command line
#   SIGN_TIMESTAMP       an RFC 3161 timestamp server's URL, if wanted
#
# The signing time is the build's (SOURCE_DATE_EPOCH): the same key and
# commit give the same signed bytes, unless a timestamp server adds its
# token, which is new each time.
# The key's options are kept apart from the rest: a PKCS#11 URI holds
# semicolons, which a CMake list would split.
if(NOT "$ENV{SIGN_PKCS12}" STREQUAL "")
  set(key_option -pkcs12)
  set(key "$ENV{SIGN_PKCS12}")
  set(cert_option)
elseif(NOT "$ENV{SIGN_PKCS11_MODULE}" STREQUAL "")
  if("$ENV{SIGN_PKCS11_KEY}" STREQUAL "" OR "$ENV{SIGN_CERT}" STREQUAL "")
    message(FATAL_ERROR "SIGN_PKCS11_MODULE needs SIGN_PKCS11_KEY (the key's PKCS#11 URI) and "
                        "SIGN_CERT (its certificate, PEM)")
  endif()
  set(key_option -key)
  set(key "$ENV{SIGN_PKCS11_KEY}")
  set(cert_option -pkcs11module "$ENV{SIGN_PKCS11_MODULE}" -certs "$ENV{SIGN_CERT}")
else()
  return()
endif()
set(options -h sha256 -n "${CPACK_PACKAGE_NAME}" -time ${CPACK_QUENZIBAR_SOURCE_DATE_EPOCH})
if(NOT "$ENV{SIGN_PASSWORD_FILE}" STREQUAL "")
  if(NOT EXISTS "$ENV{SIGN_PASSWORD_FILE}")
    message(FATAL_ERROR "SIGN_PASSWORD_FILE names $ENV{SIGN_PASSWORD_FILE}, which does not exist")
  endif()
  list(APPEND options -readpass "$ENV{SIGN_PASSWORD_FILE}")
endif()
if(NOT "$ENV{SIGN_TIMESTAMP}" STREQUAL "")
  list(APPEND options -ts "$ENV{SIGN_TIMESTAMP}")
endif()
find_program(osslsigncode osslsigncode)
if(NOT osslsigncode)
  message(FATAL_ERROR "osslsigncode was not found (scripts/install-deps.sh installs it)")
endif()

file(GLOB_RECURSE pes "${CPACK_TEMPORARY_DIRECTORY}/*.exe" "${CPACK_TEMPORARY_DIRECTORY}/*.dll")
list(SORT pes)
foreach(pe IN LISTS pes)
  execute_process(COMMAND ${osslsigncode} sign ${key_option} "${key}" ${cert_option} ${options}
                          -in ${pe} -out ${pe}.signed
                  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed)
    file(REMOVE ${pe}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${pe}:\n${said}")
  endif()
  file(RENAME ${pe}.signed ${pe})
  file(RELATIVE_PATH shown "${CPACK_TEMPORARY_DIRECTORY}" "${pe}")
  message(STATUS "Signed ${shown}")
endforeach()
