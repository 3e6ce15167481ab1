# The card database of a build tree's test session: a PostgreSQL server of its
# own (on a free port of 127.0.0.1; its data in a folder of /tmp that the
# postgres account can reach whatever the build tree's parents allow, named in
# BUILD/carddb/data-folder), reached from Wine
# through odbc32 -> unixODBC -> psqlODBC, with the driver named in an
# odbcinst.ini of the session's own. Sourced by wine.sh, not executed.

PG_BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
# The driver's name in the tests' connection strings; on Windows the site's own.
CARDDB_DRIVER="Vesk PostgreSQL"

carddb_env() {  # BUILD_DIR
  local build
  build=$(cd "$1" && pwd)
  export VESK_CARDDB_DIR="$build/carddb"
  export ODBCSYSINI="$VESK_CARDDB_DIR/odbc"
}

# A port that nothing listens on, from 55432 up.
free_carddb_port() {
  local port=55432
  while (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
  echo "$port"
}

# The driver's section; CommLog=0, or psqlODBC writes a log file per process
# into the system's temporary folder.
carddb_odbc_ini() {
  mkdir -p "$ODBCSYSINI"
  cat >"$ODBCSYSINI/odbcinst.ini" <<INI
[$CARDDB_DRIVER]
Description=PostgreSQL Unicode, for the Vesk tests
Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so
CommLog=0
Debug=0
INI
  : >"$ODBCSYSINI/odbc.ini"
}

# A server's data in a new folder of /tmp (printed). PostgreSQL will not run as
# root: the data belong to postgres, which starts the server.
carddb_server_init() {
  local data
  data=$(mktemp -d /tmp/vesk-carddb.XXXXXX)
  chown postgres "$data"
  runuser -u postgres -- "$PG_BIN/initdb" -D "$data/data" -A trust -U postgres -E UTF8 >"$data/initdb.log" 2>&1
  echo "$data"
}

# Also what a test that stops its own server uses to start it again.
carddb_server_start() {  # DATA_FOLDER PORT
  runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$1/data" -w -t 60 -l "$1/server.log" \
    -o "-p $2 -c listen_addresses=127.0.0.1 -k $1 -c fsync=off" start >/dev/null
}

# Fast: the connections are ended at once, as when a site's server goes down.
carddb_server_stop() {  # DATA_FOLDER
  if [ -f "$1/data/postmaster.pid" ]; then
    runuser -u postgres -- "$PG_BIN/pg_ctl" -D "$1/data" -w -t 60 -m fast stop >/dev/null
  fi
}

carddb_start() {  # BUILD_DIR
  carddb_env "$1"
  carddb_stop "$1" 2>/dev/null || true
  rm -rf "$VESK_CARDDB_DIR"
  mkdir -p "$VESK_CARDDB_DIR"
  carddb_odbc_ini
  local data
  data=$(carddb_server_init)
  echo "$data" >"$VESK_CARDDB_DIR/data-folder"
  export VESK_CARDDB_PORT
  VESK_CARDDB_PORT=$(free_carddb_port)
  carddb_server_start "$data" "$VESK_CARDDB_PORT"
}

carddb_stop() {  # BUILD_DIR
  carddb_env "$1"
  [ -f "$VESK_CARDDB_DIR/data-folder" ] || return 0
  local data
  data=$(cat "$VESK_CARDDB_DIR/data-folder")
  carddb_server_stop "$data" || true
  rm -rf "$data" "$VESK_CARDDB_DIR/data-folder"
}

# Runs SQL as the server's superuser (CARDDB_USER: another role): psql -c, or
# a file with -f (- for stdin); CARDDB_PORT names a server other than the
# session's.
carddb_psql() {  # DATABASE psql-arguments...
  local database=$1
  shift
  runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "${CARDDB_PORT:-$VESK_CARDDB_PORT}" \
    -U "${CARDDB_USER:-postgres}" -d "$database" "$@"
}

# A site's card database, made afresh as a site sets it up: it belongs to the
# role vesk_owner (no superuser), which runs the shipped schema in one
# transaction; the logins desk and desk2 are in the desks' role, cardadmin in
# the administrators'. Roles belong to the server: another database may have
# made them.
carddb_site() {  # DATABASE
  local schema role
  schema="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/installer/carddb/postgresql.sql"
  carddb_psql postgres -c "DO \$\$ BEGIN CREATE ROLE vesk_owner LOGIN CREATEROLE;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END \$\$"
  carddb_psql postgres -c "DROP DATABASE IF EXISTS $1 WITH (FORCE)" -c "CREATE DATABASE $1 OWNER vesk_owner"
  CARDDB_USER=vesk_owner carddb_psql "$1" -1 -f - <"$schema"
  for role in "desk LOGIN IN ROLE vesk_desk" "desk2 LOGIN IN ROLE vesk_desk" "cardadmin LOGIN IN ROLE vesk_admin"; do
    carddb_psql "$1" -c "DO \$\$ BEGIN CREATE ROLE $role;
      EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END \$\$"
  done
}
