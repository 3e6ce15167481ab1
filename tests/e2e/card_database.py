"""Card databases for the tests on the rig's PostgreSQL servers (scripts/lib/carddb.sh):
the session's shared server, or a server of a test's own that it stops and starts."""
import os
import shutil
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CARDDB_SH = ROOT / "scripts" / "lib" / "carddb.sh"
# psql's field and record separators: no card line holds them.
FIELD, RECORD = "\x1f", "\x1e"


def carddb(function, *args, port=None, input=None):
    """Runs a function of carddb.sh (port: the server, when not the session's); its output."""
    env = dict(os.environ, **({"CARDDB_PORT": str(port)} if port else {}))
    run = subprocess.run(["bash", "-c", f'source "{CARDDB_SH}" && "$@"', "carddb", function, *map(str, args)],
                         env=env, input=input, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise RuntimeError(f"{function} {' '.join(map(str, args))}: exit code {run.returncode}, {run.stderr}")
    return run.stdout


class SiteDatabase:
    """A database made from the shipped schema by its owner role, with the login desk
    in role vesk_desk, as a site's administrator sets it up (carddb.sh's carddb_site).
    The tests read it as the server's superuser."""

    def __init__(self, name, port):
        self.name, self.port = name, port
        carddb("carddb_site", name, port=port)

    def psql(self, database, *args, input=None):
        return carddb("carddb_psql", database, *args, port=self.port, input=input)

    def connection_string(self):
        return f"Driver={{Vesk PostgreSQL}};Server=127.0.0.1;Port={self.port};Database={self.name};Uid=desk;"

    def rows(self, query):
        """The rows of a query, as tuples of texts."""
        out = self.psql(self.name, "-A", "-t", "-F", FIELD, "-R", RECORD, "-c", query)
        return [tuple(record.split(FIELD)) for record in out.rstrip("\n").split(RECORD) if record]

    def drop(self):
        self.psql("postgres", "-c", f"DROP DATABASE IF EXISTS {self.name} WITH (FORCE)")


class PrivateServer:
    """A PostgreSQL server of the test's own, as a site's server that goes down and
    comes back: the session's server is shared by tests that run beside it."""

    def __init__(self):
        self.data = carddb("carddb_server_init").strip()
        self.port = carddb("free_carddb_port").strip()
        self.start()

    def start(self):
        carddb("carddb_server_start", self.data, self.port)

    def stop(self):
        carddb("carddb_server_stop", self.data)

    def remove(self):
        self.stop()
        shutil.rmtree(self.data)
