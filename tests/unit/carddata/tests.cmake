set(carddata_tests
  ${CMAKE_CURRENT_LIST_DIR}/CardDataTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardDataRoundTripTest.cpp
)

vesk_unit_test(carddata_test ${carddata_tests})
target_link_libraries(carddata_test PRIVATE vesk_portable)

# The same tests with the card data unit itself built under the address and
# undefined-behaviour sanitizers and checked standard containers, so an overrun
# inside the parser fails the run.
vesk_unit_test(carddata_test_sanitized ${carddata_tests} ${PROJECT_SOURCE_DIR}/src/device/CardData.cpp)
target_include_directories(carddata_test_sanitized PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(carddata_test_sanitized PRIVATE
  -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS)
target_link_options(carddata_test_sanitized PRIVATE -fsanitize=address,undefined)

add_subdirectory(${PROJECT_SOURCE_DIR}/tests/fuzz ${PROJECT_BINARY_DIR}/tests/fuzz)
