#pragma once
// A site's card database for one test program, made afresh on the session's
// PostgreSQL server as a site sets it up: the database belongs to a role of
// its own (vesk_owner, not a superuser), which runs the shipped schema; the
// logins "desk" and "desk2" are in the desks' role, "cardadmin" in the
// administrators'. Dropped at the end.
#include <string>

#include "carddb/Odbc.h"

class TSiteDatabase {
public:
    // script: what the owner runs to make the tables, a path of the project
    // (the shipped schema unless told).
    explicit TSiteDatabase(const std::string& name, const std::string& script = "installer/carddb/postgresql.sql");
    ~TSiteDatabase();
    // Empty when the database is ready; else what failed.
    const std::string& Failure() const { return FFailure; }
    // How a desk connects: a login in the desks' role; another desk has
    // another login.
    std::wstring DeskConnectionString() const;
    std::wstring SecondDeskConnectionString() const;
    // A login in vesk_admin.
    std::wstring AdminConnectionString() const;
    // The role that owns the database and its schema.
    std::wstring OwnerConnectionString() const;
    // The server's superuser: reads and changes anything, ends connections.
    std::wstring SuperuserConnectionString() const;
    // Runs a script of the project (a path below its folder) as the owner, as
    // psql -1 -f would: its \ir lines take in the file they name.
    TOdbcStatus RunScript(const std::string& script) const;

private:
    std::wstring ConnectionString(const std::string& database, const std::string& user) const;
    std::string FName;
    std::string FFailure;
};
