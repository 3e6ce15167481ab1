# The card database: the session's PostgreSQL server (scripts/lib/carddb.sh),
# reached through Wine's odbc32, unixODBC and psqlODBC. Each program makes a
# database of its own, named after it, from the shipped schema (the benchmarks
# too); the schema's test also from the first schema (fixtures/) and the upgrade.
add_library(carddb_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/SiteDatabase.cpp)
target_compile_definitions(carddb_test_support PRIVATE VESK_PROJECT_FOLDER="Z:${PROJECT_SOURCE_DIR}")
target_include_directories(carddb_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(carddb_test_support PUBLIC vesk_test_support)

vesk_win_test(card_database_schema_test ${CMAKE_CURRENT_LIST_DIR}/CardDatabaseSchemaTest.cpp)
target_link_libraries(card_database_schema_test PRIVATE carddb_test_support)

# Lost answers of the device and of the database, on the scripted device and
# the session's server (whose desk process it stops and continues).
vesk_win_test(lost_answer_test ${CMAKE_CURRENT_LIST_DIR}/LostAnswerTest.cpp
  LOCK null_modem_COM11 lost_answer_test desktop)
target_link_libraries(lost_answer_test PRIVATE carddb_test_support operator_test_support journal_test_support)
target_include_directories(lost_answer_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/win/journal)
