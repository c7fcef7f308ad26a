# Read by CPack before it makes the release zip (CPACK_PROJECT_CONFIG_FILE).
# CPack strips the program, and GNU strip writes the PE header anew, with the
# time of the moment unless SOURCE_DATE_EPOCH gives another: give it the
# build's.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_QUENZIBAR_SOURCE_DATE_EPOCH})
