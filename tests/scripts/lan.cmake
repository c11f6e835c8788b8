# The LAN test: srvKV and two korvane clients in network namespaces of their own (needs root).
if(TARGET srvKV AND TARGET korvane)
  add_test(NAME lan
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lan/lan_test.sh $<TARGET_FILE:srvKV>
                   $<TARGET_FILE:korvane> ${CMAKE_BINARY_DIR}/lan-artifacts)
  set_tests_properties(lan PROPERTIES RUN_SERIAL TRUE TIMEOUT 400 SKIP_RETURN_CODE 77
                                      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
# Two servers on one subnet: the clients' lists, the chosen server, chat, watching from the line.
if(TARGET srvKV AND TARGET korvane)
  add_test(NAME lan_lobby
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lan/lobby_test.sh $<TARGET_FILE:srvKV>
                   $<TARGET_FILE:korvane> ${CMAKE_BINARY_DIR}/lan-lobby-artifacts)
  set_tests_properties(lan_lobby PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 SKIP_RETURN_CODE 77
                                            ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
# A server killed mid-game and started again: two clients in tanks and one in the line keep them.
if(TARGET srvKV AND TARGET korvane)
  add_test(NAME lan_restart
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/lan/restart_test.sh $<TARGET_FILE:srvKV>
                   $<TARGET_FILE:korvane> ${CMAKE_BINARY_DIR}/lan-restart-artifacts)
  set_tests_properties(lan_restart PROPERTIES RUN_SERIAL TRUE TIMEOUT 300 SKIP_RETURN_CODE 77
                                              ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endif()
