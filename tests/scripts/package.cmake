# The Debian packages made from the release tree (./test builds it before the tests run).
add_test(NAME package
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package/package_test.sh
                 ${PROJECT_SOURCE_DIR}/build/release)
set_tests_properties(package PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
