# Build conventions shared by every deliverable.

option(VX9_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VX9_BUILD_BENCH "Build the benchmarks under bench/" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)
# Each test program links most of the tree: its debug sections, compressed,
# take a quarter of the room, and debuggers and sanitizers read them as they are.
add_link_options(-Wl,--compress-debug-sections=zlib)
# The sanitizers' records make millions of relative relocations in each
# program: packed, they take a few bytes each instead of 24, a third of a
# sanitized test program's size.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VX9_LINKER_PACKS_RELOCS)
if(VX9_LINKER_PACKS_RELOCS)
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()
# The tree's static libraries only feed its own links and are never
# installed: thin archives name their objects instead of holding a copy.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
if(VX9_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# vx9_add_tests(<dir> LIBS <libs...>)
# One test program per tests/ folder; every TEST is its own ctest case so
# that each case runs in a fresh process (process-wide singletons start clean).
# SERIAL: the program's tests are timing-heavy and run alone (RUN_SERIAL).
# <program>.Whole (label "whole") runs every case of the program in one process.
# TIMEOUT: seconds a case may take (default 120).
function(vx9_add_tests dir)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "[/.]" "_" name "test_${rel}")
  # Every test program logs into a temporary folder of its own.
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/KTestEnvironment.cpp
                         ${CMAKE_SOURCE_DIR}/tests/support/KFreshCaseLogs.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${dir})
  # Test data beside the sources is found through this path, never through
  # __FILE__, which ccache's base directory may have made relative.
  target_compile_definitions(${name} PRIVATE VX9_TEST_SOURCE_DIR="${dir}")
  set(serial "")
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" ${serial})
  # The whole program in one process as well: a case must not depend on
  # running first, nor leave behind what breaks the next one.
  add_test(NAME ${name}.Whole COMMAND ${name})
  set_tests_properties(${name}.Whole PROPERTIES TIMEOUT 1800 LABELS whole
                       ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" ${serial})
endfunction()

# vx9_add_tests_below(<root> [TIMEOUT <s>] LIBS <libs...>): every tests/
# folder under <root>.
function(vx9_add_tests_below root)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${root}/*.cpp)
  list(FILTER test_srcs INCLUDE REGEX "/tests/[^/]+\\.cpp$")
  set(dirs "")
  foreach(src IN LISTS test_srcs)
    get_filename_component(d ${src} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    if(ARG_TIMEOUT)
      vx9_add_tests(${d} TIMEOUT ${ARG_TIMEOUT} LIBS ${ARG_LIBS})
    else()
      vx9_add_tests(${d} LIBS ${ARG_LIBS})
    endif()
  endforeach()
endfunction()

# vx9_glob_sources(<out> <root>): the .cpp files below <root>, without tests.
function(vx9_glob_sources out root)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# vx9_add_subfolders(): every sub-folder of the current folder that holds a
# CMakeLists.txt joins the build, so new deliverables need no edit here.
function(vx9_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vx9_runtime_library(<target>...): a shared library that an application
# loads or that the main library opens by file name. They all sit in one
# folder of the build tree and of an installation, and each finds the others
# there through its run path, so that the build tree runs as it stands.
set(VX9_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib)
function(vx9_runtime_library)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${VX9_LIBRARY_DIR}
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "$ORIGIN")
  endforeach()
endfunction()

# vx9_program(<target>...): a program that links the runtime libraries, run
# from the build tree or from <prefix>/bin next to <prefix>/lib.
function(vx9_program)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  endforeach()
endfunction()
