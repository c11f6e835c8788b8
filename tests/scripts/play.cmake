# ./play started and stopped as a player does, with the build under test installed into a game
# folder of its own; in a network namespace of its own (needs root).
if(TARGET srvKV AND TARGET korvane)
  add_test(NAME play
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/play/play_test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/play-artifacts)
  set_tests_properties(play PROPERTIES RUN_SERIAL TRUE TIMEOUT 400 SKIP_RETURN_CODE 77)
endif()
