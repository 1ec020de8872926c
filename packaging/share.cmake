# Makes the manual pages, dated by the build's SOURCE_DATE_EPOCH (read from EPOCH_FILE), and the
# completion scripts, in SHARE_DIR:
#   cmake -DCLIENT=<REDIDORE> [-DEMULATOR=<program>] -DVERSION=<version> -DEPOCH_FILE=<file>
#         -DPACKAGING_DIR=<dir> -DSHARE_DIR=<dir> -P share.cmake
# EMULATOR (a cross build's): what runs the client on the build machine.
file(READ ${EPOCH_FILE} epoch)
string(STRIP "${epoch}" epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})  # for the client's page and string(TIMESTAMP) alike
file(MAKE_DIRECTORY ${SHARE_DIR})
set(CLIENT ${EMULATOR} ${CLIENT})

function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT_FILE;INPUT_FILE" "COMMAND")
  set(input "")
  if(arg_INPUT_FILE)
    set(input INPUT_FILE ${arg_INPUT_FILE})
  endif()
  execute_process(COMMAND ${arg_COMMAND} ${input} OUTPUT_FILE ${arg_OUTPUT_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${arg_COMMAND} failed: ${error}")
  endif()
endfunction()

run(COMMAND ${CLIENT} __man OUTPUT_FILE ${SHARE_DIR}/REDIDORE.1)
string(TIMESTAMP PAGE_DATE "%Y-%m-%d" UTC)
set(PAGE_VERSION ${VERSION})
configure_file(${PACKAGING_DIR}/REDIDORE-sandbox.1.in ${SHARE_DIR}/REDIDORE-sandbox.1 @ONLY)
foreach(page REDIDORE.1 REDIDORE-sandbox.1)
  run(COMMAND gzip -9nc INPUT_FILE ${SHARE_DIR}/${page} OUTPUT_FILE ${SHARE_DIR}/${page}.gz)
endforeach()
run(COMMAND ${CLIENT} completion bash OUTPUT_FILE ${SHARE_DIR}/REDIDORE.bash)
run(COMMAND ${CLIENT} completion zsh OUTPUT_FILE ${SHARE_DIR}/_REDIDORE)
run(COMMAND ${CLIENT} completion fish OUTPUT_FILE ${SHARE_DIR}/REDIDORE.fish)
# Every output newer than what it was made from, unchanged ones included.
file(TOUCH ${SHARE_DIR}/REDIDORE-sandbox.1)
