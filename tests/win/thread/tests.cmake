vesk_win_test(thread_test ${CMAKE_CURRENT_LIST_DIR}/ThreadTest.cpp)
vesk_win_test(thread_mailbox_test ${CMAKE_CURRENT_LIST_DIR}/MailboxTest.cpp)
