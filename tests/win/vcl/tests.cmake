# Tests that activate windows, move the mouse or type share the one desktop of
# the session: they take the desktop lock so they never run at the same time.
vesk_win_test(vcl_controls_test ${CMAKE_CURRENT_LIST_DIR}/ControlsTest.cpp LOCK desktop)
vesk_win_test(vcl_timer_test ${CMAKE_CURRENT_LIST_DIR}/TimerTest.cpp)
vesk_win_test(vcl_forms_test ${CMAKE_CURRENT_LIST_DIR}/FormsTest.cpp LOCK desktop)
vesk_win_test(vcl_keyboard_test ${CMAKE_CURRENT_LIST_DIR}/KeyboardTest.cpp LOCK desktop)
vesk_win_test(vcl_sysutils_test ${CMAKE_CURRENT_LIST_DIR}/SysUtilsTest.cpp)
