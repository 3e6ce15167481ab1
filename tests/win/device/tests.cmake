# The link's tests time bursts against the 50 ms of silence that ends an answer:
# they run alone.
set(device_test_support ${CMAKE_CURRENT_LIST_DIR}/DeviceTestSupport.cpp ${CMAKE_CURRENT_LIST_DIR}/DeviceModel.cpp)
# COM13 is the line that hangs up (and COM11 a two-digit port).
vesk_win_test(link_test ${CMAKE_CURRENT_LIST_DIR}/LinkTest.cpp ${device_test_support}
  SERIAL LOCK null_modem_COM5 null_modem_COM11 hang_up_line_COM13)
vesk_win_test(card_command_test ${CMAKE_CURRENT_LIST_DIR}/CardCommandTest.cpp ${device_test_support}
  SERIAL LOCK null_modem_COM5)
vesk_win_test(link_stress_test ${CMAKE_CURRENT_LIST_DIR}/StressTest.cpp ${device_test_support}
  SERIAL LOCK null_modem_COM5)
vesk_win_test(abandon_proof_test ${CMAKE_CURRENT_LIST_DIR}/AbandonProofTest.cpp ${device_test_support}
  SERIAL LOCK null_modem_COM5)
