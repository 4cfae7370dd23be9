# gzip -9n SOURCE into TARGET: no name and no time stamp in the header, as the
# Debian tools want.
get_filename_component(dir ${TARGET} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${GZIP} -9nc ${SOURCE} OUTPUT_FILE ${TARGET} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${SOURCE} failed")
endif()
