# Test registration: every CTest entry is named <folder>.<suite>.<case>, where <folder> is the
# directory under tests/ (the source folder it tests).
#
#   tavrin_gtest(TARGET [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...] [SKIP_RETURN_CODE n])
#     one entry per GoogleTest case: <folder>.<Suite>.<Case>
#   tavrin_qt_test(TARGET SUITE [COMMAND wrapper...] [LABELS ...] [TIMEOUT s]
#                  [ENVIRONMENT ...] [SKIP_RETURN_CODE n] [SLOW function...])
#     one entry per Qt Test function: <folder>.<SUITE>.<function>, run as
#     "[wrapper...] <binary> <function>". The functions are listed after each build by running
#     the binary with -functions (offscreen), like gtest_discover_tests does for GoogleTest.
#     SLOW functions (those that wait out time-outs for long) get the label slow as well:
#     scripts/test --quick leaves them to the full run.
#   tavrin_test(NAME SUITE.CASE COMMAND ... [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...]
#               [SKIP_RETURN_CODE n])
#     one entry for a script or a whole program: <folder>.SUITE.CASE
#   tavrin_fuzzer(SUBJECT [LIBRARIES ...] [ARGS ...] [NAME case] [ENVIRONMENT ...])
#     the libFuzzer target <folder>_SUBJECT_fuzz from SUBJECT_fuzz.cpp of the calling folder,
#     linked with the libraries the programs link, run briefly as <folder>.fuzz.SUBJECT (or
#     .fuzz.NAME: a second run of the same fuzzer, e.g. in another locale). TAVRIN_FUZZ builds
#     only.
include(GoogleTest)

set(_tavrin_qt_list_script ${CMAKE_CURRENT_LIST_DIR}/TavrinQtTestList.cmake)

function(_tavrin_test_folder out)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${rel}")
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

set(_tavrin_one TIMEOUT SKIP_RETURN_CODE)
set(_tavrin_many LABELS ENVIRONMENT)

# The LABELS, TIMEOUT, ENVIRONMENT and SKIP_RETURN_CODE arguments of the calling function as the
# text of a set_tests_properties call in a generated CTest file, list values bracket-quoted.
macro(_tavrin_property_text out)
  set(${out} "")
  if(arg_LABELS)
    list(JOIN arg_LABELS ";" _tavrin_labels)
    string(APPEND ${out} " LABELS [==[${_tavrin_labels}]==]")
  endif()
  if(arg_TIMEOUT)
    string(APPEND ${out} " TIMEOUT ${arg_TIMEOUT}")
  endif()
  if(arg_ENVIRONMENT)
    list(JOIN arg_ENVIRONMENT ";" _tavrin_env)
    string(APPEND ${out} " ENVIRONMENT [==[${_tavrin_env}]==]")
  endif()
  if(DEFINED arg_SKIP_RETURN_CODE)
    string(APPEND ${out} " SKIP_RETURN_CODE ${arg_SKIP_RETURN_CODE}")
  endif()
endmacro()

function(tavrin_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${_tavrin_one}" "${_tavrin_many}")
  _tavrin_test_folder(folder)
  gtest_discover_tests(${target}
    TEST_PREFIX "${folder}."
    NO_PRETTY_VALUES
    TEST_LIST ${target}_TESTS
    DISCOVERY_TIMEOUT 60)
  # The properties are set by a CTest file of its own, read after the discovered list:
  # gtest_discover_tests (CMake 3.25) loses the ';' of list values such as two labels.
  _tavrin_property_text(props)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${include_file} "foreach(t IN LISTS ${target}_TESTS)
  set_tests_properties(\"\${t}\" PROPERTIES${props})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(tavrin_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;${_tavrin_one}" "COMMAND;${_tavrin_many}")
  _tavrin_test_folder(folder)
  set(name ${folder}.${arg_NAME})
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}")
  foreach(p TIMEOUT SKIP_RETURN_CODE)
    if(DEFINED arg_${p})
      set_tests_properties(${name} PROPERTIES ${p} ${arg_${p}})
    endif()
  endforeach()
  if(arg_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
  endif()
endfunction()

# Bracket-quotes each element of a list for a generated CMake file.
function(_tavrin_quote out)
  set(text "")
  foreach(item IN LISTS ARGN)
    string(APPEND text " [==[${item}]==]")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(tavrin_qt_test target suite)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "${_tavrin_one}" "COMMAND;SLOW;${_tavrin_many}")
  _tavrin_test_folder(folder)
  set(prefix "${folder}.${suite}.")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_functions.txt)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_tests.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_BINARY=$<TARGET_FILE:${target}> -D OUTPUT=${list_file}
            -P ${_tavrin_qt_list_script}
    BYPRODUCTS ${list_file}
    VERBATIM)

  _tavrin_quote(command ${arg_COMMAND} $<TARGET_FILE:${target}>)
  _tavrin_property_text(props)
  set(content "if(EXISTS [==[${list_file}]==])
  file(STRINGS [==[${list_file}]==] functions)
  foreach(fn IN LISTS functions)
    add_test(\"${prefix}\${fn}\"${command} \${fn})
")
  if(props)
    string(APPEND content "    set_tests_properties(\"${prefix}\${fn}\" PROPERTIES${props})\n")
  endif()
  if(arg_SLOW)
    list(JOIN arg_SLOW ";" slow)
    list(APPEND arg_LABELS slow)
    list(JOIN arg_LABELS ";" slow_labels)
    string(APPEND content "    set(${target}_slow [==[${slow}]==])
    list(FIND ${target}_slow \"\${fn}\" slow_at)
    if(NOT slow_at EQUAL -1)
      set_tests_properties(\"${prefix}\${fn}\" PROPERTIES LABELS [==[${slow_labels}]==])
    endif()
")
  endif()
  string(APPEND content "  endforeach()
else()
  add_test([==[${prefix}NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
  file(GENERATE OUTPUT ${include_file} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

function(tavrin_fuzzer subject)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME" "LIBRARIES;ARGS;ENVIRONMENT")
  _tavrin_test_folder(folder)
  set(target ${folder}_${subject}_fuzz)
  if(NOT TARGET ${target})
    add_executable(${target} ${subject}_fuzz.cpp)
    # The coverage instrumentation comes from the build's flags (the top CMakeLists).
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES})
  endif()
  if(NOT arg_NAME)
    set(arg_NAME ${subject})
  endif()
  tavrin_test(NAME fuzz.${arg_NAME}
    COMMAND ${target} -max_total_time=15 -runs=2000000 -rss_limit_mb=1024 ${arg_ARGS}
    LABELS fuzz TIMEOUT 120 ENVIRONMENT ${arg_ENVIRONMENT})
endfunction()
