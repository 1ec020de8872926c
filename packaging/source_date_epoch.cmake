# Writes the build's SOURCE_DATE_EPOCH to OUTPUT, rewriting the file only when it changes (so that
# what is made from it is made again only then): the caller's SOURCE_DATE_EPOCH when it is set,
# otherwise the commit date of SOURCE_DIR's last commit, otherwise (a tree without its history)
# the modification time of SOURCE_DIR/CMakeLists.txt.
#   cmake -DSOURCE_DIR=<tree> -DOUTPUT=<file> -P source_date_epoch.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    file(TIMESTAMP ${SOURCE_DIR}/CMakeLists.txt epoch "%s" UTC)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: '${epoch}'")
endif()
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL "${epoch}\n")
  file(WRITE ${OUTPUT} "${epoch}\n")
endif()
