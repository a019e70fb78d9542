#!/usr/bin/env bash
# Runs the unattended daily close once, as cron would, on a demo database and a mail catcher:
# builds the program, starts a private MariaDB (dbserver.sh) with the demo week, next-day
# orders and an empty local database "lintabase", starts a mail submission server on loopback
# (tests/support/smtp_server.py: STARTTLS with a demo CA's certificate, AUTH LOGIN) that keeps
# what it receives, runs `velmora x` with only the installation's keys in its environment, and
# prints the exit status, what went to stderr, para before and after, the copied lines, the
# PDF files and the caught mail. Everything stops on exit.
#   dailyclose.sh [--no-setup] [--on YYYY-MM-DD] [--program PATH]
# --on makes the order server's date that day for the program's login (init_connect); without
# it a weekend run takes the coming Monday, so that the demo always shows a close. --program
# runs another build of the program instead (for instance the sanitized one in build/app).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$root/build-kiosk
work=$build/dailyclose
dbdir=$work/mariadb
setup=1
program=$build/app/velmora
on=
while (($#)); do
  case $1 in
    --no-setup) setup=0 ;;
    --program) program=$(realpath -- "$2"); shift ;;
    --on) on=$2; [[ $on =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || { echo "--on takes YYYY-MM-DD" >&2; exit 2; }; shift ;;
    *) echo "usage: $0 [--no-setup] [--on YYYY-MM-DD] [--program PATH]" >&2; exit 2 ;;
  esac
  shift
done

if ((setup)); then bash scripts/setup.sh; fi
if [[ $program == "$build/app/velmora" ]]; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF >/dev/null
  cmake --build "$build" --target velmora
fi

rm -rf "$work/home" "$work/mail"
mkdir -p "$work/home" "$work/mail"
catcher=
cleanup() {
  if [[ -n $catcher ]]; then kill "$catcher" 2>/dev/null || true; wait "$catcher" 2>/dev/null || true; fi
  bash scripts/dbserver.sh stop "$dbdir" >/dev/null 2>&1 || true
}
trap cleanup EXIT

if [[ -z $on ]]; then
  case $(date +%u) in
    6) on=$(date -d '+2 days' +%F) ;;
    7) on=$(date -d '+1 day' +%F) ;;
  esac
  if [[ -n $on ]]; then echo "today is a weekend day: the order server's date is $on for the close"; fi
fi
today='CURDATE()'
clock=
if [[ -n $on ]]; then
  today="DATE '$on'"
  clock="SET timestamp=UNIX_TIMESTAMP(''$on 06:00:00'')"
fi
bash scripts/dbserver.sh start "$dbdir" >/dev/null
port=$(cat "$dbdir/port")
sql() { mariadb --no-defaults --socket="$dbdir/mariadb.sock" -uroot "$@"; }
sql <<SQL
DROP DATABASE IF EXISTS quorvane_order_tarsk;
DROP DATABASE IF EXISTS lintabase;
CREATE DATABASE quorvane_order_tarsk CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE DATABASE lintabase CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE USER IF NOT EXISTS 'quorvane'@'127.0.0.1' IDENTIFIED BY 'inchidere-demo';
GRANT ALL PRIVILEGES ON quorvane_order_tarsk.* TO 'quorvane'@'127.0.0.1';
GRANT ALL PRIVILEGES ON lintabase.* TO 'quorvane'@'127.0.0.1';
FLUSH PRIVILEGES;
SET GLOBAL init_connect = '$clock';
SQL
sql quorvane_order_tarsk <app/sql/schema.sql
sql quorvane_order_tarsk <app/sql/demo.sql
sql lintabase <app/sql/lintabase.sql
# The day the close takes: tomorrow, or Monday on a Friday (none on a weekend).
sql quorvane_order_tarsk <<SQL
SET @today = $today;
SET @day = @today + INTERVAL IF(DAYOFWEEK(@today) = 6, 3, 1) DAY;
INSERT INTO pozorder (data, ridadr, codart, denu, gest, pret, cant, seria, sters) VALUES
  (@day, 1, '1001', 'Ciorbă de perișoare',   2,  9.50, 1,   'A', 'N'),
  (@day, 1, '1006', 'Sarmale cu mămăliguță', 2, 24.00, 1,   'A', 'N'),
  (@day, 2, '1003', 'Ciorba de burta',       2, 11.00, 2,   'B', 'N'),
  (@day, 3, '1004', 'Supa de pui cu taitei', 2,  8.50, 0.5, 'A', 'N');
UPDATE para SET emailzisubiect = 'Comenzi pentru ziua următoare: ';
SQL

# A demo authority and its certificate for the catcher at 127.0.0.1.
(
  cd "$work/home"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmora demo CA" -keyout ca.key -out ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout mail.key -out mail.csr
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >mail.ext
  openssl x509 -req -in mail.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile mail.ext -out mail.pem
) >/dev/null 2>&1
/usr/bin/python3 tests/support/smtp_server.py "$work/mail.port" "$work/mail" rapoarte parola-demo \
  "$work/home/mail.pem" "$work/home/mail.key" &
catcher=$!
rm -f "$work/mail.port"
for _ in $(seq 1 100); do [[ -s $work/mail.port ]] && break; sleep 0.1; done
# The mail password lives only in the settings file.
printf '%-14s%s\r\n' gapppass parola-demo >"$work/home/velmora.gww"

echo "para before:"
sql --table quorvane_order_tarsk -e "SELECT dataazi, datalastanulare, datalastexport FROM para"
status=0
env -i PATH=/usr/bin:/bin HOME="$work/home" VELMORA_HOME="$work/home" \
  VELMORA_ORDSERVER=127.0.0.1 VELMORA_ORDPORT="$port" VELMORA_ORDUSER=quorvane VELMORA_ORDPASS=inchidere-demo \
  VELMORA_LOCSERVER=127.0.0.1 VELMORA_LOCPORT="$port" VELMORA_LOCUSER=quorvane VELMORA_LOCPASS=inchidere-demo \
  VELMORA_SMTPHOST=127.0.0.1 VELMORA_SMTPPORT="$(cat "$work/mail.port")" VELMORA_SMTPUSER=rapoarte \
  VELMORA_MAILFROM=rapoarte@cantina.example VELMORA_MAILCAFILE=ca.pem \
  timeout 120 "$program" x </dev/null 2>"$work/stderr.txt" || status=$?
echo "exit status: $status"
echo "stderr:"
sed 's/^/  /' "$work/stderr.txt"
echo "para after:"
sql --table quorvane_order_tarsk -e "SELECT dataazi, datalastanulare, datalastexport FROM para"
echo "lintabase:"
sql --table lintabase -e "SELECT data, ridadr, codart, denu, cant, pret, sters, orderok, id FROM pozorder ORDER BY row_id"
echo "PDF files:"
for pdf in totaltarsk.pdf cinecetarsk.pdf; do
  if [[ -f $work/home/$pdf ]]; then
    echo "  $work/home/$pdf ($(stat -c %s "$work/home/$pdf") bytes)"
    pdfinfo "$work/home/$pdf" 2>/dev/null | grep -E '^(Pages|Page size):' | sed 's/^/    /' || true
  else
    echo "  $pdf: none"
  fi
done
echo "caught mail:"
/usr/bin/python3 - "$work/mail" <<'PY'
import email, email.policy, glob, json, os, sys
found = sorted(glob.glob(os.path.join(sys.argv[1], "*.eml")))
if not found:
    print("  none")
for path in found:
    msg = email.message_from_bytes(open(path, "rb").read(), policy=email.policy.default)
    envelope = json.load(open(path[:-4] + ".json"))
    print(f"  {os.path.basename(path)}: TLS {envelope['tls']}, {envelope['auth']} as {envelope['login']}, "
          f"to {', '.join(envelope['to'])}")
    print(f"    Subject: {msg['Subject']}")
    for part in msg.iter_attachments():
        print(f"    {part.get_content_type()} {part.get_filename()} ({len(part.get_payload(decode=True))} bytes)")
PY
exit "$status"
