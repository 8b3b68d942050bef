#!/usr/bin/env bash
# The agency's database server on the main workstation: installs Debian's
# Firebird server when it is missing, makes it listen on the chosen address,
# starts it (a server already running with that address is reused), lets it
# reach the database file, and prints the lines for the [Data] section of each
# workstation's velmora.ini.
#
#   tools/fbserver.sh [ADDRESS] [--database FILE] [--print-password]
#
#   ADDRESS           where the server listens: 127.0.0.1 (this computer only,
#                     the default), this computer's address in the agency's
#                     network (e.g. 192.168.1.10), or 0.0.0.0 (every address)
#   --database FILE   the database (default: program/Data/ZEV_INFO.ZEV)
#   --print-password  print the server's SYSDBA password in the dbpassword line
#                     (otherwise the line says where to find it)
#
# Needs root (it runs itself through sudo otherwise). Running it again changes
# nothing that is already right. Exit status: 0 done, 1 the server could not
# be started or reach the file, 2 a wrong argument, 3 the running server does
# not accept the password this script would print.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

address=127.0.0.1
database="$root/program/Data/ZEV_INFO.ZEV"
print_password=0
while [ $# -gt 0 ]; do
  case "$1" in
    --database) database=${2:?--database needs a file}; shift 2 ;;
    --print-password) print_password=1; shift ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fbserver: unknown option $1" >&2; exit 2 ;;
    *) address=$1; shift ;;
  esac
done
case "$address" in
  localhost) address=127.0.0.1 ;;
esac
if ! [[ "$address" =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]]; then
  echo "fbserver: ADDRESS must be an IPv4 address such as 127.0.0.1 or 192.168.1.10" >&2
  exit 2
fi

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" "$address" --database "$database" $([ $print_password -eq 1 ] && echo --print-password)
fi

conf=/etc/firebird/3.0/firebird.conf
# VELMORA_FB_PASSFILE names another password file (the tests check the refusal).
passfile=${VELMORA_FB_PASSFILE:-/etc/firebird/3.0/SYSDBA.password}

# 1. The server package.
if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'install ok installed'; then
  echo "Installing the Firebird server (firebird3.0-server)..."
  lock=()
  command -v flock >/dev/null && lock=(flock /tmp/apt.lock)
  "${lock[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${lock[@]}" apt-get install -y -qq --no-install-recommends firebird3.0-server >/dev/null
fi

running() { pidof fbguard >/dev/null 2>&1 || pidof firebird >/dev/null 2>&1; }
listening_on() {
  # Whether something listens on $1:3050 (or on every address).
  ss -ltn 2>/dev/null | awk '{print $4}' | grep -Eq "^(${1//./\\.}|0\.0\.0\.0|\*|\[::\]):3050$"
}
start_server() {
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl start firebird3.0
  else
    /etc/init.d/firebird3.0 start >/dev/null
  fi
}
stop_server() {
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl stop firebird3.0
  else
    /etc/init.d/firebird3.0 stop >/dev/null
  fi
}

# 2. The address it listens on ("localhost" in the package's file is 127.0.0.1).
current=$(awk -F= '/^[ \t]*RemoteBindAddress[ \t]*=/ { gsub(/[ \t]/, "", $2); v = $2 } END { print v }' "$conf")
[ "$current" = localhost ] && current=127.0.0.1
wanted=$address
[ "$wanted" = 0.0.0.0 ] && wanted=""
changed=0
if [ "$current" != "$wanted" ]; then
  if grep -Eq '^[ \t]*RemoteBindAddress[ \t]*=' "$conf"; then
    sed -i -E "s|^[ \t]*RemoteBindAddress[ \t]*=.*$|RemoteBindAddress = $wanted|" "$conf"
  else
    printf '\nRemoteBindAddress = %s\n' "$wanted" >>"$conf"
  fi
  changed=1
fi

# 3. Started, or restarted for a new address.
if running && [ $changed -eq 1 ]; then
  echo "Restarting the Firebird server for the address $address..."
  stop_server
fi
if ! running; then
  start_server
fi
for _ in $(seq 1 50); do
  listening_on "$address" && break
  sleep 0.2
done
if ! listening_on "$address"; then
  echo "fbserver: the Firebird server does not listen on $address:3050" >&2
  exit 1
fi

# 4. The server runs as user firebird: it must read and write the file.
if [ -f "$database" ]; then
  database=$(readlink -f "$database")
  chgrp firebird "$database"
  chmod g+rw "$database"
  if command -v runuser >/dev/null && ! runuser -u firebird -- test -r "$database" -a -w "$database"; then
    echo "fbserver: the server (user firebird) cannot reach $database;" >&2
    echo "          let it into the folders above the file (e.g. chmod o+x on each) or move the file." >&2
    exit 1
  fi
else
  echo "fbserver: $database does not exist yet (./run.sh creates it); the lines below name it anyway." >&2
fi

# 5. The server must accept the SYSDBA password of the package's file (a
#    server of another installation may hold the port, or be starting with
#    a password of its own): asked through the services manager, for at most
#    about 10 s while a server is still coming up.
secret=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$passfile" 2>/dev/null || true)
if [ -z "$secret" ]; then
  echo "fbserver: $passfile holds no ISC_PASSWORD line; the SYSDBA password is unknown." >&2
  exit 3
fi
check_host=$address
[ "$check_host" = 0.0.0.0 ] && check_host=127.0.0.1
refused=""
if command -v fbsvcmgr >/dev/null; then
  for _ in $(seq 1 20); do
    if refused=$(ISC_USER=SYSDBA ISC_PASSWORD="$secret" fbsvcmgr "$check_host/3050:service_mgr" \
                   -info_server_version 2>&1 >/dev/null) && [ -z "$refused" ]; then
      break
    fi
    [ -n "$refused" ] || refused="no answer"
    # A refused login is the answer; only a server not answering yet is waited for.
    case "$refused" in *"password are not defined"*|*"ogin"*) break ;; esac
    sleep 0.5
  done
fi
if [ -n "$refused" ]; then
  echo "fbserver: the Firebird server on $check_host:3050 does not accept the SYSDBA password of $passfile:" >&2
  echo "          $refused" >&2
  echo "          Another Firebird server may hold the port, or its password was changed; stop that" >&2
  echo "          server or put its password into the dbpassword key of velmora.ini by hand." >&2
  exit 3
fi

# 6. What each workstation puts into velmora.ini.
other=$address
if [ "$address" = 0.0.0.0 ]; then
  other=$(hostname -I 2>/dev/null | awk '{print $1}')
  [ -n "$other" ] || other="<address of this computer>"
fi
if [ $print_password -eq 1 ]; then
  password=$secret
else
  password="<ISC_PASSWORD from $passfile>"
fi
echo "Firebird server: listening on $address:3050, database $database"
echo
echo "[Data] of velmora.ini on this workstation (keeps its Data/ZEV_INFO.ZEV):"
echo "path=localhost:$database"
echo "dbpassword=$password"
if [ "$address" != 127.0.0.1 ]; then
  echo
  echo "[Data] of velmora.ini on every other workstation:"
  echo "path=$other:$database"
  echo "dbpassword=$password"
fi
