# The card database: the session's PostgreSQL server (scripts/lib/carddb.sh),
# reached through Wine's odbc32, unixODBC and psqlODBC. Each test program makes
# a database of its own, named after it, from the shipped schema.
vesk_win_test(card_database_schema_test ${CMAKE_CURRENT_LIST_DIR}/CardDatabaseSchemaTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SiteDatabase.cpp)
target_compile_definitions(card_database_schema_test PRIVATE
  VESK_CARDDB_SCHEMA="Z:${PROJECT_SOURCE_DIR}/installer/carddb/postgresql.sql")
