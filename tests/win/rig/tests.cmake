vesk_win_test(rig_test ${CMAKE_CURRENT_LIST_DIR}/RigTest.cpp LOCK null_modem_COM5 hang_up_line_COM13)
