# CMake side of the Wine harness (qobwine.py). Included once from
# tests/harness; the functions are then visible everywhere after it.
#
# qob_wine_test(NAME <name> COMMAND <exe> [args...]
#               [EXPECT_EXIT <code>] [EXPECT_STDOUT <file>]
#               [EXPECT_BOXES <file> | ANY_BOXES] [TIMEOUT <seconds>]
#               [LABELS <label>...])
#   Runs a Windows program of this build under Wine and the message-box
#   watcher. The test passes when the exit code is EXPECT_EXIT (default 0;
#   full 32 bits, -1 and 0xC0000005 are fine), the standard output equals
#   EXPECT_STDOUT when given (line ends normalised), and the message boxes
#   shown are exactly those of EXPECT_BOXES (lines "caption<TAB>text", \r \n
#   \t \\ escaped) -- no box at all without EXPECT_BOXES, unless ANY_BOXES.
#   Arguments that are absolute paths of existing files become Windows paths.
#   The run leaves stdout.txt, boxes.txt and status.txt in
#   <current binary dir>/<name>.wine/.
#
# qob_package_tests(<dir> [QOB <exe>] [QOBASM <qobasm>] [INCLUDE <dir>...]
#                   [PREFIX <name>] [TIMEOUT <seconds>] [OUT_TESTS <var>])
#   One test "<PREFIX>/<path below dir, without .qas>" (PREFIX default "pkg")
#   per <dir>/**/*.qas, except shared units: files named _*.qas and files in
#   a folder named lib. Each test is assembled with
#     QOBASM -I <INCLUDE>... -I <dir of the test> -o out.qob TEST.qas
#   (QOBASM defaults to ${QOBASM}, INCLUDE to the default package's folder)
#   and run as "QOB <windows path of out.qob> [args]" (QOB defaults to
#   qob.exe). Expectations are comments in the test; see parse_package_test
#   in qobwine.py.
#
# Both do nothing outside the win build.

set(QOB_WINE_DEFAULT_TIMEOUT 60 CACHE STRING "seconds a Windows test may run under Wine")

if(QOB_WIN)
  find_program(QOB_PYTHON3 python3 REQUIRED)
  find_program(QOB_WINE_PROGRAM wine)
  if(NOT QOB_WINE_PROGRAM)
    message(WARNING "wine not found: the Windows tests will fail (run scripts/setup.sh)")
  endif()
endif()

function(_qob_wine_work_dir out name)
  string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" safe "${name}")
  set(${out} "${CMAKE_CURRENT_BINARY_DIR}/${safe}.wine" PARENT_SCOPE)
endfunction()

# The fixture every Windows test requires: one Xvfb and one wineserver for
# the whole ctest run, stopped by the cleanup test even when tests fail.
function(qob_wine_fixture)
  set(py ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qobwine.py)
  add_test(NAME wine.setup COMMAND ${QOB_PYTHON3} ${py} setup --build-dir ${CMAKE_BINARY_DIR})
  # The first run creates the prefix, which takes up to a minute or two.
  set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 600 LABELS wine)
  add_test(NAME wine.cleanup COMMAND ${QOB_PYTHON3} ${py} cleanup --build-dir ${CMAKE_BINARY_DIR})
  set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120 LABELS wine)
endfunction()

function(qob_wine_test)
  if(NOT QOB_WIN)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 0 A "ANY_BOXES" "NAME;EXPECT_EXIT;EXPECT_STDOUT;EXPECT_BOXES;TIMEOUT"
                        "COMMAND;LABELS")
  if(NOT A_NAME OR NOT A_COMMAND)
    message(FATAL_ERROR "qob_wine_test needs NAME and COMMAND")
  endif()
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qob_wine_test(${A_NAME}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(A_ANY_BOXES AND A_EXPECT_BOXES)
    message(FATAL_ERROR "qob_wine_test(${A_NAME}): EXPECT_BOXES and ANY_BOXES exclude each other")
  endif()
  if(NOT DEFINED A_EXPECT_EXIT)
    set(A_EXPECT_EXIT 0)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${QOB_WINE_DEFAULT_TIMEOUT})
  endif()
  _qob_wine_work_dir(work "${A_NAME}")
  set(opts --expect-exit=${A_EXPECT_EXIT} --timeout ${A_TIMEOUT})
  foreach(f EXPECT_STDOUT EXPECT_BOXES)
    if(A_${f})
      get_filename_component(path "${A_${f}}" ABSOLUTE)
      string(TOLOWER "${f}" opt)
      string(REPLACE "_" "-" opt "${opt}")
      list(APPEND opts --${opt} ${path})
    endif()
  endforeach()
  if(A_ANY_BOXES)
    list(APPEND opts --any-boxes)
  endif()
  add_test(NAME ${A_NAME}
    COMMAND ${QOB_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qobwine.py run
            --build-dir ${CMAKE_BINARY_DIR} --watcher $<TARGET_FILE:mbwatch> --work ${work}
            ${opts} -- ${A_COMMAND})
  math(EXPR ctest_timeout "${A_TIMEOUT} + 60")
  set_tests_properties(${A_NAME} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${ctest_timeout}
                       LABELS "wine;${A_LABELS}")
endfunction()

function(qob_package_tests dir)
  if(NOT QOB_WIN)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 A "" "QOB;QOBASM;PREFIX;TIMEOUT;OUT_TESTS" "INCLUDE")
  get_filename_component(dir "${dir}" ABSOLUTE)
  if(NOT A_QOB)
    set(A_QOB $<TARGET_FILE:qob>)
  endif()
  if(NOT A_QOBASM)
    set(A_QOBASM "${QOBASM}")
  endif()
  if(NOT A_QOBASM)
    message(WARNING "qob_package_tests(${dir}): no qobasm (QOBASM is not set), no package tests")
    return()
  endif()
  if(NOT DEFINED A_INCLUDE)
    set(A_INCLUDE ${PROJECT_SOURCE_DIR}/package)
  endif()
  if(NOT A_PREFIX)
    set(A_PREFIX pkg)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT ${QOB_WINE_DEFAULT_TIMEOUT})
  endif()
  set(includes)
  foreach(inc ${A_INCLUDE})
    list(APPEND includes --include ${inc})
  endforeach()
  math(EXPR ctest_timeout "${A_TIMEOUT} + 120")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.qas")
  list(SORT sources)
  set(names)
  foreach(src ${sources})
    file(RELATIVE_PATH rel "${dir}" "${src}")
    get_filename_component(base "${rel}" NAME)
    if(base MATCHES "^_" OR "/${rel}" MATCHES "/lib/")
      continue()
    endif()
    string(REGEX REPLACE "\\.qas$" "" stem "${rel}")
    set(name "${A_PREFIX}/${stem}")
    _qob_wine_work_dir(work "${name}")
    add_test(NAME ${name}
      COMMAND ${QOB_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qobwine.py package
              --build-dir ${CMAKE_BINARY_DIR} --watcher $<TARGET_FILE:mbwatch> --work ${work}
              --qobasm ${A_QOBASM} --qob ${A_QOB} ${includes} --timeout ${A_TIMEOUT} ${src})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT ${ctest_timeout}
                         LABELS "wine;package")
    # Wine keeps the user's locale in the prefix's registry, which every
    # process of another locale rewrites when it starts: a test that sets
    # LANG runs alone, or a test running beside it would read its separators.
    file(STRINGS "${src}" sets_lang REGEX "^;[ \t]*env:[ \t]*LANG=")
    if(sets_lang)
      set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
    list(APPEND names ${name})
  endforeach()
  if(A_OUT_TESTS)
    set(${A_OUT_TESTS} ${names} PARENT_SCOPE)
  endif()
endfunction()
