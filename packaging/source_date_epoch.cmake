# Writes the build's SOURCE_DATE_EPOCH to OUTPUT, rewriting the file only when it changes (so that
# what is made from it is made again only then): the caller's SOURCE_DATE_EPOCH when it is set,
# otherwise the date of the latest entry of CHANGELOG (its first trailer line), as
# dpkg-buildpackage takes it.
#   cmake -DCHANGELOG=<debian changelog> -DOUTPUT=<file> -P source_date_epoch.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  file(STRINGS ${CHANGELOG} trailer REGEX "^ -- .*  [A-Z][a-z][a-z], " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*  ([A-Z][a-z][a-z], .*)$" "\\1" when "${trailer}")
  execute_process(COMMAND date -u -d "${when}" +%s
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR trailer STREQUAL "")
    message(FATAL_ERROR "${CHANGELOG}: no date in the trailer line of its latest entry")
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
