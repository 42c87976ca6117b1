# Runs tvrun on SCRIPT in fresh config and data folders under WORK and
# compares its output with the .expected file beside the script, and its
# exit status with the .exit file (0 when there is none). A .args file
# holds further options of tvrun; the contents of a .data folder beside the
# script are copied into the data folder first (registered databases, an
# options file). A .stderr file holds the expected standard error.
# tvrun runs in WORK, so relative paths of a script name files there: the
# contents of a .work folder beside the script are copied into WORK, and
# each line of a .fifos file names a FIFO made in WORK.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/config ${WORK}/data)
if(IS_DIRECTORY ${dir}/${name}.data)
  file(COPY ${dir}/${name}.data/ DESTINATION ${WORK}/data)
endif()
if(IS_DIRECTORY ${dir}/${name}.work)
  file(COPY ${dir}/${name}.work/ DESTINATION ${WORK})
endif()
if(EXISTS ${dir}/${name}.fifos)
  file(STRINGS ${dir}/${name}.fifos fifos)
  foreach(fifo IN LISTS fifos)
    execute_process(COMMAND mkfifo ${WORK}/${fifo} RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "cannot make the FIFO ${WORK}/${fifo}")
    endif()
  endforeach()
endif()
set(ENV{TERVALON_CONFIG_DIR} ${WORK}/config)
set(ENV{TERVALON_DATA_DIR} ${WORK}/data)
set(args)
if(EXISTS ${dir}/${name}.args)
  file(READ ${dir}/${name}.args args)
  string(STRIP "${args}" args)
  separate_arguments(args UNIX_COMMAND "${args}")
endif()
execute_process(COMMAND ${TVRUN} --timeout 240 ${args} ${SCRIPT}
  WORKING_DIRECTORY ${WORK}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
file(READ ${dir}/${name}.expected expected)
set(want 0)
if(EXISTS ${dir}/${name}.exit)
  file(READ ${dir}/${name}.exit want)
  string(STRIP "${want}" want)
endif()
file(WRITE ${WORK}/actual.txt "${out}")
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs from ${name}.expected (actual output in ${WORK}/actual.txt):\n${out}\nstderr:\n${err}")
endif()
# NAME.stderr, when present, is the expected standard error, with DATA in
# place of the run's data folder.
if(EXISTS ${dir}/${name}.stderr)
  file(READ ${dir}/${name}.stderr expectedErr)
  string(REPLACE "${WORK}/data" "DATA" shownErr "${err}")
  if(NOT shownErr STREQUAL expectedErr)
    message(FATAL_ERROR "standard error differs from ${name}.stderr:\n${shownErr}")
  endif()
endif()
if(NOT status STREQUAL want)
  message(FATAL_ERROR "exit status ${status}, expected ${want}\n${out}\n${err}")
endif()
