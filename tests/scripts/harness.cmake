# The whole-program tests' own helpers (tests/harness): the protocol module byte for byte, the
# state query, the window layout and the sound check.
find_program(KV_PYTHON3 python3)
if(KV_PYTHON3)
  add_test(NAME harness_helpers
           COMMAND ${KV_PYTHON3} -m unittest -v test_helpers
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/harness)
  # The sound check is tried on recordings mixed from the sounds the build renders.
  set_tests_properties(harness_helpers PROPERTIES
                       ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1;KV_SOUNDS=${CMAKE_BINARY_DIR}/assets/sounds")
endif()
