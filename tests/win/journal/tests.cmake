# The card journal: its files, and the lines that the main window's commands write.
set(journal_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(journal_test_support STATIC ${journal_tests_dir}/JournalTestSupport.cpp)
target_link_libraries(journal_test_support PUBLIC vesk_test_support)

add_executable(journal_append_tool ${journal_tests_dir}/JournalAppendTool.cpp)
target_link_libraries(journal_append_tool PRIVATE vesk_core)
target_link_options(journal_append_tool PRIVATE -municode)
vesk_win_test(journal_files_test ${journal_tests_dir}/JournalFilesTest.cpp)
target_link_libraries(journal_files_test PRIVATE journal_test_support)
add_dependencies(journal_files_test journal_append_tool)
vesk_win_test(journal_record_test ${journal_tests_dir}/JournalRecordTest.cpp
  LOCK null_modem_COM11 journal_record_test desktop)
target_link_libraries(journal_record_test PRIVATE journal_test_support operator_test_support)
vesk_win_test(journal_folder_test ${journal_tests_dir}/JournalFolderTest.cpp)
target_link_libraries(journal_folder_test PRIVATE journal_test_support settings_raw_registry)
vesk_win_test(journal_writer_test ${journal_tests_dir}/JournalWriterTest.cpp)
target_link_libraries(journal_writer_test PRIVATE journal_test_support)
