vesk_unit_test(strutils_test ${CMAKE_CURRENT_LIST_DIR}/StrUtilsTest.cpp)
target_link_libraries(strutils_test PRIVATE vesk_portable)
