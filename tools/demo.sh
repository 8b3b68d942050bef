#!/usr/bin/env bash
# Starts the program against the demonstration information service: the
# service stand-in with sample data on a free loopback port, its address in
# the ini file of the program folder, then the program. When the program
# exits the service is stopped and the ini file's previous ServerUrl is put
# back. `./run.sh --demo` sets everything up first and then calls this.
#   tools/demo.sh [program arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prog="$root/program"
service="$root/build/tools/velmora-fake-service"
ini="$prog/velmora.ini"

for f in "$service" "$root/build/tools/velmora-ini" "$prog/velmora" "$ini"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; run ./run.sh --demo (it sets up and builds first)." >&2
    exit 1
  fi
done

# The ini file is read and written as the program does it: every other line
# stays as it is.
ini_tool="$root/build/tools/velmora-ini"
set_server_url() {
  "$ini_tool" "$ini" set Data ServerUrl "$1"
}
previous=$("$ini_tool" "$ini" get Data ServerUrl || true)

# The companion program's store with demonstration rows, named by the alias
# du_zavo in aliases.ini (built once; an existing store is left as it is).
store="$prog/Data/DU_ZAVO.GDB"
if [ ! -f "$store" ]; then
  "$root/db/build.sh" --store "$store"
  isql=$(command -v isql-fb || command -v isql)
  "$isql" -q -b -ch UTF8 -sqldialect 1 -user SYSDBA -password "${VELMORA_DB_PASSWORD:-vinoclept}" \
    -i "$root/db/store/demo.sql" "$store" </dev/null
fi
if ! grep -qi '^[[:space:]]*du_zavo[[:space:]]*=' "$prog/aliases.ini" 2>/dev/null; then
  echo "du_zavo=$store" >>"$prog/aliases.ini"
fi

mkdir -p "$prog/Tmp"
log="$prog/Tmp/fake-service.log"
# The letters of the baskets sent by e-mail land as .eml files beside the log.
mail="$prog/Tmp/mail"
"$service" --mail-dir "$mail" >"$log" 2>&1 &
service_pid=$!

cleanup() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  set_server_url "$previous"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

url=""
for _ in $(seq 1 100); do
  url=$(head -n 1 "$log" 2>/dev/null | tr -d '\r')
  case "$url" in http://127.0.0.1:*) break ;; esac
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "demo: the service did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  url=""
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "demo: the service did not report its address." >&2
  exit 1
fi

set_server_url "$url"
echo "Демонстрационный сервис: $url (журнал запросов: $log, письма: $mail)"
status=0
"$prog/velmora" "$@" || status=$?
exit "$status"
