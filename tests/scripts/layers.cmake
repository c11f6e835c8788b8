# The layer check that every logic library's build runs, on small files of each kind: a socket or
# widget include fails every layer, and so does an include of a program's own folder (the
# server's host, window or main, the client's window or main); a Qt Core include fails only a
# layer without Qt.
#   name, file, NO_QT, fails
set(KV_LAYER_CASES
    "socket|UsesSocket.h|OFF|TRUE"
    "udp_socket|UsesUdpSocket.h|OFF|TRUE"
    "widget|UsesWidget.h|OFF|TRUE"
    "qt_core_in_logic|UsesQtCore.h|OFF|FALSE"
    "qt_core_in_wire|UsesQtCore.h|ON|TRUE"
    "server_host_in_game|UsesHost.h|ON|TRUE"
    "client_window_in_view|UsesClientWindow.h|OFF|TRUE")
foreach(case ${KV_LAYER_CASES})
  string(REPLACE "|" ";" f "${case}")
  list(GET f 0 name)
  list(GET f 1 file)
  list(GET f 2 noqt)
  list(GET f 3 fails)
  add_test(NAME layers_${name}
           COMMAND ${CMAKE_COMMAND} -DFILES=${CMAKE_CURRENT_SOURCE_DIR}/data/layers/${file}
                   -DNO_QT=${noqt} -DSTAMP=${CMAKE_CURRENT_BINARY_DIR}/layers_${name}.stamp
                   -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake)
  if(fails)
    set_tests_properties(layers_${name} PROPERTIES
                         PASS_REGULAR_EXPRESSION "A layer includes what it must not.*${file}")
  endif()
endforeach()
