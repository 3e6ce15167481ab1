# The card session without a window: a recording view against the scripted
# device on COM11 (its far end is COM12) or on the line that hangs up (COM13).
set(session_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(session_test_support STATIC ${session_tests_dir}/RecordingView.cpp ${session_tests_dir}/SessionTest.cpp)
target_include_directories(session_test_support PUBLIC ${session_tests_dir})
target_link_libraries(session_test_support PUBLIC vesk_test_support settings_raw_registry)

function(session_test name source)
  vesk_win_test(${name} ${session_tests_dir}/${source} ${ARGN})
  target_link_libraries(${name} PRIVATE session_test_support)
endfunction()

# Times bursts against the 50 ms of silence that ends a reply: alone.
session_test(card_session_test CardSessionTest.cpp SERIAL
  LOCK null_modem_COM11 hang_up_line_COM13 card_session_test)
session_test(session_write_test WriteTest.cpp LOCK null_modem_COM11 session_write_test)
session_test(session_write_run_test WriteRunTest.cpp LOCK null_modem_COM11 session_write_run_test)
session_test(session_read_test ReadTest.cpp LOCK null_modem_COM11 session_read_test)
session_test(session_device_loss_test DeviceLossTest.cpp LOCK null_modem_COM11 session_device_loss_test)
# Time a reply's bursts and the operator's moves against the 50 ms of silence
# that ends it: run alone.
session_test(session_coercivity_during_write_test CoercivityDuringWriteTest.cpp SERIAL
  LOCK null_modem_COM11 session_coercivity_during_write_test)
session_test(session_cancel_test CancelTest.cpp SERIAL LOCK null_modem_COM11 session_cancel_test)
# Every fault of the line in every state of the session, on the line that hangs
# up; times bursts against the 50 ms of silence: alone.
session_test(session_fault_map_test FaultMapTest.cpp SERIAL LOCK hang_up_line_COM13 session_fault_map_test)
target_link_libraries(session_fault_map_test PRIVATE journal_test_support)

# The session with a card database set, on the session's PostgreSQL server: the
# database it makes is named desk_database_test.
session_test(session_desk_database_test DeskDatabaseTest.cpp
  LOCK null_modem_COM11 desk_database_test session_desk_database_test)
target_link_libraries(session_desk_database_test PRIVATE carddb_test_support journal_test_support)
target_include_directories(session_desk_database_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/win/journal)
