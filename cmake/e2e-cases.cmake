# CTest's end-to-end tests, made from the judge's own list of its cases
# (quenzibar-tests --list), as gtest_discover_tests makes a GoogleTest
# program's: when CTest reads the tests, from a list taken again whenever
# the judge is newer than it. A case is then written once, in the judge's
# table, and shows up on every runtime its row names.
#
#   quenzibar_e2e_cases(JUDGE_TARGET RUNTIME NAME TAKES ROW_RUNTIME
#                       SETUPS SETUP... COMMAND WORD... [ENVIRONMENT VAR=VALUE...]
#                       [PROPERTIES NAME VALUE...])
#
# makes a test e2e.NAME.CASE of each case whose row names ROW_RUNTIME (gl,
# vulkan or dxvk) and one of the SETUPS ("-" for none, wine, release),
# labelled e2e and NAME. In COMMAND and ENVIRONMENT, @CASE@ stands for the
# case's name, @MODE@ for the replacement d3d9.dll's mode it needs (empty
# for none) and @SECONDS@ for its time limit. COMMAND and ENVIRONMENT may
# hold generator expressions. The list is run through the build's
# emulator, if it has one, and kept beside the include file; should the
# judge not list its cases, one test, e2e.NAME.list, fails and says why.

# CTest reads this file too, as the tests are read, with no policy set.
cmake_policy(VERSION 3.25)
set(QUENZIBAR_E2E_CASES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quenzibar_e2e_cases judge)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "RUNTIME;TAKES" "SETUPS;COMMAND;ENVIRONMENT;PROPERTIES")
  set(base ${CMAKE_CURRENT_BINARY_DIR}/e2e-cases-${arg_RUNTIME})
  string(CONCAT content
    "include([==[${QUENZIBAR_E2E_CASES_SCRIPT}]==])\n"
    "quenzibar_e2e_cases_impl(\n"
    "  CMAKE [==[${CMAKE_COMMAND}]==]\n"
    "  JUDGE [==[$<TARGET_FILE:${judge}>]==]\n"
    "  EMULATOR [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==]\n"
    "  LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/e2e-cases-$<CONFIG>.txt]==]\n"
    "  RUNTIME [==[${arg_RUNTIME}]==]\n"
    "  TAKES [==[${arg_TAKES}]==]\n"
    "  SETUPS [==[${arg_SETUPS}]==]\n"
    "  COMMAND [==[${arg_COMMAND}]==]\n"
    "  ENVIRONMENT [==[${arg_ENVIRONMENT}]==]\n"
    "  PROPERTIES [==[${arg_PROPERTIES}]==])\n")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
      file(GENERATE OUTPUT ${base}-${config}.cmake CONTENT "${content}"
        CONDITION $<CONFIG:${config}>)
    endforeach()
    file(WRITE ${base}.cmake "include([==[${base}-\${CTEST_CONFIGURATION_TYPE}.cmake]==])\n")
  else()
    file(GENERATE OUTPUT ${base}-all.cmake CONTENT "${content}")
    file(WRITE ${base}.cmake "include([==[${base}-all.cmake]==])\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}.cmake)
endfunction()

# When CTest reads the tests: the list, taken if need be, and a test of
# each case that this runtime takes.
function(quenzibar_e2e_cases_impl)
  cmake_parse_arguments(arg "" "CMAKE;JUDGE;LIST_FILE;RUNTIME;TAKES"
    "EMULATOR;SETUPS;COMMAND;ENVIRONMENT;PROPERTIES" ${ARGN})
  if(NOT EXISTS "${arg_JUDGE}")
    set(why "the judge ${arg_JUDGE} is not built (cmake --build builds it)")
  elseif(NOT EXISTS "${arg_LIST_FILE}" OR "${arg_JUDGE}" IS_NEWER_THAN "${arg_LIST_FILE}")
    execute_process(COMMAND ${arg_EMULATOR} "${arg_JUDGE}" --list
      OUTPUT_VARIABLE listed ERROR_VARIABLE said RESULT_VARIABLE status TIMEOUT 120)
    if(status EQUAL 0 AND listed MATCHES "\n[a-z]")
      file(WRITE "${arg_LIST_FILE}" "${listed}")
    else()
      string(STRIP "${said}" said)
      set(why "${arg_JUDGE} --list ended with ${status} and listed no case: ${said}")
    endif()
  endif()
  if(why)
    quenzibar_e2e_cases_failed("${arg_CMAKE}" ${arg_RUNTIME} "expected the cases; ${why}")
    return()
  endif()
  # Every line but the heading is a case; one that does not read as one
  # fails, rather than drop its case unseen.
  file(STRINGS "${arg_LIST_FILE}" rows REGEX "^[^#]")
  set(unread)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([a-z0-9-]+) +([a-z,-]+) +(yes|no) +([^ ]+) +(-|wine|release) +([0-9]+) ")
      list(APPEND unread "${row}")
      continue()
    endif()
    set(case ${CMAKE_MATCH_1})
    string(REPLACE "," ";" runtimes "${CMAKE_MATCH_2}")
    set(mode ${CMAKE_MATCH_4})
    set(setup ${CMAKE_MATCH_5})
    set(seconds ${CMAKE_MATCH_6})
    if(mode STREQUAL "-")
      set(mode "")
    endif()
    if(NOT arg_TAKES IN_LIST runtimes OR NOT setup IN_LIST arg_SETUPS)
      continue()
    endif()
    set(name e2e.${arg_RUNTIME}.${case})
    set(command ${arg_COMMAND})
    set(environment ${arg_ENVIRONMENT})
    foreach(part IN ITEMS command environment)
      string(REPLACE "@CASE@" "${case}" ${part} "${${part}}")
      string(REPLACE "@MODE@" "${mode}" ${part} "${${part}}")
      string(REPLACE "@SECONDS@" "${seconds}" ${part} "${${part}}")
    endforeach()
    add_test(${name} ${command})
    set_tests_properties(${name} PROPERTIES LABELS "e2e;${arg_RUNTIME}" ${arg_PROPERTIES})
    if(environment)
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
  endforeach()
  if(unread)
    list(JOIN unread "' and '" unread)
    quenzibar_e2e_cases_failed("${arg_CMAKE}" ${arg_RUNTIME}
      "expected each line of ${arg_LIST_FILE} to read as a case (a name of lower-case letters, \
digits and dashes, its runtimes, yes or no, its mode, its set-up, its seconds); found '${unread}'")
  endif()
endfunction()

# The one test, e2e.RUNTIME.list, that fails and says WHY where the cases
# could not be read.
function(quenzibar_e2e_cases_failed cmake runtime why)
  add_test(e2e.${runtime}.list "${cmake}" -E echo "FAIL: ${why}")
  set_tests_properties(e2e.${runtime}.list PROPERTIES LABELS "e2e;${runtime}" WILL_FAIL TRUE)
endfunction()
