#!/usr/bin/env bash
# A private print scheduler for the tests: loopback only, a free port, its own socket and
# configuration, spool, cache and log folders, and queues on the PDF-writing backend.
#   cupsserver.sh start DIR [empty]  start it with the queues VelmoraPDF (default) and
#                                    VelmoraLetter, or with none; print CUPS_SERVER=<address>,
#                                    its socket and the folder the PDFs land in
#   cupsserver.sh stop DIR           stop it and remove what it wrote outside DIR
# The PDF backend runs only as root and reads /etc/cups/cups-pdf-<name>.conf for the
# device cups-pdf:/<name>; the name carries the folder's own tag so parallel runs differ.
set -euo pipefail

command=${1:-}
dir=$(realpath -m -- "${2:?folder}")
mode=${3:-queues}
tag=velmora$(printf '%s' "$dir" | md5sum | cut -c1-10)
backend_conf=/etc/cups/cups-pdf-$tag.conf
ppd_source=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

print_env() {
  # The loopback address: lpoptions cannot find a queue's options through the socket.
  echo "CUPS_SERVER=127.0.0.1:$(cat "$dir/port")"
  echo "CUPS_SOCKET=$dir/cupsd.sock"
  echo "CUPS_PDF_OUT=$dir/out"
}

running() { [[ -f $dir/cupsd.pid ]] && kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; }

# Letter and Legal only, two input trays and a duplex option, from the package's PPD.
derive_letter_ppd() {
  /usr/bin/python3 - "$ppd_source" "$dir/letter.ppd" <<'PY'
import re, sys
src, dst = sys.argv[1], sys.argv[2]
lines = open(src, encoding="latin-1").read().splitlines()
keep = ("Letter", "Legal")
out = []
for line in lines:
    m = re.match(r'\*(PageSize|PageRegion|ImageableArea|PaperDimension) ([^/:]+)', line)
    if m and m.group(2).strip() not in keep:
        continue
    line = re.sub(r'^\*(DefaultPageSize|DefaultPageRegion|DefaultImageableArea|DefaultPaperDimension): .*',
                  lambda mm: "*%s: Letter" % mm.group(1), line)
    line = line.replace('*ModelName: "', '*ModelName: "Letter ').replace('*NickName: "', '*NickName: "Letter ')
    out.append(line)
out += [
    '*OpenUI *InputSlot/Media Source: PickOne',
    '*OrderDependency: 20 AnySetup *InputSlot',
    '*DefaultInputSlot: Upper',
    '*InputSlot Upper/Upper Tray: ""',
    '*InputSlot Lower/Lower Tray: ""',
    '*CloseUI: *InputSlot',
    '*OpenUI *Duplex/2-Sided Printing: PickOne',
    '*OrderDependency: 30 AnySetup *Duplex',
    '*DefaultDuplex: None',
    '*Duplex None/Off: ""',
    '*Duplex DuplexNoTumble/Long Edge: ""',
    '*Duplex DuplexTumble/Short Edge: ""',
    '*CloseUI: *Duplex',
]
open(dst, "w", encoding="latin-1").write("\n".join(out) + "\n")
PY
}

start() {
  if running; then print_env; return; fi
  mkdir -p "$dir"/{conf,spool,cache,log,state,out,run}
  # The filters run as the scheduler's own user and read the spool.
  chmod 0755 "$dir"
  chmod 0777 "$dir/out"
  local port; port=$(free_port)
  echo "$port" >"$dir/port"
  cat >"$dir/conf/cupsd.conf" <<CONF
Listen 127.0.0.1:$port
Listen $dir/cupsd.sock
LogLevel warn
Browsing No
DefaultAuthType None
WebInterface No
MaxJobs 100
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/spool/tmp
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Sandboxing Relaxed
FileDevice No
CONF
  mkdir -p "$dir/spool/tmp"
  cat >"$backend_conf" <<CONF
Out $dir/out
AnonDirName $dir/out
Label 0
Grp root
CONF
  /usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  for _ in $(seq 1 80); do
    [[ -S $dir/cupsd.sock ]] && CUPS_SERVER=$dir/cupsd.sock lpstat -r 2>/dev/null | grep -q 'is running' && break
    sleep 0.25
  done
  CUPS_SERVER=$dir/cupsd.sock lpstat -r 2>/dev/null | grep -q 'is running' || { cat "$dir/log/"* >&2; exit 1; }
  if [[ $mode != empty ]]; then
    derive_letter_ppd
    export CUPS_SERVER=$dir/cupsd.sock
    # Through poppler's PostScript the backend keeps the fonts as embedded text; the
    # ghostscript route turns cairo's font subsets into outlines.
    lpadmin -p VelmoraPDF -E -v "cups-pdf:/$tag" -P "$ppd_source" -o pdftops-renderer-default=pdftops
    lpadmin -p VelmoraLetter -E -v "cups-pdf:/$tag" -P "$dir/letter.ppd" -o pdftops-renderer-default=pdftops
    lpadmin -d VelmoraPDF
  fi
  print_env
}

stop() {
  if running; then
    local pid; pid=$(cat "$dir/cupsd.pid")
    kill "$pid"
    for _ in $(seq 1 80); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  fi
  rm -f "$dir/cupsd.pid" "$backend_conf"
}

case $command in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start DIR [empty] | stop DIR" >&2; exit 2 ;;
esac
