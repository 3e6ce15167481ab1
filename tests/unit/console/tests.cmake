vesk_unit_test(batch_file_test ${CMAKE_CURRENT_LIST_DIR}/BatchFileTest.cpp)
target_link_libraries(batch_file_test PRIVATE vesk_portable)
