# VeskPass.exe, run as a separate process; its settings key is named after the test.
vesk_win_test(veskpass_test ${CMAKE_CURRENT_LIST_DIR}/VeskPassTest.cpp LOCK veskpass_test)
target_link_libraries(veskpass_test PRIVATE settings_raw_registry)
target_compile_definitions(veskpass_test PRIVATE VESKPASS_EXE="$<TARGET_FILE:VeskPass>")
add_dependencies(veskpass_test VeskPass)
