vesk_unit_test(shown_text_test ${CMAKE_CURRENT_LIST_DIR}/ShownTextTest.cpp)
target_link_libraries(shown_text_test PRIVATE vesk_portable)
