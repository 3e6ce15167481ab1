#pragma once
// A site's card database for one test program: made afresh on the session's
// PostgreSQL server from the shipped schema, with a login "desk" in the desks'
// role, and dropped at the end.
#include <string>

#include "carddb/Odbc.h"

class TSiteDatabase {
public:
    explicit TSiteDatabase(const std::string& name);
    ~TSiteDatabase();
    // Empty when the database is ready; else what failed.
    const std::string& Failure() const { return FFailure; }
    // How a desk connects: as the login in the desks' role.
    std::wstring DeskConnectionString() const;
    // How the site's owner connects (the server's superuser).
    std::wstring OwnerConnectionString() const;

private:
    std::wstring ConnectionString(const std::string& database, const std::string& user) const;
    std::string FName;
    std::string FFailure;
};
