# Build helpers shared by every folder.

# Adds every subfolder of the current folder that has a CMakeLists.txt, in
# name order.
macro(corvane_add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# Processor levels of the primitives: the same kernel sources are compiled once
# per level with that level's instruction set. Level 0 is plain x86-64.
set(QMX_LEVEL_FLAGS_0 -march=x86-64 -mtune=generic)
set(QMX_LEVEL_FLAGS_1 -march=x86-64 -mtune=generic -msse2)
set(QMX_LEVEL_FLAGS_2 -march=x86-64 -mtune=generic -msse3)
set(QMX_LEVEL_FLAGS_3 -march=x86-64 -mtune=generic -mssse3)
set(QMX_LEVEL_FLAGS_4 -march=x86-64 -mtune=generic -msse4.1)
# The AVX2 build: level 4 continues in it when the processor and the OS allow
# it. No FMA, so that results stay bit-identical to the other builds.
set(QMX_AVX2_FLAGS -march=x86-64 -mtune=generic -mavx2)

# corvane_leveled_sources(<target> SOURCES <files...> INCLUDES <dirs...>)
# Every *.lvl.cpp file is compiled once per build (qmx/detail/build.hpp): the
# five levels with -DQMX_LEVEL=<n> into objects <target>_level<n>, and the AVX2
# build with -DQMX_LEVEL=4 -DQMX_AVX2 into <target>_avx2; all go into <target>.
function(corvane_leveled_sources target)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES" ${ARGN})
  set(lvl_sources ${ARG_SOURCES})
  list(FILTER lvl_sources INCLUDE REGEX "\\.lvl\\.cpp$")
  if(NOT lvl_sources)
    return()
  endif()
  foreach(build level0 level1 level2 level3 level4 avx2)
    set(obj ${target}_${build})
    add_library(${obj} OBJECT ${lvl_sources})
    if(build STREQUAL "avx2")
      target_compile_definitions(${obj} PRIVATE QMX_LEVEL=4 QMX_AVX2)
      target_compile_options(${obj} PRIVATE ${QMX_AVX2_FLAGS})
    else()
      string(REPLACE "level" "" level ${build})
      target_compile_definitions(${obj} PRIVATE QMX_LEVEL=${level})
      target_compile_options(${obj} PRIVATE ${QMX_LEVEL_FLAGS_${level}})
    endif()
    target_include_directories(${obj} PRIVATE ${ARG_INCLUDES})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${obj}>)
  endforeach()
endfunction()

# corvane_test_build(<target> [LONG])
# How a test executable's own sources are compiled: the same command line in
# the release and the sanitizer build (no sanitizer options, no build-tree
# path, no build-kind define), so that ccache compiles each once per CI run.
# At -Og (half the compile time of -O2; the work runs in the libraries), but
# the release-only long sweeps keep -O2 for their own loops. Whatever differs
# per build goes into <target>_build_info (tests/support/build_info.cpp),
# compiled per build with that build's options.
function(corvane_test_build target)
  cmake_parse_arguments(ARG "LONG" "" "" ${ARGN})
  # Eight test sources a compile: GoogleTest's bodies and the project's headers
  # are then parsed and generated once for all eight, about half the compile
  # time. A source whose file-local names clash with another's compiles alone
  # (tests/unity_alone.txt).
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/unity_alone.txt alone REGEX "^tests/")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/tests/unity_alone.txt)
  list(TRANSFORM alone PREPEND ${CMAKE_SOURCE_DIR}/)
  set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  if(NOT ARG_LONG)
    target_compile_options(${target} PRIVATE -Og -fno-omit-frame-pointer)
  endif()
  add_library(${target}_build_info OBJECT ${CMAKE_SOURCE_DIR}/tests/support/build_info.cpp)
  target_compile_options(${target}_build_info PRIVATE ${CORVANE_SANITIZE_OPTIONS})
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_build_info>)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # GoogleTest and the standard headers most tests include, parsed once per
  # executable rather than once per source: a third of a test source's
  # compile time on a cold build.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <algorithm> <cmath> <cstring>
                            <functional> <limits> <random> <string> <vector>)
endfunction()

# corvane_test_suite(<name> <folder> LIBS <libs...>)
# <folder>/*.cpp becomes test_<name>; <folder>/long/*.cpp becomes
# test_<name>_long, labelled "long" (run by the release build only).
function(corvane_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  # Every test of the folder carries the module's name as a label.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${name})
  file(GLOB fast CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB slow CONFIGURE_DEPENDS ${folder}/long/*.cpp)
  if(fast)
    add_executable(test_${name} ${fast})
    target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(test_${name} PRIVATE ${folder} ${CMAKE_SOURCE_DIR}/tests)
    corvane_test_build(test_${name})
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  endif()
  # The sanitizer build runs no long test: it does not build them either.
  if(slow AND NOT CORVANE_SANITIZE)
    add_executable(test_${name}_long ${slow})
    target_link_libraries(test_${name}_long PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(test_${name}_long PRIVATE ${folder} ${CMAKE_SOURCE_DIR}/tests)
    corvane_test_build(test_${name}_long LONG)
    # COST: started first, so that no long sweep is left running alone at the end.
    gtest_discover_tests(test_${name}_long DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS long COST 60)
  endif()
endfunction()

# corvane_comma_locale(<target>)
# Builds de_DE.UTF-8 (decimal comma) into the build tree once and tells
# <target> where it is (CORVANE_TEST_LOCPATH in <target>_build_info, read by
# tests/support/comma_locale.hpp).
function(corvane_comma_locale target)
  find_program(LOCALEDEF_PROGRAM localedef)
  if(NOT LOCALEDEF_PROGRAM OR NOT EXISTS /usr/share/i18n/locales/de_DE)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/test-locales)
  if(NOT TARGET corvane_test_locale)
    set(stamp ${dir}/de_DE.UTF-8/LC_NUMERIC)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND sh -c "${LOCALEDEF_PROGRAM} -i de_DE -f UTF-8 ${dir}/de_DE.UTF-8 >/dev/null 2>&1 || test -f ${stamp}"
      COMMENT "localedef: de_DE.UTF-8 for the locale tests"
      VERBATIM)
    add_custom_target(corvane_test_locale DEPENDS ${stamp})
  endif()
  add_dependencies(${target} corvane_test_locale)
  target_compile_definitions(${target}_build_info PRIVATE CORVANE_TEST_LOCPATH="${dir}")
endfunction()
