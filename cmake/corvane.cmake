# Build helpers shared by every folder.

# Processor levels of the primitives: the same kernel sources are compiled once
# per level with that level's instruction set. Level 0 is plain x86-64.
set(QMX_LEVEL_FLAGS_0 -march=x86-64 -mtune=generic)
set(QMX_LEVEL_FLAGS_1 -march=x86-64 -mtune=generic -msse2)
set(QMX_LEVEL_FLAGS_2 -march=x86-64 -mtune=generic -msse3)
set(QMX_LEVEL_FLAGS_3 -march=x86-64 -mtune=generic -mssse3)
set(QMX_LEVEL_FLAGS_4 -march=x86-64 -mtune=generic -msse4.1)
# Reached from level 4 only behind its own CPU and OS check; no FMA so that
# results stay bit-identical to the other levels.
set(QMX_AVX2_FLAGS -march=x86-64 -mtune=generic -mavx2)

# corvane_leveled_sources(<target> <include dirs...> SOURCES <files...>)
# Every *.lvl.cpp file is compiled five times with -DQMX_LEVEL=<n>, every
# *.avx2.cpp once with the AVX2 flags; the objects go into <target>.
function(corvane_leveled_sources target)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES" ${ARGN})
  set(lvl_sources)
  set(avx_sources)
  foreach(src ${ARG_SOURCES})
    if(src MATCHES "\\.lvl\\.cpp$")
      list(APPEND lvl_sources ${src})
    elseif(src MATCHES "\\.avx2\\.cpp$")
      list(APPEND avx_sources ${src})
    endif()
  endforeach()
  if(lvl_sources)
    foreach(level RANGE 0 4)
      set(obj ${target}_level${level})
      add_library(${obj} OBJECT ${lvl_sources})
      target_compile_definitions(${obj} PRIVATE QMX_LEVEL=${level})
      target_compile_options(${obj} PRIVATE ${QMX_LEVEL_FLAGS_${level}})
      target_include_directories(${obj} PRIVATE ${ARG_INCLUDES})
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:${obj}>)
    endforeach()
  endif()
  if(avx_sources)
    set(obj ${target}_avx2)
    add_library(${obj} OBJECT ${avx_sources})
    target_compile_options(${obj} PRIVATE ${QMX_AVX2_FLAGS})
    target_include_directories(${obj} PRIVATE ${ARG_INCLUDES})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${obj}>)
  endif()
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
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  endif()
  if(slow)
    add_executable(test_${name}_long ${slow})
    target_link_libraries(test_${name}_long PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(test_${name}_long PRIVATE ${folder} ${CMAKE_SOURCE_DIR}/tests)
    gtest_discover_tests(test_${name}_long DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS long)
  endif()
endfunction()
