# The settings' table with the installer's properties, which take their settings from it.
vesk_unit_test(settings_table_test ${CMAKE_CURRENT_LIST_DIR}/SettingsTableTest.cpp
  ${PROJECT_SOURCE_DIR}/installer/FleetProperties.cpp)
target_include_directories(settings_table_test PRIVATE ${PROJECT_SOURCE_DIR}/installer)
target_link_libraries(settings_table_test PRIVATE vesk_portable)
