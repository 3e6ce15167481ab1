#pragma once
// One ODBC connection, through the wide API only (some driver managers, Wine's
// among them, do not implement the ANSI connect). Every value goes in as a bound
// parameter: card data comes off a stripe, and a name off the desk. Not shared:
// one thread uses a connection at a time.
#include <windows.h>
#include <sql.h>

#include <string>
#include <vector>

// What a call reported: the SQLSTATE of its first diagnostic ("" for success),
// the server's own error number (SQL Server's lock time-out comes as HY000 with
// 1222) and the driver's text.
struct TOdbcStatus {
    std::string State;
    std::wstring Message;
    long Native = 0;
    bool Ok() const { return State.empty(); }
};

using TOdbcRow = std::vector<std::wstring>;

class TOdbcConnection {
public:
    TOdbcConnection();
    ~TOdbcConnection();
    TOdbcConnection(const TOdbcConnection&) = delete;
    TOdbcConnection& operator=(const TOdbcConnection&) = delete;

    // Connects with a DSN-less connection string, without any prompt; a login
    // that takes longer than timeoutSeconds fails.
    TOdbcStatus Connect(const std::wstring& connectionString, unsigned timeoutSeconds);
    void Disconnect();
    bool Connected() const { return FConnected; }
    // Connected, and the driver has not found the connection dead.
    bool Alive();

    // Runs a statement with its ? parameters bound as text; rows, if given,
    // receives the result's rows (NULL as ""). A statement that takes longer
    // than timeoutSeconds fails.
    TOdbcStatus Execute(const std::wstring& sql, const std::vector<std::wstring>& parameters,
                        unsigned timeoutSeconds, std::vector<TOdbcRow>* rows = nullptr);

private:
    SQLHENV FEnvironment = SQL_NULL_HENV;
    SQLHDBC FConnection = SQL_NULL_HDBC;
    bool FConnected = false;
};
