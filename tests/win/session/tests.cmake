# The card session without a window: a recording view against the scripted
# device on COM11 and on the line that hangs up (COM13). Times bursts against the
# 50 ms of silence that ends a reply: alone.
vesk_win_test(card_session_test ${CMAKE_CURRENT_LIST_DIR}/CardSessionTest.cpp SERIAL
  LOCK null_modem_COM11 hang_up_line_COM13 card_session_test)
target_link_libraries(card_session_test PRIVATE settings_raw_registry)
