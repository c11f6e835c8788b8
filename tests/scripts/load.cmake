# Thousands of players on loopback on the release srvKV, in a network namespace of their own
# (needs root): every one seated and kept alive, each tick once to each, the cadence against a
# bare 40 ms ticker's over the same seconds.
if(TARGET srvKV)
  add_test(NAME cadence_load
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/load/cadence_test.sh
                   ${PROJECT_SOURCE_DIR}/build/release/bin/srvKV 2048 10)
  set_tests_properties(cadence_load PROPERTIES RUN_SERIAL TRUE TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
