# Each libFuzzer target runs for a few seconds on its seeds. The targets are built by the fuzz
# preset (clang) into build/fuzz, which ./test builds before it runs the tests; without them the
# tests are skipped (exit status 77), not failed.
foreach(target fuzz_wire fuzz_server fuzz_client fuzz_registry fuzz_replay)
  add_test(NAME ${target}
           COMMAND ${PROJECT_SOURCE_DIR}/fuzzers/run-target ${PROJECT_SOURCE_DIR}/build/fuzz/bin/${target}
                   ${PROJECT_SOURCE_DIR}/fuzzers/corpus/${target} 5)
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()
