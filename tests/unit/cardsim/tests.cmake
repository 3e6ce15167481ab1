vesk_unit_test(cardsim_model_test ${CMAKE_CURRENT_LIST_DIR}/DeviceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FaultsTest.cpp)
target_link_libraries(cardsim_model_test PRIVATE cardsim_model)
