#!/usr/bin/env bash
# The agency's database server on the main workstation: installs Debian's
# Firebird server when it is missing, makes it listen on the chosen address,
# starts it when it does not run, lets it reach the database file, checks
# that it takes its SYSDBA password, and prints the lines for the [Data]
# section of each workstation's velmora.ini.
#
#   tools/fbserver.sh [ADDRESS] [--database FILE] [--print-password]
#
#   ADDRESS           where the server listens: this computer's address in the
#                     agency's network (e.g. 192.168.1.10), 0.0.0.0 (every
#                     address) or 127.0.0.1 (this computer only). Without it
#                     the server keeps the address it is set up for (127.0.0.1
#                     for a server this script installs).
#   --database FILE   the database (default: program/Data/ZEV_INFO.ZEV)
#   --print-password  print the server's SYSDBA password in the dbpassword line
#                     (otherwise the line says where to find it)
#
# Running it again changes nothing that is already right. A running server is
# restarted only for another ADDRESS (said before it is done), or when it
# refuses every login (it then serves no one). Before the server starts, a
# lock folder (/tmp/firebird) that is not the server's own is moved aside
# into a new folder beside it and the server gets a new one; the log folder
# and the log are given to the server's user through descriptors that follow
# no link (a link, or a file with a second name, is left alone). What it
# changed is printed.
#
# Needs root (it runs itself through sudo otherwise). Exit status: 0 done,
# 1 the server could not be started or reach the file, 2 a wrong argument,
# 3 the running server does not accept the password this script would print,
# 4 the server cannot use a file of its own (it refuses every login, or its
# security database is missing or out of its reach).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

address=""
database="$root/program/Data/ZEV_INFO.ZEV"
print_password=0
while [ $# -gt 0 ]; do
  case "$1" in
    --database) database=${2:?--database needs a file}; shift 2 ;;
    --print-password) print_password=1; shift ;;
    -h|--help) sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fbserver: unknown option $1" >&2; exit 2 ;;
    *) address=$1; shift ;;
  esac
done
[ "$address" = localhost ] && address=127.0.0.1
if [ -n "$address" ] && ! [[ "$address" =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]]; then
  echo "fbserver: ADDRESS must be an IPv4 address such as 127.0.0.1 or 192.168.1.10" >&2
  exit 2
fi

if [ "$(id -u)" -ne 0 ]; then
  exec sudo "$0" $address --database "$database" $([ $print_password -eq 1 ] && echo --print-password)
fi

# The server's files. The defaults are Debian's; the tests name those of a
# server of their own (VELMORA_FB_SERVICE is then the program that starts,
# stops and tells about it: "start", "stop", "status").
unset FIREBIRD FIREBIRD_LOCK FIREBIRD_TMP
conf=${VELMORA_FB_CONF:-/etc/firebird/3.0/firebird.conf}
passfile=${VELMORA_FB_PASSFILE:-/etc/firebird/3.0/SYSDBA.password}
lockdir=${VELMORA_FB_LOCKDIR:-/tmp/firebird}
logdir=${VELMORA_FB_LOGDIR:-/var/log/firebird}
logfile=$logdir/firebird3.0.log
secdb=${VELMORA_FB_SECDB:-/var/lib/firebird/3.0/system/security3.fdb}
port=${VELMORA_FB_PORT:-3050}
fbuser=${VELMORA_FB_USER:-firebird}
service=${VELMORA_FB_SERVICE:-}

# One run at a time: a second waits for the first. The lock is a file in
# /run, where only root makes names; it is opened without being emptied.
runlock=/run/velmora-fbserver.lock
if [ "$(stat -c '%u' /run)" != 0 ] || [ $((0$(stat -c '%a' /run) & 022)) -ne 0 ]; then
  echo "fbserver: /run is not root's alone; its run lock cannot be kept there safely." >&2
  exit 1
fi
exec 9<>"$runlock"
flock -w 600 9 || true

# Changes a file or folder through a descriptor: every part of the path is
# opened without following a link, the owner (uid gid, -1 keeps) and the
# added mode bits are set with fchown and fchmod. A link, something other
# than the kind asked for (d folder, f file), or a file with a second name is
# left alone. Prints what it found: "kept", "was USER:GROUP MODE", "link",
# "missing", "not a folder", "not a file", "second name", "unreadable".
fd_change() {
  perl -e '
    use strict; use warnings;
    use Fcntl qw(O_RDONLY O_NOFOLLOW O_DIRECTORY O_NONBLOCK);
    my ($path, $uid, $gid, $add, $kind) = @ARGV;
    sub why { return $!{ELOOP} ? "link" : $!{ENOENT} ? "missing" : $!{ENOTDIR} ? "link" : "unreadable" }
    my @parts = grep { length } split m{/}, $path;
    my $last = pop @parts;
    chdir "/" or die "fbserver: /: $!\n";
    for my $p (@parts) {
      sysopen(my $d, $p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW) or do { print why(), "\n"; exit 0 };
      chdir $d or die "fbserver: $path: $!\n";
    }
    my $flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    sysopen(my $f, $last, $flags) or do { print why(), "\n"; exit 0 };
    my @s = stat $f or die "fbserver: $path: $!\n";
    if ($kind eq "d") { -d _ or do { print "not a folder\n"; exit 0 } }
    else {
      -f _ or do { print "not a file\n"; exit 0 };
      $s[3] == 1 or do { print "second name\n"; exit 0 };
    }
    my $mode = $s[2] & 07777;
    my $was = sprintf("was %s:%s %o", scalar(getpwuid($s[4])) // $s[4], scalar(getgrgid($s[5])) // $s[5], $mode);
    my $changed = 0;
    if (($uid >= 0 && $s[4] != $uid) || ($gid >= 0 && $s[5] != $gid)) {
      chown $uid, $gid, $f or die "fbserver: $path: $!\n";
      $changed = 1;
    }
    if (($mode | oct($add)) != $mode) {
      chmod $mode | oct($add), $f or die "fbserver: $path: $!\n";
      $changed = 1;
    }
    print $changed ? "$was\n" : "kept\n";
  ' "$@"
}
# The path with its folders resolved (the last part as it is).
resolved() { echo "$(readlink -f -- "$(dirname -- "$1")")/$(basename -- "$1")"; }

# 1. The server package (not for a server the tests start themselves).
installed_now=0
if [ -z "$service" ] && ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'install ok installed'; then
  echo "Installing the Firebird server (firebird3.0-server)..."
  # Runs of this script wait for each other on the run lock above; another
  # package manager at work is waited for through apt's own lock.
  wait_apt=(-o DPkg::Lock::Timeout=600)
  apt-get "${wait_apt[@]}" update -qq 9>&-
  DEBIAN_FRONTEND=noninteractive apt-get "${wait_apt[@]}" install -y -qq --no-install-recommends firebird3.0-server >/dev/null 9>&-
  installed_now=1
fi
fbuid=$(id -u "$fbuser")
fbgid=$(id -g "$fbuser")
fbgroup=$(id -gn "$fbuser")

running() {
  if [ -n "$service" ]; then
    "$service" status 9>&-
  elif [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl is-active --quiet firebird3.0 9>&-
  else
    # The package's init script starts the guardian (fbguard), which keeps the server.
    pidof fbguard >/dev/null 2>&1
  fi
}
listening_on() {
  # Whether something listens on $1:port (or on every address).
  ss -ltn 2>/dev/null | awk '{print $4}' | grep -Eq "^(${1//./\\.}|0\.0\.0\.0|\*|\[::\]):$port$"
}
start_server() {
  if [ -n "$service" ]; then
    "$service" start 9>&-
  elif [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl start firebird3.0 9>&-
  else
    /etc/init.d/firebird3.0 start >/dev/null 9>&-
  fi
}
stop_server() {
  if [ -n "$service" ]; then
    "$service" stop 9>&-
  elif [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
    systemctl stop firebird3.0 9>&-
  else
    /etc/init.d/firebird3.0 stop >/dev/null 9>&-
  fi
}

# The lock folder, while the server does not run: it is the server's own
# when it is a folder (no link) of the server's user holding nothing of
# anyone else. Another one (an embedded engine of another account, or of
# root, made it first or left files in it) is moved aside whole, unchanged,
# into a new folder of root's beside it: that account's engine keeps its
# files there and never writes into the server's lock table. The server's
# user then makes a new one (0770).
changed_files=()
lockdir_foreign() {
  # Empty when the lock folder is missing or the server's own, else what it is.
  [ -e "$lockdir" ] || [ -L "$lockdir" ] || return 0
  if [ -L "$lockdir" ]; then echo "a link"; return 0; fi
  if [ ! -d "$lockdir" ]; then echo "not a folder"; return 0; fi
  local owner
  owner=$(stat -c '%u' "$lockdir")
  if [ "$owner" != "$fbuid" ]; then stat -c '%U:%G %a' "$lockdir"; return 0; fi
  local other
  other=$(find "$lockdir" -mindepth 1 -maxdepth 1 \( ! -user "$fbuid" -o ! -type f \) -printf '%f (%u:%g %m)\n' 2>/dev/null | head -1)
  [ -z "$other" ] || echo "holding $other"
}
own_lockdir() {
  local try state aside
  for try in 1 2 3; do
    state=$(lockdir_foreign)
    if [ -n "$state" ]; then
      aside=$(mktemp -d "$(dirname -- "$lockdir")/$(basename -- "$lockdir").moved-aside.XXXXXXXX")
      if mv -T -- "$lockdir" "$aside/$(basename -- "$lockdir")" 2>/dev/null; then
        changed_files+=("$lockdir ($state) moved aside to $aside/$(basename -- "$lockdir")")
      else
        rmdir -- "$aside"
      fi
    fi
    if [ ! -e "$lockdir" ] && [ ! -L "$lockdir" ]; then
      runuser -u "$fbuser" -- mkdir -m 0770 -- "$lockdir" 2>/dev/null || true
    fi
    [ -n "$(lockdir_foreign)" ] || [ ! -d "$lockdir" ] || return 0
  done
  echo "fbserver: $lockdir is made again by another account as soon as it is moved aside; find who does, then run this again." >&2
  exit 1
}
# The log folder and the log: the server's user's, through descriptors.
own_log() {
  local state
  state=$(fd_change "$(resolved "$logdir")" "$fbuid" "$fbgid" 0700 d)
  case "$state" in
    kept|missing) ;;
    was*) changed_files+=("$logdir (${state#was })") ;;
    *) changed_files+=("$logdir left alone: $state") ;;
  esac
  [ -d "$logdir" ] && [ ! -L "$logdir" ] || return 0
  state=$(fd_change "$(resolved "$logfile")" "$fbuid" "$fbgid" 0600 f)
  case "$state" in
    kept|missing) ;;
    was*) changed_files+=("$logfile (${state#was })") ;;
    *) changed_files+=("$logfile left alone: $state") ;;
  esac
}
own_server_files() {
  own_lockdir
  own_log
}
report_changed_files() {
  if [ ${#changed_files[@]} -gt 0 ]; then
    echo "fbserver: made the server's own (user $fbuser), as found before:" >&2
    printf '          %s\n' "${changed_files[@]:0:12}" >&2
    if [ ${#changed_files[@]} -gt 12 ]; then
      echo "          and $((${#changed_files[@]} - 12)) more" >&2
    fi
    changed_files=()
  fi
}

# 2. The address it listens on: kept unless another was asked for. No
#    RemoteBindAddress (or an empty one) is every address; "localhost" is
#    127.0.0.1.
current=$(awk -F= '/^[ \t]*RemoteBindAddress[ \t]*=/ { v = $2; gsub(/[ \t\r]/, "", v) } END { print v }' "$conf")
case "$current" in
  ""|0.0.0.0) current=0.0.0.0 ;;
  localhost) current=127.0.0.1 ;;
esac
if [ -z "$address" ]; then
  address=$current
  [ $installed_now -eq 0 ] || address=127.0.0.1
fi
changed=0
if [ "$address" != "$current" ]; then
  wanted=$address
  [ "$wanted" = 0.0.0.0 ] && wanted=""
  if grep -Eq '^[ \t]*RemoteBindAddress[ \t]*=' "$conf"; then
    sed -i -E "s|^[ \t]*RemoteBindAddress[ \t]*=.*$|RemoteBindAddress = $wanted|" "$conf"
  else
    printf '\nRemoteBindAddress = %s\n' "$wanted" >>"$conf"
  fi
  echo "fbserver: RemoteBindAddress in $conf: $current before, $address now."
  changed=1
fi

# 3. Started when it does not run; restarted only for a new address.
if running && [ $changed -eq 1 ]; then
  echo "Restarting the Firebird server: it listened on $current, now on $address..."
  stop_server
fi
if ! running; then
  own_server_files
  report_changed_files
  start_server
fi
for _ in $(seq 1 50); do
  listening_on "$address" && break
  sleep 0.2
done
if ! listening_on "$address"; then
  echo "fbserver: the Firebird server does not listen on $address:$port" >&2
  exit 1
fi

# 4. The server runs as its own user: it must read and write the file. The
#    file is changed through a descriptor (a link or a file with a second
#    name is refused).
if [ -e "$database" ] || [ -L "$database" ]; then
  database=$(resolved "$database")
  state=$(fd_change "$database" -1 "$fbgid" 0660 f)
  case "$state" in
    kept|was*) ;;
    *) echo "fbserver: $database is left alone ($state); give the server its own copy of the database." >&2
       exit 1 ;;
  esac
  if ! runuser -u "$fbuser" -- test -r "$database" -a -w "$database"; then
    echo "fbserver: the server (user $fbuser) cannot reach $database;" >&2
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
  if answer=$(ISC_USER=SYSDBA ISC_PASSWORD="$1" fbsvcmgr "$check_host/$port:service_mgr" \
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
# The server's own files it cannot read and write (a missing security
# database among them).
unusable_files() {
  local f
  [ -e "$secdb" ] || echo "$secdb (missing)"
  for f in "$secdb" "$lockdir" "$lockdir"/* "$logdir" "$logfile"; do
    [ -e "$f" ] && [ ! -L "$f" ] || continue
    if [ -d "$f" ]; then
      runuser -u "$fbuser" -- test -r "$f" -a -w "$f" -a -x "$f" || echo "$f ($(stat -c '%U:%G %a' "$f"))"
    else
      runuser -u "$fbuser" -- test -r "$f" -a -w "$f" || echo "$f ($(stat -c '%U:%G %a' "$f"))"
    fi
  done
}
report_unusable() {
  local list
  list=$(unusable_files)
  if [ -n "$list" ]; then
    echo "          It cannot read and write:" >&2
    sed 's/^/            /' <<<"$list" >&2
    echo "          Give them to it (chown $fbuser:$fbgroup FILE; chmod u+rw FILE; a missing security database" >&2
    echo "          from its backup), then run this again." >&2
  fi
}
refused=$(wait_for_login)
if [ -n "$refused" ] && refuses_every_login; then
  echo "The Firebird server refuses every login; it serves no one so, restarting it..." >&2
  stop_server || true
  own_server_files
  report_changed_files
  start_server || true
  for _ in $(seq 1 50); do
    listening_on "$address" && break
    sleep 0.2
  done
  refused=$(wait_for_login)
  if [ -n "$refused" ] && refuses_every_login; then
    echo "fbserver: the Firebird server on $check_host:$port refuses every login, a wrong password the same" >&2
    echo "          way as the SYSDBA password of $passfile:" >&2
    echo "          $refused" >&2
    echo "          The password is not the fault: the server (user $fbuser) cannot use a file of its own." >&2
    report_unusable
    if [ -r "$logfile" ] && [ ! -L "$logfile" ]; then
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
if [ -n "$refused" ]; then
  echo "fbserver: the Firebird server on $check_host:$port does not accept the SYSDBA password of $passfile:" >&2
  echo "          $refused" >&2
  echo "          Another Firebird server may hold the port, or its password was changed; stop that" >&2
  echo "          server or put its password into the dbpassword key of velmora.ini by hand." >&2
  exit 3
fi
# A server that let the login in may still hold a security database that is
# gone or out of its reach since it started: the next start would fail.
if [ ! -e "$secdb" ] || ! runuser -u "$fbuser" -- test -r "$secdb" -a -w "$secdb"; then
  echo "fbserver: the Firebird server lets SYSDBA in now, but its security database is out of its reach:" >&2
  echo "          it would refuse every login once it starts again." >&2
  report_unusable
  exit 4
fi

# 6. What each workstation puts into velmora.ini.
at=""
[ "$port" = 3050 ] || at="/$port"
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
echo "Firebird server: listening on $address:$port, database $database"
echo
echo "[Data] of velmora.ini on this workstation (keeps its Data/ZEV_INFO.ZEV):"
echo "path=localhost$at:$database"
echo "dbpassword=$password"
if [ "$address" != 127.0.0.1 ]; then
  echo
  echo "[Data] of velmora.ini on every other workstation:"
  echo "path=$other$at:$database"
  echo "dbpassword=$password"
fi
