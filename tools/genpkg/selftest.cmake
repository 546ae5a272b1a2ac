# The generator's self-check: the same seed gives the same bytes, another
# seed other bytes, the loader accepts the package (qobdump --check), the
# counts genpkg prints are the ones qobdump --stats reads back, and bad
# arguments are refused.
file(MAKE_DIRECTORY ${WORK})

function(run_ok out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${stdout}${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

run_ok(stats_a ${GENPKG} --seed 7 --stats --text ${WORK}/a.txt -o ${WORK}/a.qob)
run_ok(stats_b ${GENPKG} --seed 7 --stats -o ${WORK}/b.qob)
run_ok(unused ${GENPKG} --seed 8 -o ${WORK}/c.qob)

file(SHA256 ${WORK}/a.qob hash_a)
file(SHA256 ${WORK}/b.qob hash_b)
file(SHA256 ${WORK}/c.qob hash_c)
if(NOT hash_a STREQUAL hash_b OR NOT stats_a STREQUAL stats_b)
  message(FATAL_ERROR "the same seed gave different packages")
endif()
if(hash_a STREQUAL hash_c)
  message(FATAL_ERROR "seeds 7 and 8 gave the same package")
endif()

# The package read back by the loader, and the text written beside it.
string(REGEX REPLACE "compressed: [0-9]+\n" "" stats_a_text "${stats_a}")
run_ok(checked ${QOBDUMP} --stats ${WORK}/a.qob)
if(NOT checked STREQUAL stats_a_text)
  message(FATAL_ERROR "genpkg --stats:\n${stats_a}\ndiffers from what qobdump --stats reads back:\n${checked}")
endif()
execute_process(COMMAND ${QOBDUMP} ${WORK}/a.qob OUTPUT_FILE ${WORK}/a.dump RESULT_VARIABLE rc)
file(SIZE ${WORK}/a.txt n_written)
file(SIZE ${WORK}/a.dump n_dumped)
math(EXPR n_dumped "${n_dumped} + 1")   # qobdump leaves out the closing NUL
if(NOT rc EQUAL 0 OR NOT n_written EQUAL n_dumped)
  message(FATAL_ERROR "--text wrote another text than the package holds (${n_written} and ${n_dumped} bytes)")
endif()
foreach(f a.qob c.qob)
  run_ok(findings ${QOBDUMP} --check ${WORK}/${f})
  if(findings MATCHES "error:")
    message(FATAL_ERROR "qobdump --check ${f}:\n${findings}")
  endif()
endforeach()

foreach(args "--seed;x;-o;${WORK}/d.qob" "--seed" "--bogus;-o;${WORK}/d.qob" "--seed;1")
  execute_process(COMMAND ${GENPKG} ${args} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR err STREQUAL "")
    message(FATAL_ERROR "genpkg ${args} was not refused with a message (${rc})")
  endif()
endforeach()
execute_process(COMMAND ${GENPKG} -o ${WORK}/no/such/dir/x.qob RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "cannot create")
  message(FATAL_ERROR "an unwritable output path was not reported (${rc}): ${err}")
endif()
