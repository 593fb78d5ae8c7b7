# Regenerates into WORK_DIR and compares with the committed files.
execute_process(
  COMMAND ${PYTHON} ${SOURCE_DIR}/tools/coeffgen/coeffgen.py ${WORK_DIR}/special_tables.cpp
          ${WORK_DIR}/special_coeffs.hpp
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "coeffgen failed (${rc})")
endif()
foreach(f special_tables.cpp special_coeffs.hpp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${f} ${SOURCE_DIR}/primitives/src/generated/${f}
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "primitives/src/generated/${f} differs from the generator's output; rerun tools/coeffgen")
  endif()
endforeach()
