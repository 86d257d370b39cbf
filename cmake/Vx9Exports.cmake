# Shared libraries of the system export exactly their documented C
# functions: hidden visibility by default, an export macro on the API, a
# version script as the final word, and a test that reads the dynamic symbol
# table back.

# vx9_exported_library(<target> EXPORTS <file>...)
# Each <file> lists one exported name per line; the library exports them all.
function(vx9_exported_library target)
  cmake_parse_arguments(ARG "" "" "EXPORTS" ${ARGN})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  set(names "")
  foreach(list_file IN LISTS ARG_EXPORTS)
    file(STRINGS ${list_file} more)
    list(APPEND names ${more})
  endforeach()
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  list(JOIN names "\n" listed_text)
  file(WRITE ${listed} "${listed_text}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_EXPORTS})
  list(JOIN names ";\n    " body)
  file(WRITE ${script} "{\n  global:\n    ${body};\n  local: *;\n};\n")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${script})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${script}" "LINKER:--exclude-libs,ALL" "LINKER:--no-undefined")
  add_test(NAME ${target}.Exports
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${target}> ${listed})
endfunction()
