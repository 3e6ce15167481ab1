#include "carddb/Odbc.h"

#include <sqlext.h>

namespace {

// The status of a call: success, or its first diagnostic record.
TOdbcStatus StatusOf(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle) {
    if (SQL_SUCCEEDED(result) || result == SQL_NO_DATA) return {};
    SQLWCHAR state[6] = {};
    SQLWCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    TOdbcStatus status;
    if (SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, text, 1024, &length))) {
        for (int i = 0; i < 5 && state[i]; ++i) status.State += static_cast<char>(state[i]);
        status.Message.assign(reinterpret_cast<const wchar_t*>(text));
        status.Native = native;
    }
    // A failure without a record (a driver manager that cannot load) still fails.
    if (status.State.empty()) status.State = "HY000";
    return status;
}

class TStatement {
public:
    explicit TStatement(SQLHDBC connection) { SQLAllocHandle(SQL_HANDLE_STMT, connection, &FHandle); }
    ~TStatement() {
        if (FHandle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, FHandle);
    }
    SQLHSTMT Handle() const { return FHandle; }

private:
    SQLHSTMT FHandle = SQL_NULL_HSTMT;
};

TOdbcStatus BindText(SQLHSTMT statement, SQLUSMALLINT number, const std::wstring& value, SQLLEN& length) {
    length = static_cast<SQLLEN>(value.size() * sizeof(wchar_t));
    const SQLULEN size = value.empty() ? 1 : value.size();
    return StatusOf(SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, size, 0,
                                     const_cast<wchar_t*>(value.c_str()), length, &length),
                    SQL_HANDLE_STMT, statement);
}

TOdbcStatus FetchRows(SQLHSTMT statement, std::vector<TOdbcRow>& rows) {
    SQLSMALLINT columns = 0;
    TOdbcStatus status = StatusOf(SQLNumResultCols(statement, &columns), SQL_HANDLE_STMT, statement);
    for (SQLRETURN fetched; status.Ok() && columns > 0 && (fetched = SQLFetch(statement)) != SQL_NO_DATA;) {
        status = StatusOf(fetched, SQL_HANDLE_STMT, statement);
        TOdbcRow row;
        for (SQLUSMALLINT c = 1; status.Ok() && c <= columns; ++c) {
            SQLWCHAR value[1024] = {};
            SQLLEN length = 0;
            status = StatusOf(SQLGetData(statement, c, SQL_C_WCHAR, value, sizeof value, &length),
                              SQL_HANDLE_STMT, statement);
            row.emplace_back(length == SQL_NULL_DATA ? L"" : reinterpret_cast<const wchar_t*>(value));
        }
        if (status.Ok()) rows.push_back(std::move(row));
    }
    return status;
}

}  // namespace

TOdbcConnection::TOdbcConnection() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &FEnvironment);
    SQLSetEnvAttr(FEnvironment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

TOdbcConnection::~TOdbcConnection() {
    Disconnect();
    if (FEnvironment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, FEnvironment);
}

TOdbcStatus TOdbcConnection::Connect(const std::wstring& connectionString, unsigned timeoutSeconds) {
    Disconnect();
    TOdbcStatus status =
        StatusOf(SQLAllocHandle(SQL_HANDLE_DBC, FEnvironment, &FConnection), SQL_HANDLE_ENV, FEnvironment);
    if (!status.Ok()) return status;
    SQLSetConnectAttrW(FConnection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{timeoutSeconds}), 0);
    SQLSetConnectAttrW(FConnection, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{timeoutSeconds}),
                       0);
    std::wstring text = connectionString;
    SQLSMALLINT length = 0;
    status = StatusOf(SQLDriverConnectW(FConnection, nullptr, reinterpret_cast<SQLWCHAR*>(&text[0]),
                                        static_cast<SQLSMALLINT>(text.size()), nullptr, 0, &length,
                                        SQL_DRIVER_NOPROMPT),
                      SQL_HANDLE_DBC, FConnection);
    FConnected = status.Ok();
    if (!FConnected) Disconnect();
    return status;
}

bool TOdbcConnection::Alive() {
    if (!FConnected) return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN result = SQLGetConnectAttrW(FConnection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return !SQL_SUCCEEDED(result) || dead != SQL_CD_TRUE;
}

void TOdbcConnection::Disconnect() {
    if (FConnection == SQL_NULL_HDBC) return;
    if (FConnected) SQLDisconnect(FConnection);
    SQLFreeHandle(SQL_HANDLE_DBC, FConnection);
    FConnection = SQL_NULL_HDBC;
    FConnected = false;
}

TOdbcStatus TOdbcConnection::Execute(const std::wstring& sql, const std::vector<std::wstring>& parameters,
                                     unsigned timeoutSeconds, std::vector<TOdbcRow>* rows) {
    if (!FConnected) return {"08003", L"Not connected."};
    TStatement statement(FConnection);
    if (statement.Handle() == SQL_NULL_HSTMT) return StatusOf(SQL_ERROR, SQL_HANDLE_DBC, FConnection);
    SQLSetStmtAttrW(statement.Handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN{timeoutSeconds}),
                    0);
    std::vector<SQLLEN> lengths(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        const TOdbcStatus bound =
            BindText(statement.Handle(), static_cast<SQLUSMALLINT>(i + 1), parameters[i], lengths[i]);
        if (!bound.Ok()) return bound;
    }
    std::wstring text = sql;
    const TOdbcStatus status =
        StatusOf(SQLExecDirectW(statement.Handle(), reinterpret_cast<SQLWCHAR*>(&text[0]), SQL_NTS),
                 SQL_HANDLE_STMT, statement.Handle());
    if (!status.Ok() || !rows) return status;
    return FetchRows(statement.Handle(), *rows);
}
