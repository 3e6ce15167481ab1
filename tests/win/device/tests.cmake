set(device_test_support ${CMAKE_CURRENT_LIST_DIR}/DeviceTestSupport.cpp)
vesk_win_test(link_test ${CMAKE_CURRENT_LIST_DIR}/LinkTest.cpp ${device_test_support}
  SERIAL LOCK null_modem_COM5)
vesk_win_test(listener_test ${CMAKE_CURRENT_LIST_DIR}/ListenerTest.cpp ${device_test_support}
  SERIAL LOCK null_modem_COM5)
vesk_win_test(listener_stress_test ${CMAKE_CURRENT_LIST_DIR}/StressTest.cpp ${device_test_support}
  SERIAL LOCK null_modem_COM5)
