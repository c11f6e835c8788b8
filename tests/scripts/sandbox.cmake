# srvKV under the sandbox of its packaged systemd unit, applied by hand in namespaces of the
# test's own (needs root).
if(TARGET srvKV)
  add_test(NAME unit_sandbox
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/unit_sandbox_test.sh
                   ${PROJECT_SOURCE_DIR}/packaging/srvkv.service $<TARGET_FILE:srvKV>)
  set_tests_properties(unit_sandbox PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
