# One person against computer-driven tanks: srvKV --bots 3 and a korvane client in network
# namespaces of their own (needs root).
if(TARGET srvKV AND TARGET korvane)
  add_test(NAME lan_bots
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lan/bots_test.sh $<TARGET_FILE:srvKV>
                   $<TARGET_FILE:korvane> ${CMAKE_BINARY_DIR}/lan-bots-artifacts)
  set_tests_properties(lan_bots PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 SKIP_RETURN_CODE 77
                                           ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
