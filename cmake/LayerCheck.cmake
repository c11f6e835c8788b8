# Fails when a file of a logic layer includes what that layer must not use: sockets and the
# datagram component (the host and the windows own the network), widgets, the programs' own
# folders (the server's host, window and main; the client's window and main), or, for a layer
# marked NO_QT, any Qt header at all. Run by the build (kv_layer_check), so a wrong include fails
# to build.
#   cmake -DFILES=a;b -DNO_QT=ON|OFF -DSTAMP=path -P LayerCheck.cmake
set(forbidden "^[ \t]*#[ \t]*include[ \t]*[<\"](QtNetwork/|QtWidgets/|Q(Udp|Tcp|Abstract|Local|Ssl)Socket|QHostAddress|QNetwork[A-Za-z]*|QWidget|QApplication|QMainWindow|QLabel|QLineEdit|QPushButton|QTableView|QDialog|QMessageBox|sys/socket\\.h|netinet/|arpa/|ifaddrs\\.h|netdb\\.h|protocol/transport/|server/(window|host|app)/|client/(window|app)/)")
set(anyQt "^[ \t]*#[ \t]*include[ \t]*[<\"]Q")
set(bad "")
foreach(f IN LISTS FILES)
  file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "${forbidden}" OR (NO_QT AND line MATCHES "${anyQt}"))
      string(APPEND bad "\n  ${f}: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "A layer includes what it must not (sockets, widgets and the programs' own folders belong to the host and the windows):${bad}")
endif()
file(TOUCH "${STAMP}")
