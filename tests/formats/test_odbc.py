"""The odbc format loading into real databases through their ODBC drivers, compared with the SQLite export of
the same forms cell by cell.

Three targets: SQLite through the "SQLite3" driver (a file), PostgreSQL through psqlODBC ("PostgreSQL
Unicode") and MariaDB through its own driver ("MariaDB Unicode"). The servers are initialised in temporary
directories, listen only on Unix sockets there (no TCP), run as the user "nobody" under root, and are stopped
whatever the tests do. The drivers are registered in an odbcinst.ini of a temporary directory (ODBCSYSINI), so
the machine's own ODBC settings play no part.
"""

import glob
import json
import math
import os
import pwd
import shutil
import signal
import sqlite3
import struct
import subprocess
import tempfile
import time

import pytest

from test_postgresql import SAMPLES, Server, quoted, sample_source, server_bindir, sqlite_rows

TOOL = os.environ.get("CORVANE_WRITE_FORMATS", "")
CLI = os.environ.get("CORVANE_CLI", "")
PASSWORD = "S3cret;pw{x}"
DRIVER_FILES = {"SQLite3": "libsqlite3odbc.so", "PostgreSQL Unicode": "psqlodbcw.so",
                "MariaDB Unicode": "libmaodbc.so"}


def driver_file(name):
    for pattern in ("/usr/lib/*/odbc/", "/usr/lib/odbc/", "/usr/lib64/"):
        found = sorted(glob.glob(pattern + DRIVER_FILES[name]))
        if found:
            return found[0]
    return None


def odbc_settings(home, commlog):
    """The environment of the programs under test: an odbcinst.ini in home naming the three drivers by their
    files, psqlODBC's communication log on or off."""
    lines = []
    for name in DRIVER_FILES:
        path = driver_file(name)
        if path:
            lines += ["[%s]" % name, "Driver=%s" % path]
            if name.startswith("PostgreSQL"):
                lines += ["CommLog=%d" % commlog, "Debug=0"]
            lines.append("")
    with open(os.path.join(home, "odbcinst.ini"), "w") as f:
        f.write("\n".join(lines))
    open(os.path.join(home, "odbc.ini"), "w").close()
    return dict(os.environ, ODBCSYSINI=home, ODBCINI=os.path.join(home, "odbc.ini"))


@pytest.fixture(scope="module")
def odbc_env():
    home = tempfile.mkdtemp(prefix="corvane-odbc-")
    try:
        yield odbc_settings(home, 0)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def as_nobody():
    if os.geteuid() != 0:
        return None
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("the servers refuse root and there is no unprivileged user 'nobody' to run them")
    if shutil.which("runuser") is None:
        pytest.skip("runuser is needed to start the servers as 'nobody'")
    return "nobody"


def owned_home(prefix, user):
    home = tempfile.mkdtemp(prefix=prefix)
    if user:
        entry = pwd.getpwnam(user)
        os.chown(home, entry.pw_uid, entry.pw_gid)
    os.chmod(home, 0o755)
    return home


# ---------------------------------------------------------------------------------------------------------
# The three targets: each makes a new empty database, names it in a connection string, and reads a table
# back as rows of Python values (None for NULL).

class SqliteTarget:
    name = "SQLite3"

    def __init__(self, home):
        self.home, self.count = home, 0

    def new_database(self):
        self.count += 1
        return os.path.join(self.home, "load%d.db" % self.count)

    def connection(self, database, password=None):
        return "DRIVER={SQLite3};Database=%s" % database + (";PWD=%s" % password if password else "")

    def rows(self, database, table, columns):
        return sqlite_rows(database, "SELECT %s FROM %s ORDER BY rowid" % (
            ", ".join(quoted(c) for c in columns), quoted(table)))

    def columns(self, database, table):
        return [r[0] for r in sqlite_rows(database, "SELECT name FROM pragma_table_info(?) ORDER BY cid", table)]

    def tables(self, database):
        if not os.path.exists(database):
            return set()
        return {r[0] for r in sqlite_rows(database, "SELECT name FROM sqlite_master WHERE type = 'table'")}

    def kill(self):
        pass


class PostgresTarget:
    name = "PostgreSQL Unicode"

    def __init__(self, server):
        self.server = server

    def new_database(self):
        self.server.count += 1
        name = "odbc%d" % self.server.count
        self.server.psql("postgres", "-c", 'CREATE DATABASE "%s" OWNER loader ENCODING \'UTF8\' '
                                           'TEMPLATE template0' % name)
        return name

    def connection(self, database, password=PASSWORD):
        return "DRIVER={PostgreSQL Unicode};Servername=%s;Port=5432;Database=%s;UID=loader;PWD={%s}" % (
            self.server.home, database, password.replace("}", "}}"))

    def rows(self, database, table, columns):
        # Each row as one JSON array, so that the values keep their kinds.
        sql = "SELECT json_build_array(%s)::text FROM %s" % (", ".join(quoted(c) for c in columns), quoted(table))
        return [json.loads(r[0]) for r in self.server.query(database, sql)]

    def columns(self, database, table):
        return [r[0] for r in self.server.query(
            database, "SELECT attname FROM pg_attribute WHERE attrelid = '%s'::regclass AND attnum > 0 "
                      "AND NOT attisdropped ORDER BY attnum" % quoted(table).replace("'", "''"))]

    def tables(self, database):
        return {r[0] for r in self.server.query(database, "SELECT tablename FROM pg_tables WHERE "
                                                          "schemaname = 'public'")}


class MariaDbServer:
    def __init__(self, home, user):
        self.home, self.user, self.count = home, user, 0
        self.socket = os.path.join(home, "socket")
        self.process = None

    def command(self, *args):
        command = list(args)
        return ["runuser", "-u", self.user, "--"] + command if self.user else command

    def start(self):
        self.process = subprocess.Popen(self.command(
            "mariadbd", "--no-defaults", "--datadir=" + os.path.join(self.home, "data"),
            "--socket=" + self.socket, "--skip-networking", "--pid-file=" + os.path.join(self.home, "pid"),
            "--log-error=" + os.path.join(self.home, "error.log"), "--character-set-server=utf8mb4",
            "--collation-server=utf8mb4_bin", "--innodb-buffer-pool-size=32M", "--innodb-log-file-size=16M",
            "--skip-log-bin", "--innodb-flush-log-at-trx-commit=0"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while time.time() < deadline:
            if os.path.exists(self.socket) and self.sql("", "SELECT 1", check=False).returncode == 0:
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.2)
        with open(os.path.join(self.home, "error.log")) as log:
            raise AssertionError("mariadbd did not start: " + log.read()[-2000:])

    def stop(self, immediately=False):
        if self.process is not None and self.process.poll() is None:
            # The server itself, by the number in its pid file (runuser stands between it and this process).
            try:
                with open(os.path.join(self.home, "pid")) as f:
                    os.kill(int(f.read().strip()), signal.SIGKILL if immediately else signal.SIGTERM)
            except (OSError, ValueError):
                self.process.terminate()
            try:
                self.process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def sql(self, database, sql, check=True):
        command = ["mariadb", "--no-defaults", "-S", self.socket, "-u", "root", "-N", "-B", "-r",
                   "--default-character-set=utf8mb4", "-e", sql] + ([database] if database else [])
        result = subprocess.run(command, capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError("mariadb failed: " + result.stderr)
        return result


class MariaDbTarget:
    name = "MariaDB Unicode"

    def __init__(self, server):
        self.server = server

    def new_database(self):
        self.server.count += 1
        name = "odbc%d" % self.server.count
        self.server.sql("", "CREATE DATABASE `%s` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin; "
                            "GRANT ALL ON `%s`.* TO 'loader'@'localhost'" % (name, name))
        return name

    def connection(self, database, password=PASSWORD):
        return "DRIVER={MariaDB Unicode};SOCKET=%s;DATABASE=%s;UID=loader;PWD={%s}" % (
            self.server.socket, database, password.replace("}", "}}"))

    def rows(self, database, table, columns):
        sql = "SELECT JSON_ARRAY(%s) FROM %s" % (", ".join(mariadb_quoted(c) for c in columns),
                                                 mariadb_quoted(table))
        out = self.server.sql(database, sql).stdout
        return [json.loads(line) for line in out.split("\n") if line]

    def columns(self, database, table):
        out = self.server.sql(database, "SELECT column_name FROM information_schema.columns WHERE "
                                        "table_schema = DATABASE() AND table_name = '%s' ORDER BY "
                                        "ordinal_position" % table.replace("\\", "\\\\").replace("'", "''")).stdout
        return [line for line in out.split("\n") if line]

    def tables(self, database):
        out = self.server.sql(database, "SELECT table_name FROM information_schema.tables WHERE "
                                        "table_schema = DATABASE()").stdout
        return {line for line in out.split("\n") if line}


def mariadb_quoted(name):
    return "`" + name.replace("`", "``") + "`"


@pytest.fixture(scope="module")
def sqlite_target(odbc_env):
    if driver_file("SQLite3") is None:
        pytest.skip("the SQLite3 ODBC driver (Debian libsqliteodbc) is not installed")
    home = tempfile.mkdtemp(prefix="corvane-odbc-sqlite-")
    try:
        yield SqliteTarget(home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


@pytest.fixture(scope="module")
def postgres_target(odbc_env):
    if driver_file("PostgreSQL Unicode") is None:
        pytest.skip("psqlODBC (Debian odbc-postgresql) is not installed")
    bindir = server_bindir()
    if bindir is None or shutil.which("psql") is None:
        pytest.skip("no PostgreSQL server programs (Debian postgresql) are installed")
    user = as_nobody()
    home = owned_home("corvane-odbc-pg-", user)
    srv = Server(bindir, home, user)
    data = os.path.join(home, "data")
    started = False
    try:
        init = srv.run_as_owner(os.path.join(bindir, "initdb"), "-D", data, "-U", "corvane", "--auth=trust",
                                "-E", "UTF8", "--locale=C", "--no-sync")
        assert init.returncode == 0, init.stdout + init.stderr
        # The loader signs in with a password; the test's own superuser needs none.
        hba = os.path.join(data, "pg_hba.conf")
        with open(hba) as f:
            rules = f.read()
        with open(hba, "w") as f:
            f.write("local all loader scram-sha-256\n" + rules)
        options = "-c listen_addresses='' -c unix_socket_directories='%s' -c fsync=off" % home
        start = srv.run_as_owner(os.path.join(bindir, "pg_ctl"), "-D", data, "-l", os.path.join(home, "log"),
                                 "-o", options, "-w", "start")
        started = True
        assert start.returncode == 0, start.stdout + start.stderr
        srv.psql("postgres", "-c", "CREATE ROLE loader LOGIN PASSWORD '%s'" % PASSWORD.replace("'", "''"))
        target = PostgresTarget(srv)
        target.data, target.options = data, options
        yield target
    finally:
        if started:
            srv.run_as_owner(os.path.join(bindir, "pg_ctl"), "-D", data, "-m", "immediate", "-w", "stop")
        shutil.rmtree(home, ignore_errors=True)


@pytest.fixture(scope="module")
def mariadb_target(odbc_env):
    if driver_file("MariaDB Unicode") is None:
        pytest.skip("the MariaDB ODBC driver (Debian odbc-mariadb) is not installed")
    if shutil.which("mariadbd") is None or shutil.which("mariadb-install-db") is None:
        pytest.skip("no MariaDB server (Debian mariadb-server) is installed")
    user = as_nobody()
    home = owned_home("corvane-odbc-maria-", user)
    srv = MariaDbServer(home, user)
    try:
        init = subprocess.run(srv.command("mariadb-install-db", "--no-defaults", "--datadir=" +
                                          os.path.join(home, "data"), "--auth-root-authentication-method=normal",
                                          "--skip-test-db"), capture_output=True, text=True, cwd=home)
        assert init.returncode == 0, init.stdout + init.stderr
        srv.start()
        srv.sql("", "CREATE USER 'loader'@'localhost' IDENTIFIED BY '%s'" % PASSWORD.replace("'", "''"))
        yield MariaDbTarget(srv)
    finally:
        srv.stop()
        shutil.rmtree(home, ignore_errors=True)


TARGETS = ["sqlite_target", "postgres_target", "mariadb_target"]


@pytest.fixture(params=TARGETS)
def target(request):
    return request.getfixturevalue(request.param)


# ---------------------------------------------------------------------------------------------------------

def load(env, connection, source, *options):
    """Loads a sample database or a fixture through the odbc format; returns (status, output)."""
    result = subprocess.run([TOOL, "--odbc", connection] + list(source) + list(options), capture_output=True,
                            text=True, env=env)
    return result.returncode, result.stdout + result.stderr


def cli_source(name):
    """The sample database name as corvane-cli takes it."""
    source = sample_source(name)
    return [source[1]] + (["--depath", source[3]] if len(source) > 2 else [])


def sqlite_export(tmp_path, source, *options):
    sqlite_file = os.path.join(str(tmp_path), "export.sqlite")
    result = subprocess.run([TOOL, "--sqlite", sqlite_file] + list(source) + list(options), capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    return sqlite_file


def single(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def same_value(lite, loaded):
    if lite is None or loaded is None:
        return lite is None and loaded is None
    if isinstance(lite, (int, float)) and not isinstance(lite, bool):
        if isinstance(loaded, str):
            loaded = float(loaded)
        if isinstance(lite, int) and isinstance(loaded, int):
            return lite == loaded
        # A double within its own precision, or a single's column that holds the single.
        return math.isclose(float(loaded), lite, rel_tol=1e-14, abs_tol=1e-300) or \
            single(float(loaded)) == single(float(lite))
    return str(loaded) == lite


FORMS_COLUMNS = ["form_name", "table_name", "data_file", "record_count", "version", "code_page", "error",
                 "selection", "rejected_count", "warning"]
REJECTED_COLUMNS = ["form_name", "table_name", "record", "field_name", "stored_text", "reason"]


def compare_with_sqlite(target, database, sqlite_file):
    """Every table of the SQLite export against the loaded one, cell by cell, "_forms" and "_rejected"
    included. A time of 24:00:00 is no ODBC time: where the SQLite file holds one, the load has NULL and a
    line of "_rejected" more. Returns the tables compared."""
    tables = [r[0] for r in sqlite_rows(sqlite_file, 'SELECT table_name FROM "_forms" WHERE table_name IS NOT NULL')]
    assert tables
    midnights = []
    for table in tables:
        names = [r[0] for r in sqlite_rows(sqlite_file, "SELECT name FROM pragma_table_info(?) ORDER BY cid", table)]
        assert target.columns(database, table) == names, table
        lite = sqlite_rows(sqlite_file, "SELECT %s FROM %s ORDER BY rowid" % (
            ", ".join(quoted(n) for n in names), quoted(table)))
        loaded = target.rows(database, table, names)
        assert len(loaded) == len(lite), table
        for row, (lite_row, loaded_row) in enumerate(zip(lite, loaded)):
            for name, lite_value, loaded_value in zip(names, lite_row, loaded_row):
                if lite_value == "24:00:00":
                    assert loaded_value is None, (table, name)
                    midnights.append((table, name))
                    continue
                assert same_value(lite_value, loaded_value), (table, name, row, lite_value, loaded_value)
    lite_forms = sqlite_rows(sqlite_file, 'SELECT %s FROM "_forms" ORDER BY rowid' % ", ".join(FORMS_COLUMNS))
    loaded_forms = target.rows(database, "_forms", FORMS_COLUMNS)
    moved = {}
    for table, _ in midnights:
        moved[table] = moved.get(table, 0) + 1
    expected_forms = [list(r) for r in lite_forms]
    for row in expected_forms:
        row[8] += moved.get(row[1], 0)
    assert [[str(v) if v is not None else None for v in r] for r in loaded_forms] == \
        [[str(v) if v is not None else None for v in r] for r in expected_forms]
    lite_rejected = sqlite_rows(sqlite_file, 'SELECT %s FROM "_rejected"' % ", ".join(REJECTED_COLUMNS))
    loaded_rejected = target.rows(database, "_rejected", REJECTED_COLUMNS)
    extra = [r for r in loaded_rejected if r[5] == "no time of day" and r[4] == "240000"]
    assert [[str(v) for v in r] for r in loaded_rejected if r not in extra] == \
        [[str(v) for v in r] for r in lite_rejected]
    assert sorted((r[1], r[3]) for r in extra) == sorted(midnights)
    return tables


@pytest.mark.parametrize("sample", SAMPLES)
def test_every_sample_database_loads_equal_to_the_sqlite_export(odbc_env, target, tmp_path, sample):
    sqlite_file = sqlite_export(tmp_path, sample_source(sample), "--select", "A")
    database = target.new_database()
    status, output = load(odbc_env, target.connection(database), sample_source(sample), "--select", "A")
    assert status == 0, output
    compare_with_sqlite(target, database, sqlite_file)


@pytest.mark.parametrize("fixture", ["7", "rejects", "escapes", "hostile-names", "long-numbers"])
def test_typed_values_rejected_values_and_hostile_names_load_equal(odbc_env, target, tmp_path, fixture):
    """Every field kind with accents, NULLs and a deleted record; values no column holds (no calendar day,
    no time of day, NaN, the infinities, 24:00:00, a choice of 40,000 characters, 2^63 and -1e20 in an
    eight-byte whole number); texts with backslashes and line ends; reserved words, quotes of every dialect
    and accents as names."""
    source = ["--fixture", fixture, "--select", "A"]
    sqlite_file = sqlite_export(tmp_path, source)
    database = target.new_database()
    status, output = load(odbc_env, target.connection(database), source)
    assert status == 0, output
    tables = compare_with_sqlite(target, database, sqlite_file)
    if fixture == "rejects":
        rejected = target.rows(database, "_rejected", ["record", "field_name", "reason"])
        assert [2, "At", "no time of day"] in [[int(r[0]), r[1], r[2]] for r in rejected]
    if fixture == "hostile-names":
        assert set(tables) == {"select", "O'Brien \"Order\" `x`", "orders"}
        assert target.columns(database, "select") == ["from", 'say_"hi"', "back`tick", "a_b", "Größe",
                                                       "_deleted"]


def test_a_second_load_without_drop_refuses_and_names_the_tables(odbc_env, target, tmp_path):
    source = sample_source("v5")
    database = target.new_database()
    connection = target.connection(database)
    assert load(odbc_env, connection, source)[0] == 0
    before = target.rows(database, "Customers", ["Name"])
    status, output = load(odbc_env, connection, source)
    assert status == 1
    assert 'the database has tables of these names already: "_forms", "_rejected", "Configuration", ' \
           '"Customers", "Orders/Returns"; nothing was written' in output
    assert target.rows(database, "Customers", ["Name"]) == before
    # With the tables dropped first the load replaces them.
    status, output = load(odbc_env, connection, source, "--drop")
    assert status == 0, output
    assert target.rows(database, "Customers", ["Name"]) == before
    assert len(target.rows(database, "_forms", ["form_name"])) == 3


def test_the_command_line_loads_and_never_shows_the_password(odbc_env, target, tmp_path):
    database = target.new_database()
    connection = target.connection(database, password=PASSWORD)
    result = subprocess.run([CLI, "export"] + cli_source("v6") + ["--format", "odbc", "--out", connection],
                            capture_output=True, text=True, env=odbc_env)
    assert result.returncode == 0, result.stderr
    assert "forms exported to " in result.stderr
    assert PASSWORD not in result.stderr + result.stdout
    assert "S3cret" not in result.stderr + result.stdout
    assert "Customers" in target.tables(database)
    forms = target.rows(database, "_forms", FORMS_COLUMNS)
    assert all("S3cret" not in json.dumps(r) for r in forms)
    # Refused again: the message names the data source, not the password.
    again = subprocess.run([CLI, "export"] + cli_source("v6") + ["--format", "odbc", "--out", connection],
                           capture_output=True, text=True, env=odbc_env)
    assert again.returncode == 1
    assert "S3cret" not in again.stderr
    assert "already" in again.stderr


def new_driver_logs(before, started):
    return [p for p in set(glob.glob("/tmp/psqlodbc_*") + glob.glob("/tmp/mylog_*")) - before
            if os.path.isfile(p) and os.path.getmtime(p) >= started]


def test_no_password_reaches_the_drivers_log(postgres_target, tmp_path):
    """Debian's psqlODBC writes a communication log under /tmp (CommLog=1 in its odbcinst.ini, as in the
    odbcinst.ini of this test), with the password it connects with. A connection string with a password
    loads without that log; one without (the server's own user, trusted) still writes it. The logs of this
    test are removed again."""
    odbc_env = odbc_settings(str(tmp_path), 1)
    started = time.time() - 1
    before = set(glob.glob("/tmp/psqlodbc_*") + glob.glob("/tmp/mylog_*"))
    database = postgres_target.new_database()
    logs = []
    try:
        status, output = load(odbc_env, postgres_target.connection(database), sample_source("v5"))
        assert status == 0, output
        logs = new_driver_logs(before, started)
        for path in logs:
            with open(path, "rb") as f:
                assert b"S3cret" not in f.read(), path
        trusted = "DRIVER={PostgreSQL Unicode};Servername=%s;Port=5432;Database=%s;UID=corvane" % (
            postgres_target.server.home, database)
        status, output = load(odbc_env, trusted, sample_source("v5"), "--drop")
        assert status == 0, output
        logs = new_driver_logs(before, started)
        assert logs, "psqlODBC wrote no log under /tmp"
    finally:
        for path in logs:
            os.remove(path)


@pytest.mark.parametrize("why, change, words", [
    ("wrong password", lambda c: c.replace("PWD={S3cret;pw{x}}}", "PWD={wrong}"), "loader"),
    ("no such driver", lambda c: c.replace("{PostgreSQL Unicode}", "{No Such Driver}"), "No Such Driver"),
    ("no such database", lambda c: c.replace("Database=", "Database=missing"), "missing"),
])
def test_a_connection_that_fails_is_one_clear_line_without_the_password(odbc_env, postgres_target, why,
                                                                        change, words):
    database = postgres_target.new_database()
    connection = change(postgres_target.connection(database))
    assert connection != postgres_target.connection(database), why
    result = subprocess.run([CLI, "export"] + cli_source("v5") + ["--format", "odbc", "--out", connection],
                            capture_output=True, text=True, env=odbc_env)
    assert result.returncode == 1
    assert "cannot connect" in result.stderr and words in result.stderr, result.stderr
    assert "S3cret" not in result.stderr and "wrong" not in result.stderr
    assert postgres_target.tables(database) == set()


def test_a_read_only_database_fails_each_form_in_one_line_and_leaves_nothing(odbc_env, postgres_target):
    database = postgres_target.new_database()
    postgres_target.server.psql("postgres", "-c", "ALTER DATABASE %s SET default_transaction_read_only = on"
                                % database)
    result = subprocess.run([CLI, "export"] + cli_source("v5") + ["--format", "odbc", "--out",
                                                                  postgres_target.connection(database)],
                            capture_output=True, text=True, env=odbc_env)
    assert result.returncode == 1
    assert "read-only transaction" in result.stderr and "Database=%s" % database in result.stderr
    assert "S3cret" not in result.stderr
    assert "0 of 3 forms exported" in result.stderr
    assert postgres_target.tables(database) == set()


def test_a_user_without_the_right_to_create_tables_leaves_nothing(odbc_env, postgres_target):
    database = postgres_target.new_database()
    postgres_target.server.psql(database, "-c", "ALTER SCHEMA public OWNER TO corvane; "
                                                "REVOKE CREATE ON SCHEMA public FROM PUBLIC")
    status, output = load(odbc_env, postgres_target.connection(database), sample_source("v5"))
    assert status == 1
    assert "permission denied" in output
    assert postgres_target.tables(database) == set()


def test_a_server_that_refuses_inserts_of_many_rows_gets_one_row_a_set(odbc_env, postgres_target, tmp_path):
    """A server may take no INSERT of a list of rows: here every new table gets a trigger that refuses a
    statement of more than one row. The form starts again with arrays of parameters, and loads whole."""
    database = postgres_target.new_database()
    postgres_target.server.psql(database, "-c", """
        CREATE SEQUENCE refusals;
        GRANT ALL ON refusals TO loader;
        CREATE FUNCTION one_row_a_statement() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN
            IF (SELECT count(*) FROM inserted) > 1 THEN
                -- A sequence counts what a rollback takes back.
                PERFORM nextval('refusals');
                RAISE EXCEPTION 'one row a statement';
            END IF;
            RETURN NULL;
        END $$;
        CREATE FUNCTION guard_new_tables() RETURNS event_trigger LANGUAGE plpgsql AS $$
        DECLARE command record;
        BEGIN
            FOR command IN SELECT * FROM pg_event_trigger_ddl_commands() WHERE command_tag = 'CREATE TABLE' LOOP
                EXECUTE format('CREATE TRIGGER one_row AFTER INSERT ON %s REFERENCING NEW TABLE AS inserted '
                               'FOR EACH STATEMENT EXECUTE FUNCTION one_row_a_statement()', command.object_identity);
            END LOOP;
        END $$;
        CREATE EVENT TRIGGER guard ON ddl_command_end EXECUTE FUNCTION guard_new_tables();""")
    source = ["--fixture", "some-rows"]
    sqlite_file = sqlite_export(tmp_path, source)
    connection = postgres_target.connection(database)
    # The trigger works: a list of two rows is refused.
    postgres_target.server.psql(database, "-c", "CREATE TABLE probe (a integer)")
    refused = postgres_target.server.psql(database, "-c", "INSERT INTO probe VALUES (1), (2)", check=False)
    assert "one row a statement" in refused.stderr
    status, output = load(odbc_env, connection, source)
    assert status == 0, output
    compare_with_sqlite(postgres_target, database, sqlite_file)
    # The probe's refusal and the load's first list of rows; none after it.
    assert postgres_target.server.query(database, "SELECT last_value FROM refusals") == [["2"]]


def start_loading(env, connection, tmp_path):
    many = os.path.join(str(tmp_path), "many")
    os.mkdir(many)
    written = subprocess.run([TOOL, "--write-database", "many-rows", "--into", many], capture_output=True, text=True)
    assert written.returncode == 0, written.stderr
    return subprocess.Popen([CLI, "export", many, "--format", "odbc", "--out", connection],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def wait_for(condition, process, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition():
            return True
        if process.poll() is not None:
            return False
        time.sleep(0.02)
    return False


def test_a_server_killed_mid_load_leaves_no_table(odbc_env, postgres_target, tmp_path):
    srv = postgres_target.server
    database = postgres_target.new_database()
    loading = start_loading(odbc_env, postgres_target.connection(database), tmp_path)
    try:
        inserting = wait_for(lambda: srv.query("postgres", "SELECT count(*) FROM pg_stat_activity WHERE "
                                                           "usename = 'loader' AND query LIKE 'INSERT%'")
                             == [["1"]], loading)
        assert inserting, "the load ended before it could be stopped"
        stop = srv.run_as_owner(os.path.join(srv.bindir, "pg_ctl"), "-D", postgres_target.data, "-m",
                                "immediate", "-w", "stop")
        assert stop.returncode == 0, stop.stderr
        _, err = loading.communicate(timeout=120)
    finally:
        if loading.poll() is None:
            loading.kill()
            loading.wait()
        srv.run_as_owner(os.path.join(srv.bindir, "pg_ctl"), "-D", postgres_target.data, "-l",
                         os.path.join(srv.home, "log"), "-o", postgres_target.options, "-w", "start")
    assert loading.returncode == 1
    assert "Many" in err and "S3cret" not in err
    assert postgres_target.tables(database) == set()


def test_a_mariadb_server_killed_mid_load_leaves_no_rows(odbc_env, mariadb_target, tmp_path):
    """MariaDB commits a CREATE TABLE at once, so the table of the form that was loading stays behind (empty)
    when the server dies before the loader can drop it again; its rows never arrive."""
    srv = mariadb_target.server
    database = mariadb_target.new_database()
    loading = start_loading(odbc_env, mariadb_target.connection(database), tmp_path)
    try:
        inserting = wait_for(lambda: srv.sql("", "SELECT count(*) FROM information_schema.processlist WHERE "
                                                 "user = 'loader' AND info LIKE 'INSERT%'").stdout.strip() != "0",
                             loading)
        assert inserting, "the load ended before it could be stopped"
        srv.stop(immediately=True)
        _, err = loading.communicate(timeout=120)
    finally:
        if loading.poll() is None:
            loading.kill()
            loading.wait()
        srv.start()
    assert loading.returncode == 1
    assert "Many" in err and "S3cret" not in err
    assert mariadb_target.tables(database) <= {"Many"}
    if mariadb_target.tables(database):
        assert mariadb_target.rows(database, "Many", ["Row"]) == []


def test_a_load_killed_part_way_leaves_no_table_in_the_sqlite_file(odbc_env, sqlite_target, tmp_path):
    database = sqlite_target.new_database()
    loading = start_loading(odbc_env, sqlite_target.connection(database), tmp_path)
    try:
        started = wait_for(lambda: os.path.exists(database + "-journal") or os.path.exists(database + "-wal"),
                           loading)
        assert started, "the load ended before it could be stopped"
        # Killed while the first form's transaction is open (its journal is there): a busy machine must not
        # let the form commit first.
        loading.kill()
        loading.wait()
    finally:
        if loading.poll() is None:
            loading.kill()
            loading.wait()
    assert loading.returncode == -signal.SIGKILL, "the load ended before it could be stopped"
    assert sqlite_target.tables(database) == set()
