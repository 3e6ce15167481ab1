# The forms of the reader/writer's answers: when the bytes that came make one whole.
vesk_unit_test(answer_test ${CMAKE_CURRENT_LIST_DIR}/AnswerTest.cpp)
target_link_libraries(answer_test PRIVATE vesk_portable)
