# The Setup dialog and the password gate, with the main window started as the
# program entry starts it, against a scripted device on COM11 (far end COM12).
# Each program's settings key is named after it.
set(admin_windows ${CMAKE_CURRENT_LIST_DIR}/AdminWindows.cpp)
vesk_win_test(setup_test ${CMAKE_CURRENT_LIST_DIR}/SetupTest.cpp ${admin_windows}
  LOCK null_modem_COM11 setup_test desktop)
target_link_libraries(setup_test PRIVATE settings_raw_registry)
vesk_win_test(password_gate_test ${CMAKE_CURRENT_LIST_DIR}/PassTest.cpp ${admin_windows}
  LOCK null_modem_COM11 password_gate_test desktop)
target_link_libraries(password_gate_test PRIVATE settings_raw_registry)
