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
# Before the server starts, and again when it refuses every login, the
# folders the server shares with the embedded engines of the computer's
# accounts (its lock folder /tmp/firebird and the files in it) and its log
# are made its own (user firebird), whoever made them; what was changed is
# printed.
#
# Needs root (it runs itself through sudo otherwise). Running it again changes
# nothing that is already right. Exit status: 0 done, 1 the server could not
# be started or reach the file, 2 a wrong argument, 3 the running server does
# not accept the password this script would print, 4 the server refuses every
# login, a wrong password the same way as its own: it cannot use its own files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

address=127.0.0.1
database="$root/program/Data/ZEV_INFO.ZEV"
print_password=0
while [ $# -gt 0 ]; do
  case "$1" in
    --database) database=${2:?--database needs a file}; shift 2 ;;
    --print-password) print_password=1; shift ;;
    -h|--help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# The server keeps the engine's own lock folder, not the one of the account
# that runs this (the program, its tools and tests name their own).
unset FIREBIRD_LOCK FIREBIRD_TMP
conf=/etc/firebird/3.0/firebird.conf
# VELMORA_FB_PASSFILE names another password file (the tests check the refusal).
passfile=${VELMORA_FB_PASSFILE:-/etc/firebird/3.0/SYSDBA.password}
# The server's own files: the lock folder the engine shares with every
# embedded engine that keeps the default one, the log, the security database.
lockdir=/tmp/firebird
logdir=/var/log/firebird
logfile=$logdir/firebird3.0.log
secdb=/var/lib/firebird/3.0/system/security3.fdb

# One run at a time: a second waits for the first (tests start it side by
# side). The server and the package tools it starts do not keep the lock.
if command -v flock >/dev/null; then
  { exec 9>/run/lock/velmora-fbserver.lock; } 2>/dev/null || exec 9>/tmp/velmora-fbserver.lock
  flock -w 600 9 || true
fi

# 1. The server package.
if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'install ok installed'; then
  echo "Installing the Firebird server (firebird3.0-server)..."
  lock=()
  command -v flock >/dev/null && lock=(flock /tmp/apt.lock)
  "${lock[@]}" apt-get update -qq 9>&-
  DEBIAN_FRONTEND=noninteractive "${lock[@]}" apt-get install -y -qq --no-install-recommends firebird3.0-server >/dev/null 9>&-
fi

running() { pidof fbguard >/dev/null 2>&1 || pidof firebird >/dev/null 2>&1; }
listening_on() {
  # Whether something listens on $1:3050 (or on every address).
  ss -ltn 2>/dev/null | awk '{print $4}' | grep -Eq "^(${1//./\\.}|0\.0\.0\.0|\*|\[::\]):3050$"
}
start_server() {
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl start firebird3.0 9>&-
  else
    /etc/init.d/firebird3.0 start >/dev/null 9>&-
  fi
}
stop_server() {
  if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl stop firebird3.0 9>&-
  else
    /etc/init.d/firebird3.0 stop >/dev/null 9>&-
  fi
}

# The lock folder and its files, the log folder and the log made the server's
# own, whoever made them: an embedded engine that ran before (as root before
# the server's user existed, or as another account) leaves files the server
# cannot open, and a server that cannot open them refuses every login. Prints
# what it changed.
changed_files=()
own_server_files() {
  local f
  if [ -d "$logdir" ] && [ ! -L "$logdir" ]; then
    for f in "$logdir" "$logfile"; do
      if [ -e "$f" ] && [ ! -L "$f" ] && [ "$(stat -c %U:%G "$f")" != firebird:firebird ] &&
         { [ -d "$f" ] || [ "$(stat -c %h "$f")" = 1 ]; }; then
        changed_files+=("$f ($(stat -c '%U:%G %a' "$f"))")
        chown firebird:firebird "$f"
        chmod u+rw "$f"
      fi
    done
  fi
  if [ -e "$lockdir" ] || [ -L "$lockdir" ]; then
    if [ -L "$lockdir" ] || [ ! -d "$lockdir" ]; then
      echo "fbserver: $lockdir is not a folder (a link or a file); remove it and run this again." >&2
      exit 1
    fi
    # (A file with a second name elsewhere is never given away.)
    # Other engines may use the folder meanwhile: a file that went away
    # between the listing and its change is passed over.
    local state
    while IFS= read -r -d '' f; do
      state=$(stat -c '%U:%G %a' "$f" 2>/dev/null) || continue
      if ! chown -h firebird:firebird "$f" 2>/dev/null; then
        [ -e "$f" ] || [ -L "$f" ] || continue
        chown -h firebird:firebird "$f"
      fi
      changed_files+=("$f ($state)")
      if [ ! -L "$f" ] && ! chmod u+rw "$f" 2>/dev/null; then
        [ -e "$f" ] || continue
        chmod u+rw "$f"
      fi
    done < <(find "$lockdir" -maxdepth 1 \( ! -user firebird -o ! -group firebird \) \
               \( -type d -o -type l -o \( -type f -links 1 \) \) -print0)
    if [ "$(stat -c %a "$lockdir")" != 770 ]; then
      changed_files+=("$lockdir (mode $(stat -c %a "$lockdir"))")
      chmod 0770 "$lockdir"
    fi
  fi
}
report_changed_files() {
  if [ ${#changed_files[@]} -gt 0 ]; then
    echo "fbserver: made the server's own (user firebird), as found before:" >&2
    printf '          %s\n' "${changed_files[@]:0:12}" >&2
    if [ ${#changed_files[@]} -gt 12 ]; then
      echo "          and $((${#changed_files[@]} - 12)) more" >&2
    fi
    changed_files=()
  fi
}
own_server_files
report_changed_files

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
#    about 10 s while a server is still coming up. A refused password is
#    compared with the refusal of a deliberately wrong one: a server that
#    refuses both alike ("Error occurred during login") checks no password at
#    all, because it cannot open a file of its own.
secret=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$passfile" 2>/dev/null || true)
if [ -z "$secret" ]; then
  echo "fbserver: $passfile holds no ISC_PASSWORD line; the SYSDBA password is unknown." >&2
  exit 3
fi
check_host=$address
[ "$check_host" = 0.0.0.0 ] && check_host=127.0.0.1
login_refusal() {
  # What the server answers to a login with password $1; empty when it lets it in.
  local answer
  if answer=$(ISC_USER=SYSDBA ISC_PASSWORD="$1" fbsvcmgr "$check_host/3050:service_mgr" \
                -info_server_version 2>&1 >/dev/null) && [ -z "$answer" ]; then
    return 0
  fi
  echo "${answer:-no answer}"
}
wait_for_login() {
  local answer=""
  for _ in $(seq 1 20); do
    answer=$(login_refusal "$secret")
    [ -n "$answer" ] || break
    # A refused login is the answer; only a server not answering yet is waited for.
    case "$answer" in *"password are not defined"*|*"ogin"*) break ;; esac
    sleep 0.5
  done
  echo "$answer"
}
refuses_every_login() {
  # The password of the file refused, and a wrong one the same way, not as a
  # wrong password.
  local wrong
  wrong=$(login_refusal "not-a-password-$$-$RANDOM$RANDOM")
  [ "$wrong" = "$refused" ] || return 1
  case "$refused" in
    *"password are not defined"*) return 1 ;;
    *"ogin"*) return 0 ;;
  esac
  return 1
}
refused=""
if command -v fbsvcmgr >/dev/null; then
  refused=$(wait_for_login)
  if [ -n "$refused" ] && refuses_every_login; then
    # Files an embedded engine made since the server started, then a restart
    # for what the server could not open while starting.
    own_server_files
    report_changed_files
    refused=$(wait_for_login)
    if [ -n "$refused" ]; then
      echo "The Firebird server refuses every login; restarting it..." >&2
      stop_server || true
      own_server_files
      report_changed_files
      start_server || true
      for _ in $(seq 1 50); do
        listening_on "$address" && break
        sleep 0.2
      done
      refused=$(wait_for_login)
    fi
    if [ -n "$refused" ] && refuses_every_login; then
      echo "fbserver: the Firebird server on $check_host:3050 refuses every login, a wrong password the same" >&2
      echo "          way as the SYSDBA password of $passfile:" >&2
      echo "          $refused" >&2
      echo "          The password is not the fault: the server (user firebird) cannot use a file of its own." >&2
      unusable=()
      if command -v runuser >/dev/null; then
        for f in "$secdb" "$lockdir" "$lockdir"/* "$logdir" "$logfile"; do
          [ -e "$f" ] || continue
          if [ -d "$f" ]; then
            runuser -u firebird -- test -r "$f" -a -w "$f" -a -x "$f" || unusable+=("$f")
          else
            runuser -u firebird -- test -r "$f" -a -w "$f" || unusable+=("$f")
          fi
        done
      fi
      if [ ${#unusable[@]} -gt 0 ]; then
        echo "          It cannot read and write:" >&2
        for f in "${unusable[@]}"; do
          echo "            $f ($(stat -c '%U:%G %a' "$f"))" >&2
        done
        echo "          Give them to it (chown firebird:firebird FILE; chmod u+rw FILE), then run this again." >&2
      fi
      if [ -r "$logfile" ]; then
        # The lines of its last "Authentication error" entry.
        said=$(awk '/Authentication error/ { block = ""; keep = 1; next }
                    keep && /^[ \t]*$/ { keep = 0 }
                    keep { sub(/^[ \t]+/, ""); block = block "            " $0 "\n" }
                    END { printf "%s", block }' "$logfile")
        if [ -n "$said" ]; then
          echo "          The server's log ($logfile) says last:" >&2
          echo "$said" >&2
        fi
      else
        echo "          Its log $logfile cannot be read." >&2
      fi
      exit 4
    fi
  fi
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
