#!/usr/bin/env bash
# Runs the kiosk on a demo database: installs the packages (setup.sh), builds the program,
# starts a private MariaDB on loopback with its own data folder (dbserver.sh), creates the
# order database and its user, loads the schema and the demo data, prints the demo persons
# and starts the program on that server. The server stops when the program ends.
# Arguments go to the program. Loading again replaces the demo data with a fresh week.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$root/build-kiosk
dbdir=$build/mariadb

bash scripts/setup.sh
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora

trap 'bash scripts/dbserver.sh stop "$dbdir" || true' EXIT
bash scripts/dbserver.sh start "$dbdir" >/dev/null
port=$(cat "$dbdir/port")
sql() { mariadb --no-defaults --socket="$dbdir/mariadb.sock" -uroot "$@"; }

# The order user's password stays with the data folder, so a second run finds it again. It
# fits the settings' 20 columns (16 characters); an older, longer one is replaced.
pass=$(cat "$dbdir/quorvane.pass" 2>/dev/null || true)
if ((${#pass} == 0 || ${#pass} > 20)); then
  pass=$(python3 -c 'import secrets; print(secrets.token_hex(8))')
  echo "$pass" >"$dbdir/quorvane.pass"
fi
sql <<SQL
CREATE DATABASE IF NOT EXISTS quorvane_order_tarsk CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE DATABASE IF NOT EXISTS lintabase CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE USER IF NOT EXISTS 'quorvane'@'127.0.0.1' IDENTIFIED BY '$pass';
CREATE USER IF NOT EXISTS 'quorvane'@'localhost' IDENTIFIED BY '$pass';
ALTER USER 'quorvane'@'127.0.0.1' IDENTIFIED BY '$pass';
ALTER USER 'quorvane'@'localhost' IDENTIFIED BY '$pass';
GRANT ALL PRIVILEGES ON quorvane_order_tarsk.* TO 'quorvane'@'127.0.0.1';
GRANT ALL PRIVILEGES ON quorvane_order_tarsk.* TO 'quorvane'@'localhost';
FLUSH PRIVILEGES;
SQL
sql quorvane_order_tarsk <app/sql/schema.sql
sql quorvane_order_tarsk <app/sql/demo.sql
sql lintabase <app/sql/lintabase.sql

echo "Demo persons (user name, password, card codes):"
sql --table quorvane_order_tarsk -e \
  "SELECT nume, snume AS user, spass AS parola, codcard AS card, IFNULL(cod2, '') AS card2
   FROM cards WHERE sters='N' ORDER BY row_id"
echo "Administrator: user vorlix with an empty password; the offer editor's code is 719."

export VELMORA_ORDSERVER=127.0.0.1 VELMORA_ORDPORT=$port VELMORA_ORDUSER=quorvane VELMORA_ORDPASS=$pass
export VELMORA_HOME=${VELMORA_HOME:-$build/home}
mkdir -p "$VELMORA_HOME"
"$build/app/velmora" "$@"
