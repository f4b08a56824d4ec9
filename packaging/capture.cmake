# Runs PROGRAM with ARGS ("|"-separated) and writes its standard output to OUTPUT. Fails the
# build when the program fails, so a broken generator never installs a truncated file.
#
#   cmake -DPROGRAM=<exe> [-DARGS=a|b] -DOUTPUT=<file> -P capture.cmake
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${args}
  OUTPUT_FILE "${OUTPUT}.tmp"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "${PROGRAM} ${args} failed: ${rc}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
