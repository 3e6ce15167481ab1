# The settings store. Registry tests lock a resource named after their program,
# whose name is also the name of their settings key.
set(settings_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(settings_raw_registry STATIC ${settings_tests_dir}/RawRegistry.cpp)
target_link_libraries(settings_raw_registry PUBLIC vesk_test_support)

vesk_win_test(settings_helpers_test ${settings_tests_dir}/SettingsHelpersTest.cpp
  LOCK settings_helpers_test)
vesk_win_test(registry_settings_test ${settings_tests_dir}/RegistrySettingsTest.cpp
  LOCK registry_settings_test)
target_link_libraries(registry_settings_test PRIVATE settings_raw_registry)
# Long enough that SOFTWARE\Zelvantrik\<name>\Default passes 79 characters.
vesk_win_test(settings_under_an_executable_name_that_makes_the_key_path_long
  ${settings_tests_dir}/LongExeNameTest.cpp
  LOCK settings_under_an_executable_name_that_makes_the_key_path_long)
target_link_libraries(settings_under_an_executable_name_that_makes_the_key_path_long
  PRIVATE settings_raw_registry)
vesk_win_test(setup_password_test ${settings_tests_dir}/SetupPasswordTest.cpp LOCK setup_password_test)
target_link_libraries(setup_password_test PRIVATE settings_raw_registry)
