# Files compiled into the program as byte arrays: the exported pages' style
# sheets and scripts stay real .css and .js files that editors and linters
# read, and the program needs nothing beside itself at run time.
#
# larkbox_embed_files(target HEADER dir/assets.h NAMESPACE ns FILES a.css b.js)
# defines, for each file, `std::string_view ns::<name>_<extension>()` with the
# file's exact bytes (a.css gives a_css()), declared in the target's HEADER.
set(LARKBOX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(larkbox_embed_files target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "FILES" ${ARGN})
  set(inputs "")
  foreach(file IN LISTS ARG_FILES)
    list(APPEND inputs ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/gen/${target}_embedded.cpp)
  string(REPLACE ";" "|" input_list "${inputs}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DHEADER=${ARG_HEADER} -DNAMESPACE=${ARG_NAMESPACE} "-DINPUTS=${input_list}"
            -P ${LARKBOX_EMBED_SCRIPT}
    DEPENDS ${inputs} ${LARKBOX_EMBED_SCRIPT}
    COMMENT "Embedding the files of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
