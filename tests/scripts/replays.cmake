# The golden replays under tests/data/replays, each computed again by the srvKV of this tree:
# "srvKV --check-replay FILE" must find every tick identical (exit status 0). A damaged copy of
# one must be found different (exit status 1) or unreadable (2), never pass.
if(TARGET srvKV)
  add_test(NAME golden_replays
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/replay/check_golden.sh $<TARGET_FILE:srvKV>
                   ${CMAKE_CURRENT_SOURCE_DIR}/data/replays)
  set_tests_properties(golden_replays PROPERTIES TIMEOUT 300)
endif()
