# The automation pipe's window end, served in the test program itself; a
# client of it for these tests and the benchmarks.
add_library(automation_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/PipeTestClient.cpp)
target_link_libraries(automation_test_support PUBLIC vesk_test_support vesk_automation)

# The pipe's name is one per logon session: a running Vesk window (the
# end-to-end tests' programs, under vesk_registry) would hold it.
vesk_win_test(pipe_server_test ${CMAKE_CURRENT_LIST_DIR}/PipeServerTest.cpp LOCK vesk_registry)
target_link_libraries(pipe_server_test PRIVATE automation_test_support)
