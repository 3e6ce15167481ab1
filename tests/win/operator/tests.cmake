# The main window's start-up and shutdown, in-process as the program entry runs
# them, against a scripted device on COM11 (its far end is COM12).
vesk_win_test(startup_test ${CMAKE_CURRENT_LIST_DIR}/StartupTest.cpp
  LOCK null_modem_COM11 startup_test desktop)
target_link_libraries(startup_test PRIVATE settings_raw_registry)
# Sets the prefix's screen DPI while it runs: alone.
vesk_win_test(dpi_test ${CMAKE_CURRENT_LIST_DIR}/DpiTest.cpp SERIAL)
