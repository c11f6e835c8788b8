# Writes OUT, the header with the version both programs print: the project's version, and the
# git description of the tree when it is a git checkout with git at hand. Run at every build; the
# header is rewritten only when its text changes, so an unchanged tree rebuilds nothing.
#   cmake -DVERSION=1.0.0 -DSOURCE=<tree> -DOUT=<header> -P Version.cmake
set(text "${VERSION}")
find_program(GIT git)
if(GIT AND EXISTS "${SOURCE}/.git")
  execute_process(COMMAND ${GIT} -C "${SOURCE}" describe --tags --always --dirty
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND described)
    set(text "${VERSION} (git ${described})")
  endif()
endif()
set(header "#pragma once\n// Written by the build (cmake/Version.cmake).\ninline constexpr const char kKorvaneVersion[] = \"${text}\";\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL header)
  file(WRITE "${OUT}" "${header}")
endif()
