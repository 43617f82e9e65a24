# menudump on the built game folder GAME in LANGUAGE: the load of the bundled
# menus must log no warning (nor error), and must load every menu file.
execute_process(COMMAND ${TOOL} ${GAME} --language ${LANGUAGE}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "menudump failed (${code}):\n${errors}\n${output}")
endif()
string(REGEX MATCHALL "[^\n]*([Ww]arning|[Ee]rror)[^\n]*" faults "${output}")
if(faults)
  string(REPLACE ";" "\n" faults "${faults}")
  message(FATAL_ERROR "the bundled menus log in ${LANGUAGE}:\n${faults}")
endif()
if(NOT output MATCHES "\t16 Menus loaded")
  message(FATAL_ERROR "the bundled menus did not all load:\n${output}")
endif()
