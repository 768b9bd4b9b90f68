# Run after a Qt Test binary is built: writes its test functions, one a line, to OUTPUT.
#   cmake -D TEST_BINARY=... -D OUTPUT=... -P TavrinQtTestList.cmake
# The binary runs offscreen and only lists (a test's main skips its root checks for
# -functions); leak reports of sanitizer builds do not matter here.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{QTWEBENGINE_DISABLE_SANDBOX} 1)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${TEST_BINARY} -functions
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" calls "${out}")
if(NOT rc EQUAL 0 OR NOT calls)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${TEST_BINARY} -functions listed nothing (exit ${rc}):\n${out}${err}")
endif()
list(TRANSFORM calls REPLACE "\\(\\)$" "")
list(JOIN calls "\n" text)
file(WRITE ${OUTPUT} "${text}\n")
