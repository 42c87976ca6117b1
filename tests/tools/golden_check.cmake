# Runs tvrun on SCRIPT in fresh config and data folders under WORK and
# compares its output with the .expected file beside the script, and its
# exit status with the .exit file (0 when there is none).
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/config ${WORK}/data)
set(ENV{TERVALON_CONFIG_DIR} ${WORK}/config)
set(ENV{TERVALON_DATA_DIR} ${WORK}/data)
execute_process(COMMAND ${TVRUN} --timeout 240 ${SCRIPT}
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
if(NOT status STREQUAL want)
  message(FATAL_ERROR "exit status ${status}, expected ${want}\n${out}\n${err}")
endif()
