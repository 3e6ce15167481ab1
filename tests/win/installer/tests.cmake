# What the packages' custom actions ask of Windows, tested in-process: Wine
# keeps no rights on files, so the rights are read from what the action sets.
vesk_win_test(journal_folder_rights_test ${CMAKE_CURRENT_LIST_DIR}/JournalFolderRightsTest.cpp
  ${PROJECT_SOURCE_DIR}/installer/JournalFolderRights.cpp)
target_include_directories(journal_folder_rights_test PRIVATE ${PROJECT_SOURCE_DIR}/installer)
