# A whole short match: srvKV --match 1 --rounds 2 --bots 3 and a korvane client in network
# namespaces of their own, to the match's board on the screen (needs root).
if(TARGET srvKV AND TARGET korvane)
  add_test(NAME lan_match
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lan/match_test.sh $<TARGET_FILE:srvKV>
                   $<TARGET_FILE:korvane> ${CMAKE_BINARY_DIR}/lan-match-artifacts)
  set_tests_properties(lan_match PROPERTIES RUN_SERIAL TRUE TIMEOUT 400 SKIP_RETURN_CODE 77
                                            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
