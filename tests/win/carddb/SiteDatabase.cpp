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

// A script's text with each psql "\ir FILE" line replaced by that file's text
// (FILE beside the script); empty when a file cannot be read.
std::string ScriptText(const std::string& path) {
    std::ifstream file(path);
    std::string text, line;
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    while (std::getline(file, line)) {
        if (line.compare(0, 4, "\\ir ") == 0) {
            const std::string included = ScriptText(folder + line.substr(4));
            if (included.empty()) return "";
            text += included;
        } else {
            text += line + "\n";
        }
    }
    return text;
}

// Makes a role of the server's, which may be there already:
// roles belong to the server, and test programs run side by side.
TOdbcStatus MakeRole(TOdbcConnection& server, const std::string& role) {
    return server.Execute(WideFromAnsi("DO $$ BEGIN CREATE ROLE " + role +
                                       "; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$"),
                          {}, TimeoutSeconds);
}

}  // namespace

TSiteDatabase::TSiteDatabase(const std::string& name, const std::string& script) : FName(name) {
    if (!std::getenv("VESK_CARDDB_PORT")) {
        FFailure = "no card database in this session: VESK_CARDDB_PORT is not set";
        return;
    }
    TOdbcConnection server;
    TOdbcStatus status = server.Connect(ConnectionString("postgres", "postgres"), TimeoutSeconds);
    // The owner makes the desks' roles itself, as a site's owner may.
    if (status.Ok()) status = MakeRole(server, "vesk_owner LOGIN CREATEROLE");
    if (status.Ok()) status = server.Execute(WideFromAnsi("DROP DATABASE IF EXISTS " + FName), {}, TimeoutSeconds);
    if (status.Ok()) {
        status = server.Execute(WideFromAnsi("CREATE DATABASE " + FName + " OWNER vesk_owner"), {}, TimeoutSeconds);
    }
    if (!status.Ok()) {
        FFailure = Described("making the database", status);
        return;
    }
    status = RunScript(script);
    if (!status.Ok()) {
        FFailure = Described(("running " + script).c_str(), status);
        return;
    }
    for (const char* login : {"desk LOGIN IN ROLE vesk_desk", "desk2 LOGIN IN ROLE vesk_desk",
                              "cardadmin LOGIN IN ROLE vesk_admin"}) {
        if (status.Ok()) status = MakeRole(server, login);
    }
    if (!status.Ok()) FFailure = Described("making the logins", status);
}

TSiteDatabase::~TSiteDatabase() {
    TOdbcConnection server;
    if (server.Connect(ConnectionString("postgres", "postgres"), TimeoutSeconds).Ok()) {
        server.Execute(WideFromAnsi("DROP DATABASE IF EXISTS " + FName + " WITH (FORCE)"), {}, TimeoutSeconds);
    }
}

TOdbcStatus TSiteDatabase::RunScript(const std::string& script) const {
    const std::string text = ScriptText(std::string(VESK_PROJECT_FOLDER) + "/" + script);
    if (text.empty()) return {"HY000", WideFromAnsi("cannot read " + script)};
    TOdbcConnection owner;
    TOdbcStatus status = owner.Connect(OwnerConnectionString(), TimeoutSeconds);
    // One string is one transaction, as psql -1 runs it.
    if (status.Ok()) status = owner.Execute(WideFromAnsi(text), {}, TimeoutSeconds);
    return status;
}

std::wstring TSiteDatabase::DeskConnectionString() const { return ConnectionString(FName, "desk"); }

std::wstring TSiteDatabase::SecondDeskConnectionString() const { return ConnectionString(FName, "desk2"); }

std::wstring TSiteDatabase::AdminConnectionString() const { return ConnectionString(FName, "cardadmin"); }

std::wstring TSiteDatabase::OwnerConnectionString() const { return ConnectionString(FName, "vesk_owner"); }

std::wstring TSiteDatabase::SuperuserConnectionString() const { return ConnectionString(FName, "postgres"); }

std::wstring TSiteDatabase::ConnectionString(const std::string& database, const std::string& user) const {
    const char* port = std::getenv("VESK_CARDDB_PORT");
    return WideFromAnsi("Driver={Vesk PostgreSQL};Server=127.0.0.1;Port=" + std::string(port ? port : "") +
                ";Database=" + database + ";Uid=" + user + ";");
}
