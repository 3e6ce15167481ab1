# The main window in-process, as the program entry runs it, against a scripted
# device on COM11 (its far end is COM12). Each program has a settings key of its
# own, named after it, and shows windows.
set(operator_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(operator_test_support STATIC ${operator_tests_dir}/MainWindowTest.cpp)
target_link_libraries(operator_test_support PUBLIC settings_raw_registry)

function(operator_test name source)
  vesk_win_test(${name} ${operator_tests_dir}/${source} ${ARGN} LOCK null_modem_COM11 ${name} desktop)
  target_link_libraries(${name} PRIVATE operator_test_support)
endfunction()

operator_test(startup_test StartupTest.cpp)
# The window as the card session's view: controls to the session, its outputs
# to the controls and boxes. The session's own work is tested in tests/win/session.
operator_test(write_test WriteTest.cpp)
operator_test(write_run_test WriteRunTest.cpp)
operator_test(read_test ReadTest.cpp)
operator_test(locked_fields_test LockedFieldsTest.cpp)
operator_test(device_loss_test DeviceLossTest.cpp)
operator_test(coercivity_during_write_test CoercivityDuringWriteTest.cpp)
# Sets the prefix's screen DPI while it runs: alone.
vesk_win_test(dpi_test ${operator_tests_dir}/DpiTest.cpp SERIAL)
# Sets the system's colours while it runs, and shows a window.
vesk_win_test(status_line_test ${operator_tests_dir}/StatusLineTest.cpp LOCK desktop)
