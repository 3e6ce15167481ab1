vesk_win_test(vcl_controls_test ${CMAKE_CURRENT_LIST_DIR}/ControlsTest.cpp)
vesk_win_test(vcl_timer_test ${CMAKE_CURRENT_LIST_DIR}/TimerTest.cpp)
vesk_win_test(vcl_forms_test ${CMAKE_CURRENT_LIST_DIR}/FormsTest.cpp)
vesk_win_test(vcl_keyboard_test ${CMAKE_CURRENT_LIST_DIR}/KeyboardTest.cpp)
