vesk_unit_test(cardsim_model_test ${CMAKE_CURRENT_LIST_DIR}/DeviceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FaultsTest.cpp)
target_link_libraries(cardsim_model_test PRIVATE cardsim_model)

# The program over a real pty; every wait in it is bounded.
vesk_unit_test(cardsim_program_test ${CMAKE_CURRENT_LIST_DIR}/FrontEndTest.cpp)
target_link_libraries(cardsim_program_test PRIVATE cardsim_model)
target_compile_definitions(cardsim_program_test PRIVATE CARDSIM_EXE="$<TARGET_FILE:cardsim>")
add_dependencies(cardsim_program_test cardsim)
set_tests_properties(cardsim_program_test PROPERTIES TIMEOUT 120)
