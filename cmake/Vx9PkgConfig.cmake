# vx9_pkg_config(<library> "<description>"): a pkg-config file for an
# installed library (component vx9api: the API libraries, their headers and
# these files), so that an application builds against an installation
# with `pkg-config --cflags --libs <library>`.
function(vx9_pkg_config library description)
  set(PC_NAME ${library})
  set(PC_DESCRIPTION ${description})
  set(file ${CMAKE_BINARY_DIR}/pkgconfig/${library}.pc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/vx9lib.pc.in ${file} @ONLY)
  install(FILES ${file} DESTINATION lib/pkgconfig COMPONENT vx9api)
endfunction()
