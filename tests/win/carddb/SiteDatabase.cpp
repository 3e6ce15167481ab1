#include "SiteDatabase.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "journal/JournalText.h"

namespace {

const unsigned TimeoutSeconds = 30;

std::string Described(const char* step, const TOdbcStatus& status) {
    return std::string(step) + ": " + status.State + " " + AnsiFromWide(status.Message);
}

std::string ReadSchema() {
    std::ifstream file(VESK_CARDDB_SCHEMA);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TSiteDatabase::TSiteDatabase(const std::string& name) : FName(name) {
    if (!std::getenv("VESK_CARDDB_PORT")) {
        FFailure = "no card database in this session: VESK_CARDDB_PORT is not set";
        return;
    }
    const std::string schema = ReadSchema();
    if (schema.empty()) {
        FFailure = std::string("cannot read the schema ") + VESK_CARDDB_SCHEMA;
        return;
    }
    TOdbcConnection server;
    TOdbcStatus status = server.Connect(ConnectionString("postgres", "postgres"), TimeoutSeconds);
    if (status.Ok()) status = server.Execute(WideFromAnsi("DROP DATABASE IF EXISTS " + FName), {}, TimeoutSeconds);
    if (status.Ok()) status = server.Execute(WideFromAnsi("CREATE DATABASE " + FName), {}, TimeoutSeconds);
    if (!status.Ok()) {
        FFailure = Described("making the database", status);
        return;
    }
    TOdbcConnection site;
    status = site.Connect(OwnerConnectionString(), TimeoutSeconds);
    if (status.Ok()) status = site.Execute(WideFromAnsi(schema), {}, TimeoutSeconds);
    if (status.Ok()) {
        status = site.Execute(L"DO $$ BEGIN CREATE ROLE desk LOGIN IN ROLE vesk_desk; "
                              L"EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$",
                              {}, TimeoutSeconds);
    }
    if (!status.Ok()) FFailure = Described("loading the schema", status);
}

TSiteDatabase::~TSiteDatabase() {
    TOdbcConnection server;
    if (server.Connect(ConnectionString("postgres", "postgres"), TimeoutSeconds).Ok()) {
        server.Execute(WideFromAnsi("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)"), {}, TimeoutSeconds);
    }
}

std::wstring TSiteDatabase::DeskConnectionString() const { return ConnectionString(FName, "desk"); }

std::wstring TSiteDatabase::OwnerConnectionString() const { return ConnectionString(FName, "postgres"); }

std::wstring TSiteDatabase::ConnectionString(const std::string& database, const std::string& user) const {
    const char* port = std::getenv("VESK_CARDDB_PORT");
    return WideFromAnsi("Driver={Vesk PostgreSQL};Server=127.0.0.1;Port=" + std::string(port ? port : "") +
                ";Database=" + database + ";Uid=" + user + ";");
}
