# Each library and program of ours is compiled in batches of up to 16 files, each batch one
# translation unit that includes its files: the schema, the RPC runtime's and the JSON library's
# headers, which take most of a file's compile time, are parsed once per batch rather than once
# per file. A batch names its files by their paths within the source tree (found through the
# tree's include folder), never by absolute paths, so that it reads the same in every clone and
# the compiler cache serves one clone's objects to another.
#
# A name private to a file (an anonymous namespace, a static function) is therefore private to
# its batch: two files of one target cannot both define it, and a file may compile only after
# another of its batch (scripts/check-unity, which `make test` runs, checks both). Files are
# batched in the order the target lists them; a target of one file, a generated file, a file
# outside the source tree and one marked SKIP_UNITY_BUILD_INCLUSION are compiled on their own, and
# so is every file of a target whose UNITY_BUILD property is OFF.
set(REDIDORE_BATCH_SIZE 16)

# Batches the C++ files of `target`, defined in the folder `dir`.
function(redidore_batch_target target dir)
  get_target_property(type ${target} TYPE)
  get_target_property(unity ${target} UNITY_BUILD)
  if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY" OR NOT unity)
    return()
  endif()
  # The batches are ours: CMake's own would name the files by their absolute paths.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  get_target_property(sources ${target} SOURCES)
  set(batchable "")
  set(kept "")
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
    get_source_file_property(generated "${path}" DIRECTORY "${dir}" GENERATED)
    get_source_file_property(skip "${path}" DIRECTORY "${dir}" SKIP_UNITY_BUILD_INCLUSION)
    file(RELATIVE_PATH inTree "${PROJECT_SOURCE_DIR}" "${path}")
    if(path MATCHES "\\.(cpp|cc)$" AND NOT generated AND NOT skip AND NOT inTree MATCHES "^\\.\\./")
      list(APPEND batchable "${inTree}")
    else()
      list(APPEND kept "${source}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES batchable)  # a file listed twice is compiled once, as CMake does
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  set(batches "")
  set(text "")
  set(index 0)
  foreach(inTree IN LISTS batchable)
    string(APPEND text "#include \"${inTree}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR inBatch "${index} % ${REDIDORE_BATCH_SIZE}")
    if(inBatch EQUAL 0 OR index EQUAL count)
      list(LENGTH batches number)
      set(batch "${CMAKE_BINARY_DIR}/batches/${target}_${number}.cpp")
      file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}" @ONLY)
      list(APPEND batches "${batch}")
      set(text "")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${batches} ${kept})
  set_property(TARGET ${target} APPEND PROPERTY INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}")
endfunction()

# Batches every target defined in `dir` and the folders below it.
function(redidore_batch_folder dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    redidore_batch_target(${target} "${dir}")
  endforeach()
  get_property(folders DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    redidore_batch_folder("${folder}")
  endforeach()
endfunction()
