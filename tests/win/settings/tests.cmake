# The settings store. Registry tests lock a resource named after their program,
# whose name is also the name of their settings key.
set(settings_tests_dir ${CMAKE_CURRENT_LIST_DIR})
vesk_win_test(settings_helpers_test ${settings_tests_dir}/SettingsHelpersTest.cpp
  LOCK settings_helpers_test)
vesk_win_test(registry_settings_test
  ${settings_tests_dir}/RegistrySettingsTest.cpp ${settings_tests_dir}/RawRegistry.cpp
  LOCK registry_settings_test)
vesk_win_test(settings_under_an_executable_name_that_makes_the_key_path_long
  ${settings_tests_dir}/LongExeNameTest.cpp ${settings_tests_dir}/RawRegistry.cpp
  LOCK settings_under_an_executable_name_that_makes_the_key_path_long)
