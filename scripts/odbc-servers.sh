# Throwaway database servers for the odbc format (scripts/bench, scripts/test-windows-odbc): PostgreSQL
# (psqlODBC) and MariaDB (its own driver), each initialised in a directory
# of its own below $servers_home, listening only on a Unix socket there (no TCP), run as "nobody" under root;
# and the SQLite3 driver into a file. The drivers are named in an odbcinst.ini there (ODBCSYSINI), so the
# machine's ODBC settings play no part. Sourced; bench_servers_stop ends what started.
#
# bench_servers_start DIR   starts what is installed; sets have_pg, have_maria, have_sqlite_odbc (0 or 1)
# bench_load_once KIND N DB CLI WORK   loads the form Customers of DB into a new database of KIND (odbcpg,
#                           odbcmaria, odbcsqlite, or psqlf: psql -f of WORK/one-N.postgresql), appending
#                           "seconds 0" to WORK/times-KIND-N
# bench_servers_stop        stops the servers and removes their directories

have_pg=0
have_maria=0
have_sqlite_odbc=0
servers_home=""
servers_owner=""
maria_pid=""
bench_loads=0

bench_driver() {
    local file
    for file in /usr/lib/*/odbc/"$1" /usr/lib/odbc/"$1"; do
        [[ -f $file ]] && {
            echo "$file"
            return 0
        }
    done
    return 1
}

bench_as_owner() {
    if [[ -n $servers_owner ]]; then
        runuser -u "$servers_owner" -- "$@"
    else
        "$@"
    fi
}

bench_servers_start() {
    servers_home=$(mktemp -d "${1:-/tmp}/corvane-odbc-servers-XXXXXX")
    chmod 755 "$servers_home"
    if ((EUID == 0)); then
        servers_owner=nobody
        chown "$servers_owner" "$servers_home"
    fi
    local ini=$servers_home/odbcinst.ini pg_driver maria_driver sqlite_driver bindir
    : >"$ini"
    : >"$servers_home/odbc.ini"
    export ODBCSYSINI=$servers_home ODBCINI=$servers_home/odbc.ini
    if sqlite_driver=$(bench_driver libsqlite3odbc.so); then
        printf '[SQLite3]\nDriver=%s\n\n' "$sqlite_driver" >>"$ini"
        have_sqlite_odbc=1
    fi
    bindir=$(dirname "$(ls -d /usr/lib/postgresql/*/bin/initdb 2>/dev/null | sort -V | tail -n 1)" 2>/dev/null)
    if pg_driver=$(bench_driver psqlodbcw.so) && [[ -x $bindir/initdb ]] && command -v psql >/dev/null; then
        printf '[PostgreSQL Unicode]\nDriver=%s\nCommLog=0\n\n' "$pg_driver" >>"$ini"
        mkdir "$servers_home/pg"
        [[ -n $servers_owner ]] && chown "$servers_owner" "$servers_home/pg"
        bench_as_owner "$bindir/initdb" -D "$servers_home/pg/data" -U corvane --auth=trust -E UTF8 --locale=C \
            --no-sync >/dev/null
        bench_as_owner "$bindir/pg_ctl" -D "$servers_home/pg/data" -l "$servers_home/pg/log" -w \
            -o "-c listen_addresses='' -c unix_socket_directories='$servers_home/pg' -c fsync=off" start >/dev/null
        pg_bindir=$bindir
        have_pg=1
    fi
    if maria_driver=$(bench_driver libmaodbc.so) && command -v mariadbd >/dev/null &&
        command -v mariadb-install-db >/dev/null; then
        printf '[MariaDB Unicode]\nDriver=%s\n\n' "$maria_driver" >>"$ini"
        mkdir "$servers_home/maria"
        [[ -n $servers_owner ]] && chown "$servers_owner" "$servers_home/maria"
        bench_as_owner mariadb-install-db --no-defaults --datadir="$servers_home/maria/data" \
            --auth-root-authentication-method=normal --skip-test-db >/dev/null
        bench_as_owner mariadbd --no-defaults --datadir="$servers_home/maria/data" \
            --socket="$servers_home/maria/socket" --skip-networking --pid-file="$servers_home/maria/pid" \
            --log-error="$servers_home/maria/error.log" --character-set-server=utf8mb4 \
            --collation-server=utf8mb4_bin --skip-log-bin --innodb-flush-log-at-trx-commit=0 2>/dev/null &
        maria_pid=$!
        local i
        for ((i = 0; i < 300; i++)); do
            if mariadb --no-defaults -S "$servers_home/maria/socket" -u root -e "SELECT 1" >/dev/null 2>&1; then
                have_maria=1
                break
            fi
            sleep 0.2
        done
        ((have_maria)) || echo "scripts/bench: mariadbd did not start; MariaDB is left out" >&2
    fi
}

bench_servers_stop() {
    [[ -n $servers_home ]] || return 0
    if ((have_pg)); then
        bench_as_owner "$pg_bindir/pg_ctl" -D "$servers_home/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    if [[ -n $maria_pid ]]; then
        # The server itself, by its pid file (runuser stands between it and this shell).
        [[ -f $servers_home/maria/pid ]] && kill "$(cat "$servers_home/maria/pid")" 2>/dev/null
        wait "$maria_pid" 2>/dev/null || true
    fi
    rm -rf "$servers_home"
    servers_home=""
}

bench_load_once() {
    local kind=$1 n=$2 db=$3 cli=$4 work=$5 name connection t0 t1
    bench_loads=$((bench_loads + 1))
    name=bench$bench_loads
    case $kind in
    psqlf | odbcpg)
        psql -X -q -h "$servers_home/pg" -U corvane -d postgres -c "CREATE DATABASE $name" >/dev/null
        connection="DRIVER={PostgreSQL Unicode};Servername=$servers_home/pg;Database=$name;UID=corvane"
        ;;
    odbcmaria)
        mariadb --no-defaults -S "$servers_home/maria/socket" -u root -e "CREATE DATABASE $name"
        connection="DRIVER={MariaDB Unicode};SOCKET=$servers_home/maria/socket;DATABASE=$name;UID=root"
        ;;
    odbcsqlite)
        rm -f "$work/odbc.sqlite"
        connection="DRIVER={SQLite3};Database=$work/odbc.sqlite"
        ;;
    esac
    t0=$EPOCHREALTIME
    if [[ $kind == psqlf ]]; then
        psql -X -q -v ON_ERROR_STOP=1 -h "$servers_home/pg" -U corvane -d "$name" -f "$work/one-$n.postgresql" >/dev/null
    else
        "$cli" export "$db" --out "$connection" --form Customers --format odbc --short-date-format %d/%m/%Y -q
    fi
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f 0\n", b - a }' >>"$work/times-$kind-$n"
    case $kind in
    psqlf | odbcpg) psql -X -q -h "$servers_home/pg" -U corvane -d postgres -c "DROP DATABASE $name" >/dev/null ;;
    odbcmaria) mariadb --no-defaults -S "$servers_home/maria/socket" -u root -e "DROP DATABASE $name" ;;
    odbcsqlite) rm -f "$work/odbc.sqlite" ;;
    esac
}
