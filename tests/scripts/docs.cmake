# The commands of the README and the guides, run as written: the LAN party in five steps,
# srvKV ctl status, korvane --help; in network namespaces of their own (needs root).
if(TARGET srvKV AND TARGET korvane)
  add_test(NAME docs_commands
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/docs/guides_test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/docs-artifacts)
  set_tests_properties(docs_commands PROPERTIES RUN_SERIAL TRUE TIMEOUT 400 SKIP_RETURN_CODE 77)
endif()
