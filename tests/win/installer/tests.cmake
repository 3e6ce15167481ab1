# What the packages' custom actions ask of Windows, tested in-process on real
# folders: Wine keeps no owners or rights on files, so the rights are read from
# what the action sets.
set(installer_folder_sources ${PROJECT_SOURCE_DIR}/installer/JournalFolderRights.cpp
  ${PROJECT_SOURCE_DIR}/installer/OwnedFolders.cpp)
vesk_win_test(journal_folder_rights_test ${CMAKE_CURRENT_LIST_DIR}/JournalFolderRightsTest.cpp ${installer_folder_sources})
vesk_win_test(owned_folders_test ${CMAKE_CURRENT_LIST_DIR}/OwnedFoldersTest.cpp ${installer_folder_sources})
foreach(test journal_folder_rights_test owned_folders_test)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/installer)
  target_link_libraries(${test} PRIVATE journal_test_support userenv)
endforeach()
