#!/usr/bin/env bash
# A private MariaDB for the tests: loopback only, a free port, its own data folder.
#   dbserver.sh start [DIR]   start it (DIR defaults to build/mariadb) and print its settings
#   dbserver.sh stop [DIR]    stop it
#   dbserver.sh env [DIR]     print VELMORA_TEST_MYSQL=host:port:user:password, the socket and the TLS CA
set -euo pipefail

command=${1:-}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${2:-$root/build/mariadb}
# The server resolves a relative folder against its own working folder: make it absolute.
dir=$(realpath -m -- "$dir")
user=velmora
password='Vel-mora_7!'
database=velmora_test

pid_of() { [[ -f $dir/mariadb.pid ]] && cat "$dir/mariadb.pid"; }
running() { local pid; pid=$(pid_of) && [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; }

print_env() {
  echo "VELMORA_TEST_MYSQL=127.0.0.1:$(cat "$dir/port"):$user:$password"
  echo "VELMORA_TEST_MYSQL_SOCKET=$dir/mariadb.sock"
  echo "VELMORA_TEST_MYSQL_CA=$dir/tls/ca.pem"
}

# The port this folder's server used before when it is free again, so that a program still
# running against the server reconnects after a restart; else any free port.
free_port() {
  python3 - "$(cat "$dir/port" 2>/dev/null || true)" <<'PY'
import socket, sys
def bind(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return s.getsockname()[1]
    except OSError:
        return None
    finally:
        s.close()
before = sys.argv[1]
print((before.isdigit() and bind(int(before))) or bind(0))
PY
}

# A private CA and a server certificate for 127.0.0.1/localhost, so TLS logins can be tested.
make_tls_keys() {
  local tls=$dir/tls
  [[ -f $tls/server.pem ]] && return
  mkdir -p "$tls"
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Velmora test CA" \
    -keyout "$tls/ca-key.pem" -out "$tls/ca.pem" >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$tls/server-key.pem" -out "$tls/server.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca-key.pem" -CAcreateserial \
    -days 3650 -extfile "$tls/server.ext" -out "$tls/server.pem" >/dev/null 2>&1
}

start() {
  if running; then print_env; return; fi
  mkdir -p "$dir"
  local os_user; os_user=$(id -un)
  if [[ ! -d $dir/data/mysql ]]; then
    rm -rf "$dir/data"
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$os_user" \
      --auth-root-authentication-method=socket --skip-test-db >"$dir/install.log" 2>&1 \
      || { cat "$dir/install.log" >&2; exit 1; }
  fi
  make_tls_keys
  local port; port=$(free_port)
  echo "$port" >"$dir/port"
  mariadbd --no-defaults --datadir="$dir/data" --user="$os_user" \
    --bind-address=127.0.0.1 --port="$(cat "$dir/port")" --socket="$dir/mariadb.sock" \
    --pid-file="$dir/mariadb.pid" --log-error="$dir/error.log" \
    --ssl-ca="$dir/tls/ca.pem" --ssl-cert="$dir/tls/server.pem" --ssl-key="$dir/tls/server-key.pem" \
    --skip-name-resolve --innodb-buffer-pool-size=64M --max-allowed-packet=64M \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci >"$dir/server.log" 2>&1 &
  for _ in $(seq 1 120); do
    if [[ -S $dir/mariadb.sock ]] && mariadb --no-defaults --socket="$dir/mariadb.sock" -uroot -e 'select 1' >/dev/null 2>&1; then
      break
    fi
    sleep 0.25
  done
  mariadb --no-defaults --socket="$dir/mariadb.sock" -uroot <<SQL || { cat "$dir/error.log" >&2; exit 1; }
CREATE DATABASE IF NOT EXISTS $database;
CREATE USER IF NOT EXISTS '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER IF NOT EXISTS '$user'@'localhost' IDENTIFIED BY '$password';
-- With GRANT OPTION so that tests can make logins of narrower rights (init_connect runs only for those).
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
-- Session ids restart with the server, so entries of an earlier run would pass for this run's.
TRUNCATE TABLE mysql.general_log;
SQL
  print_env
}

stop() {
  if running; then
    local pid; pid=$(pid_of)
    kill "$pid"
    for _ in $(seq 1 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  fi
  rm -f "$dir/mariadb.pid"
}

case $command in
  start) start ;;
  stop) stop ;;
  env) print_env ;;
  *) echo "usage: $0 start|stop|env [DIR]" >&2; exit 2 ;;
esac
