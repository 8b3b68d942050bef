#!/usr/bin/env bash
# The agency's database server on the main workstation: installs Debian's
# Firebird server when it is missing, makes it listen on the chosen address,
# starts it, lets it reach the database file, checks that it takes its SYSDBA
# password, and prints the lines for the [Data] section of each
# workstation's velmora.ini.
#
#   tools/fbserver.sh [ADDRESS] [--database FILE] [--print-password]
#
#   ADDRESS           where the server listens: an address of this computer in
#                     the agency's network (e.g. 192.168.1.10), 0.0.0.0 (every
#                     address) or 127.0.0.1 (this computer only; localhost
#                     too); a host name is taken as the server takes it.
#                     Without it the server keeps the address it is set up
#                     for (127.0.0.1 for a server this script installs).
#   --database FILE   the database (default: program/Data/ZEV_INFO.ZEV)
#   --print-password  print the server's SYSDBA password in the dbpassword line
#                     (otherwise the line says where to find it)
#
# Everything is checked before anything is changed; what is right is left
# alone. The server serves when the service's own process listens on exactly
# the address its configuration names (a host name as the server resolves
# it); one that does not is restarted, as is a server for another ADDRESS
# (said first) or one that refuses every login. Needs root (it runs itself
# through sudo otherwise). Exit status: 0 done, 1 the server could not be
# started or reach the file, or what was begun could not be put back, 2 a
# wrong argument, 3 the port is held by another program, or the server does
# not accept the password this script would print, 4 the server cannot use a
# file of its own, 128+N ended by signal N (after its put-back).
#
# The record of a change: $runlock_dir/change, root's alone beside the run
# lock, written whole by fbserver.pl (beside this script) before a change.
#   conf port fbuser service init lockdir logdir secdb policy_rc: the set-up
#       it is for; written with the first field below, go with the record.
#   conf_old conf_new conf_tmp: the configuration's bytes before and after,
#       its new file's name; written before it is changed (step 5), removed
#       once the server serves on it or the old bytes are back.
#   serve: the server must serve as configured; written before a stop (step
#       6, a server refusing every login) and in step 5, removed once it does.
#   policy policy_tmp policy_had: this script's policy-rc.d; written before
#       it is made, removed once the administrator's is back.
#   install_lock: the install's lock folder; written before it is made,
#       removed with it.
#   action action_pid action_start: a start or stop of the server going on,
#       in a session of its own; written by its waiter (fbserver.pl run)
#       before it begins, removed by the waiter once it has ended, or by
#       whoever waits for it in a dead waiter's place.
# It goes when nothing of conf_old, serve, policy, install_lock, action_pid
# is left. A run that finds one (of a run killed, or whose put-back could not
# finish) puts it back first: it waits for the start or stop named (ended
# after the run lock's wait), puts back the policy, removes the install's
# lock folder, puts the old configuration back (unless another hand changed
# it since) and has the server serve on it.
#
# Signals: INT, TERM and HUP end a run at any step (status 128+N): a start
# or stop is waited for with wait, which a trapped signal interrupts. However
# a run ends, the start or stop going on is waited for, then the record is
# put back in a process of its own that ignores those signals (as does every
# program it runs), waited for whatever comes; then its report is printed
# ("put back as it was:"), and a further signal is said to be held off. A
# put-back that cannot finish, or whose process dies, says so and keeps the
# record for the next run. A terminal that hung up or a reader gone (PIPE)
# stops no message. After kill -9 a waiter that lives on holds the run lock
# until its start or stop has ended; the next run finishes the rest.
#
# For the tests (a server of their own): VELMORA_FB_CONF, _PASSFILE, _LOCKDIR,
# _LOGDIR, _SECDB, _PORT, _USER name its files, port and account; _SERVICE
# the program that starts, stops and tells ("status") about it (such a server
# counts as installed while its security database is there), _INSTALL the
# one that installs it; _INIT (systemd or sysv) the init system; _POLICY_RC
# the policy-rc.d; _RUNLOCK the run lock's folder, _RUNLOCK_WAIT its wait
# (600 s); _SIGNAL_AT (POINT:SIGNAL,...) has the run sent SIGNAL at POINT
# (signal_at; KILL ends its subshell too).
set -euo pipefail
case "$0" in */*) root=${0%/*} ;; *) root=. ;; esac
root=$(cd "$root/.." && pwd -P)

wrong_argument() {
  echo "fbserver: $1" >&2
  echo "usage: tools/fbserver.sh [ADDRESS] [--database FILE] [--print-password] (--help says more)" >&2
  exit 2
}
address=""
database="$root/program/Data/ZEV_INFO.ZEV"
print_password=0
while [ $# -gt 0 ]; do
  case "$1" in
    --database)
      case "${2:-}" in ""|-*) wrong_argument "--database needs a file" ;; esac
      database=$2; shift 2 ;;
    --print-password) print_password=1; shift ;;
    -h|--help) sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) wrong_argument "unknown option $1" ;;
    "") wrong_argument "an empty argument (an address left out between quotes?)" ;;
    *) [ -z "$address" ] || wrong_argument "one ADDRESS only, not both $address and $1"
       address=$1; shift ;;
  esac
done
case "$database" in /*) ;; *) database="$(pwd -P)/$database" ;; esac

# The address: four numbers of 0 to 255, localhost (in any case: 127.0.0.1),
# or a host name or IPv6 address taken as the server takes it (the address
# it would listen on for it); one this computer has (or every address, or
# this computer alone). Nothing else can be listened on.
own_addresses() {
  local _ at rest
  if ! rest=$(ip -o addr show 2>/dev/null); then
    rest=$(hostname -I 2>/dev/null) || return 0
    printf '%s\n' $rest
    return 0
  fi
  while read -r _ _ _ at _; do
    [ -z "$at" ] || printf '%s\n' "${at%%/*}"
  done <<<"$rest"
}
# Whether $1 is among the lines of $2.
has_line() { [[ $'\n'$2$'\n' == *$'\n'$1$'\n'* ]]; }
# The address the server listens on for $1 (as it resolves it) into
# resolved_at, worked out once a run for each name; status 1 when it gives none.
declare -A resolved=()
resolved_at=""
resolve() {
  if [ -z "${resolved[$1]+set}" ]; then
    resolved[$1]=$(perl -- "$root/tools/fbserver.pl" "$$" resolve "$1" 2>/dev/null) || resolved[$1]=""
  fi
  resolved_at=${resolved[$1]}
  [ -n "$resolved_at" ]
}
if [ -n "$address" ]; then
  given=$address
  if [ "${address,,}" = localhost ]; then
    # This computer alone, where the program's own route to its server
    # goes (127.0.0.1), whichever address the resolver gives first.
    address=127.0.0.1
  elif [[ "$address" =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$ ]]; then
    octets=("${BASH_REMATCH[@]:1}")
    for o in "${octets[@]}"; do
      [ $((10#$o)) -le 255 ] || wrong_argument "ADDRESS $address: each of its four numbers is at most 255"
    done
    address="$((10#${octets[0]})).$((10#${octets[1]})).$((10#${octets[2]})).$((10#${octets[3]}))"
    given=$address
  elif [[ "$address" =~ ^[0-9.]*$ ]]; then
    wrong_argument "ADDRESS must be an IPv4 address such as 127.0.0.1 or 192.168.1.10, not $address"
  elif ! resolve "$given"; then
    wrong_argument "ADDRESS $given gives no address here; give an address such as 127.0.0.1 or 192.168.1.10"
  else
    address=$resolved_at
  fi
  case "$address" in
    0.0.0.0|127.0.0.1) ;;
    *) mine=$(own_addresses)
       if ! has_line "$address" "$mine"; then
         [ "$given" = "$address" ] || given="$given ($address)"
         mine=${mine//$'\n'/ }
         wrong_argument "$given is not an address of this computer (it has: ${mine% }); give one of them, 0.0.0.0 or 127.0.0.1"
       fi ;;
  esac
fi

if [ "$EUID" -ne 0 ]; then
  again=(${address:+"$address"} --database "$database")
  [ $print_password -eq 0 ] || again+=(--print-password)
  exec sudo "$0" "${again[@]}"
fi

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
install_program=${VELMORA_FB_INSTALL:-}
init=${VELMORA_FB_INIT:-}
policy_rc=${VELMORA_FB_POLICY_RC:-/usr/sbin/policy-rc.d}

trap : PIPE
say() { printf '%s\n' "$@" 1>&2 2>/dev/null || true; }
say_file() { cat -- "$1" 1>&2 2>/dev/null || true; }

# A folder only root may write into: root's, no link, not writable by group
# or others (names in it are root's alone).
# (Its mode is left in folder_mode.)
folder_mode=""
root_only_folder() {
  local owner
  folder_mode=""
  [ -d "$1" ] && [ ! -L "$1" ] && read -r owner folder_mode < <(stat -c '%u %a' -- "$1") \
    && [ "$owner" = 0 ] && [ $((0$folder_mode & 022)) -eq 0 ]
}
# The folder a path names its entry in, and the entry's name, as dirname
# and basename give them.
folder_of() {
  local p=$1
  [[ "$p" == *[!/]* ]] || { echo /; return; }
  p=${p%"${p##*[!/]}"}
  [[ "$p" == */* ]] || { echo .; return; }
  p=${p%/*}
  [[ "$p" == *[!/]* ]] || { echo /; return; }
  echo "${p%"${p##*[!/]}"}"
}
name_of() {
  local p=$1
  [[ "$p" == *[!/]* ]] || { echo /; return; }
  p=${p%"${p##*[!/]}"}
  echo "${p##*/}"
}
fbrec_pl=$root/tools/fbserver.pl
fbrec() { perl -- "$fbrec_pl" "$$" "$@"; }
signal_at() {
  local e
  local -a at
  IFS=, read -ra at <<<"${VELMORA_FB_SIGNAL_AT:-}"
  for e in "${at[@]}"; do
    [ "${e%%:*}" = "$1" ] || continue
    kill -s "${e#*:}" $$
    [ "${e#*:}" != KILL ] || kill -s KILL "$BASHPID"
  done
  return 0
}

# One run at a time: the lock is a file of root's alone (0600) in a folder of
# root's alone (0700) where only root makes names, so no other account can
# hold it, and no program of another account gets it open. A run that waits
# in vain names its holder. The record lies beside it, and this run's report
# of its put-back (said.PID; those of killed runs go).
runlock_dir=${VELMORA_FB_RUNLOCK:-/run/velmora-fbserver}
runlock=$runlock_dir/lock
record=$runlock_dir/change
said_file=$runlock_dir/said.$$
runlock_wait=${VELMORA_FB_RUNLOCK_WAIT:-600}
if ! root_only_folder "$(folder_of "$runlock_dir")"; then
  echo "fbserver: $(folder_of "$runlock_dir") is not root's alone; its run lock cannot be kept there safely." >&2
  exit 1
fi
mkdir -m 0700 -- "$runlock_dir" 2>/dev/null || true
if ! root_only_folder "$runlock_dir" || [ $((0$folder_mode & 077)) -ne 0 ]; then
  echo "fbserver: $runlock_dir is not a folder of root's alone (0700); remove it, then run this again." >&2
  exit 1
fi
exec 9<>"$runlock"
chmod 0600 -- "$runlock"
if ! flock -n 9 && { say "fbserver: another run of this script, or a start or stop of the server it left going, holds $runlock; waiting for it..."
                     ! flock -w "$runlock_wait" 9; }; then
  holders=$(fbrec holders "$runlock" | sort -un | while read -r pid; do
              [ "$pid" != $$ ] || continue
              printf '%s (pid %s, user %s): %s\n' "$(cat "/proc/$pid/comm" 2>/dev/null || echo '?')" "$pid" \
                "$(stat -c '%U' "/proc/$pid" 2>/dev/null || echo '?')" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-200)"
            done)
  echo "fbserver: another run of this script has held $runlock for $runlock_wait seconds; nothing was done." >&2
  if [ -n "$holders" ]; then
    echo "          It is held by:" >&2
    sed 's/^/            /' <<<"$holders" >&2
  fi
  echo "          Run this again once it has ended." >&2
  exit 1
fi

leftovers=()
for f in "$record.new" "$runlock_dir"/said.*; do
  [ ! -e "$f" ] && [ ! -L "$f" ] || leftovers+=("$f")
done
[ ${#leftovers[@]} -eq 0 ] || rm -f -- "${leftovers[@]}"

# The server's log as this run found it (its inode and length): what the
# server writes into it from now on is this run's to read.
log_mark="0 0"
if [ -f "$logfile" ] && [ ! -L "$logfile" ]; then
  log_mark=$(stat -c '%i %s' -- "$logfile" 2>/dev/null || echo "0 0")
fi
fd_change() { fbrec fd-change "$@"; }
secdb_fault() { fbrec secdb-fault "$1"; }
# The init system: systemd when it runs, else the package's init script.
systemd_runs() {
  case "$init" in
    systemd) return 0 ;;
    sysv) return 1 ;;
  esac
  [ -d /run/systemd/system ] && command -v systemctl >/dev/null
}

# Moves the lock folder aside whole, unchanged, into a new folder of root's
# beside it ($1: what it is). The last folder moved aside is kept (named in
# what the script prints); the ones before go once the server runs on its
# own lock folder.
changed_files=()
aside_kept=""
move_lockdir_aside() {
  local aside
  if ! aside=$(mktemp -d "$(folder_of "$lockdir")/$(name_of "$lockdir").moved-aside.XXXXXXXX"); then
    echo "fbserver: $lockdir ($1) was not moved aside: no folder could be made beside it (mktemp says why above)." >&2
    return 1
  fi
  if mv -T -- "$lockdir" "$aside/$(name_of "$lockdir")" 2>/dev/null; then
    changed_files+=("$lockdir ($1) moved aside to $aside/$(name_of "$lockdir")")
    aside_kept=$aside
  else
    rmdir -- "$aside"
  fi
}
# Folders moved aside before, but the last one: root's own (made by mktemp
# above, mode 0700; in the temporary folder no other account can rename or
# replace them), removed without following a link and on their file system.
remove_earlier_asides() {
  local entry removed=0
  for entry in "$(folder_of "$lockdir")/$(name_of "$lockdir")".moved-aside.*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [ "$entry" != "$aside_kept" ] || continue
    [ "$(stat -c '%F %u %a' -- "$entry" 2>/dev/null)" = "directory 0 700" ] || continue
    rm -rf --one-file-system -- "$entry" && removed=$((removed + 1))
  done
  if [ $removed -gt 0 ]; then
    echo "fbserver: removed $removed lock folder(s) moved aside by earlier runs${aside_kept:+; kept $aside_kept}." >&2
  fi
}

# The server's account; fails while there is none (not installed yet).
fbuid="" fbgid="" fbgroup=""
fb_ids() {
  local said
  said=$(id -- "$fbuser" 2>/dev/null) && [[ "$said" =~ ^uid=([0-9]+)[^\ ]*\ gid=([0-9]+)(\(([^\)]*)\))? ]] || return 1
  fbuid=${BASH_REMATCH[1]}
  fbgid=${BASH_REMATCH[2]}
  fbgroup=${BASH_REMATCH[4]:-$fbgid}
}
# A program run as the server's account: without the run lock's descriptor.
as_fbuser() { runuser -u "$fbuser" -- "$@" 9>&-; }

running() {
  if [ -n "$service" ]; then
    "$service" status 9>&-
  elif systemd_runs; then
    systemctl is-active --quiet firebird3.0 9>&-
  else
    # The package's init script starts the guardian (fbguard), which keeps the server.
    pidof fbguard >/dev/null 2>&1
  fi
}
service_addresses() {
  # The addresses the service's own process listens on at the port, one a
  # line, sorted (every address: 0.0.0.0); nothing while it listens nowhere.
  look_at_port
  [ -z "$port_at" ] || echo "$port_at"
}
# One look at who listens on the port (one ss): port_at, the addresses the
# service's own process listens on, as service_addresses says them;
# port_others, the other programs, as foreign_holders says them.
port_at="" port_others="" port_looked=0
look_at_port() {
  local at pid users listens=0 line out=$'\n'
  local -a pids all=() own=()
  port_at="" port_others="" port_looked=1
  while read -r _ _ _ at _ users; do
    listens=1
    at=${at%:*}
    case "$at" in
      "*"|"[::]"|0.0.0.0) at=0.0.0.0 ;;
      "["*"]") at=${at#[}; at=${at%]} ;;
    esac
    port_pids "$users"
    for pid in "${pids[@]}"; do
      all[pid]=1
      [ -n "${own[pid]:-}" ] || { service_process "$pid" && own[pid]=1 || own[pid]=0; }
      [ "${own[pid]}" = 1 ] || continue
      [[ "$out" == *$'\n'"$at"$'\n'* ]] || out+="$at"$'\n'
    done
  done < <(ss -ltnpH "sport = :$port" 2>/dev/null)
  port_at=$(sorted_lines "${out#$'\n'}")
  if [ $listens -eq 1 ] && [ ${#all[@]} -eq 0 ]; then
    port_others="a program this script cannot see"
    return 0
  fi
  for pid in "${!all[@]}"; do
    [ "${own[pid]}" = 0 ] || continue
    printf -v line '%s (pid %s, user %s, %s)' "$(cat "/proc/$pid/comm" 2>/dev/null || echo '?')" "$pid" \
      "$(stat -c '%U' "/proc/$pid" 2>/dev/null || echo '?')" "$(readlink "/proc/$pid/exe" 2>/dev/null || echo '?')"
    port_others+="${port_others:+$'\n'}$line"
  done
}
# The pids named in ss's users:(...) column $1 into pids, each once, in order.
port_pids() {
  local rest=$1
  local -a seen=()
  while [[ "$rest" =~ pid=([0-9]+) ]]; do
    seen[BASH_REMATCH[1]]=1
    rest=${rest#*pid="${BASH_REMATCH[1]}"}
  done
  pids=("${!seen[@]}")
}
# The lines of $1 sorted (a few short lines: no program started for them).
sorted_lines() {
  local -a in=() out=()
  local line i
  mapfile -t in <<<"$1"
  for line in "${in[@]}"; do
    [ -n "$line" ] || continue
    for ((i = ${#out[@]}; i > 0; i--)); do
      [[ "${out[i - 1]}" > "$line" ]] || break
      out[i]=${out[i - 1]}
    done
    out[i]=$line
  done
  [ ${#out[@]} -eq 0 ] || printf '%s\n' "${out[@]}"
}
# The address the configuration says (no RemoteBindAddress, or an empty
# one, is every address; brackets go, as the server drops them), and the
# one the server listens on for it: a host name (localhost as any other, in
# any case) resolved as the server resolves it, empty when it gives none;
# "::" is every address too.
configured_address() {
  local line v="" at=$'^[ \t]*RemoteBindAddress[ \t]*='
  if [ -e "$conf" ] || [ -L "$conf" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      [[ "$line" == *RemoteBindAddress* && "$line" =~ $at ]] || continue
      v=${line#*=}
      v=${v%%=*}
      v=${v//[$' \t\r']/}
    done <"$conf" || true
  fi
  [[ "$v" != "["*"]" ]] || { v=${v#\[}; v=${v%\]}; }
  configured_at=${v:-0.0.0.0}
}
listen_address() {
  configured_address
  listen_at=$configured_at
  [ "$listen_at" = 0.0.0.0 ] || resolve "$listen_at" || true
  [ "$listen_at" = 0.0.0.0 ] || listen_at=$resolved_at
  [ "$listen_at" != "::" ] || listen_at=0.0.0.0
}
# An address as a Firebird connection string names it: an IPv6 one in
# brackets ([::1]/3051:/path, [::1]:port in what is said).
fb_host() {
  case "$1" in
    *:*) printf '[%s]\n' "$1" ;;
    *) printf '%s\n' "$1" ;;
  esac
}
# The addresses the service's own process listens on, on one line.
said_addresses() {
  local at
  at=$(service_addresses)
  at=${at//$'\n'/ }
  echo "${at:-no address}"
}
# The one rule of serving: the service runs, and its own process listens on
# exactly the address the configuration names.
serves() {
  listen_address
  [ -n "$listen_at" ] && running && look_at_port && [ "$port_at" = "$listen_at" ]
}
# Waits for child $1 (of this shell) to end, whatever signals come: a trapped
# one interrupts wait (its trap runs, or is held while another trap runs),
# and the wait goes on. Its status.
wait_for() {
  local ended status
  while :; do
    unset ended
    status=0
    # Its standard error goes nowhere: bash says there "line N: PID Killed
    # COMMAND" of a child ended by a signal (the status says it all).
    wait -p ended "$1" 2>/dev/null || status=$?
    [ -z "${ended:-}" ] && [ $status -gt 128 ] || return $status
    case $status in 129|130|143) late_signal=1 ;; esac
  done
}
# The one way the server is started and stopped: server_do start|stop. The
# service's program runs in a session of its own (a terminal's signals never
# cut it short), named in the record by its waiter before it begins and
# ended after the run lock's wait; this run waits for the waiter in the
# background, so a signal ends the wait at once (the exit waits for the same
# waiter before its put-back). Should the waiter die, the program it named is
# waited for as the next run would. It never returns while that runs; then it
# waits until the server has stopped, or serves. 0 so, 1 not, 2 another
# program on the port.
waiter=""
server_do() {
  local -a program=("$service" "$1")
  local status=0 i polls=50
  [ -n "$service" ] || program=(/etc/init.d/firebird3.0 "$1")
  [ -n "$service" ] || ! systemd_runs || program=(systemctl "$1" firebird3.0)
  perl -- "$fbrec_pl" "$$" run "$record" "$1" "$runlock_wait" "${record_setup[@]}" -- "${program[@]}" >/dev/null &
  waiter=$!
  wait_for "$waiter" || status=$?
  waiter=""
  if record_has action_pid; then
    say "fbserver: the program that waited for the server's $1 ended first (status $status)."
    fbrec pending "$record" "$runlock_wait" >/dev/null || return 1
  elif [ "$1" = stop ] && [ $status -ne 0 ]; then
    # A stop that failed (or was ended) is not waited for long: what the
    # server does after it is seen within a second.
    polls=5
  fi
  for ((i = 0; i < polls; i++)); do
    if [ "$1" = stop ]; then
      running || return 0
    else
      port_looked=0
      if serves; then return 0; fi
      [ $port_looked -eq 1 ] || look_at_port
      [ -z "$port_others" ] || return 2
    fi
    sleep 0.2
  done
  return 1
}

# Who listens on the port: the Firebird service's own process runs as the
# server's user under the name "firebird" and belongs to the service (its
# systemd unit, or Debian's guardian fbguard of that user; a server of the
# tests' own runs as a user of its own alone). Any other program holding the
# port gets nothing; it is named.
# A process's effective user (as /proc says) into proc_uid, its name into
# proc_comm, its parent into proc_ppid; status 1 when it is gone. Each file
# of /proc is read whole, at once (proc_file): read a line at a time, each
# line is a read of its own from where the last line ended, of a file the
# kernel makes anew for every read, and a line that changed length meanwhile
# (the name at an exec, the state) puts the next one out of step.
proc_uid="" proc_comm="" proc_ppid=""
proc_file() {
  # File $2 of process $1, whole, into proc_text; status 1 when it is gone.
  # Read up to a NUL that never comes, as it comes, never seeking back
  # ($(<file) would end the script, set -e, where the process is gone).
  proc_text=""
  { read -r -d '' proc_text <"/proc/$1/$2" || [ -n "$proc_text" ]; } 2>/dev/null
}
proc_facts() {
  local key value _ stat proc_text
  proc_uid="" proc_comm="" proc_ppid=""
  proc_file "$1" comm && proc_comm=$proc_text && proc_file "$1" stat || return 1
  stat=${proc_text##*) }
  read -r _ proc_ppid _ <<<"$stat"
  proc_file "$1" status || return 1
  while read -r key _ value _; do
    [ "$key" != Uid: ] || { proc_uid=$value; break; }
  done <<<"$proc_text"
  [ -n "$proc_uid" ]
}
service_process() {
  local pid=$1 line
  proc_facts "$pid" && [ "$proc_uid" = "$fbuid" ] && [ "$proc_comm" = firebird ] || return 1
  if [ -n "$service" ]; then
    return 0
  elif systemd_runs; then
    local proc_text
    proc_file "$pid" cgroup || return 1
    while IFS= read -r line; do
      [[ "$line" != */firebird3.0.service ]] || return 0
    done <<<"$proc_text"
    return 1
  else
    proc_facts "$proc_ppid" && [ "$proc_comm" = fbguard ] && [ "$proc_uid" = "$fbuid" ]
  fi
}
foreign_holders() {
  # The programs other than the service's that listen on the port, one a line.
  look_at_port
  [ -z "$port_others" ] || echo "$port_others"
}
named_holders=""
name_foreign_holders() {
  named_holders=$1
  echo "${2:-fbserver: }port $port is held by a program that is not the Firebird server:" >&2
  sed 's/^/          /' <<<"$1" >&2
  echo "          The SYSDBA password was not sent to it. End that program, then run this again." >&2
}
# (Once something was changed, the exit puts it back.)
refuse_foreign_listener() {
  local others
  others=$(foreign_holders)
  [ -n "$others" ] || return 0
  name_foreign_holders "$others"
  exit 3
}

# The lock folder, while the server does not run: the server's own is a
# folder (no link) of its user holding nothing of anyone else. Another one is
# moved aside whole, unchanged (an engine of that account keeps its files
# there), and the server's user makes a new one (0770).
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
  local _ state
  for _ in 1 2 3; do
    state=$(lockdir_foreign)
    [ -z "$state" ] || move_lockdir_aside "$state" || return 1
    if [ ! -e "$lockdir" ] && [ ! -L "$lockdir" ]; then
      as_fbuser mkdir -m 0770 -- "$lockdir" 2>/dev/null || true
    fi
    [ -n "$(lockdir_foreign)" ] || [ ! -d "$lockdir" ] || return 0
  done
  echo "fbserver: $lockdir is made again by another account as soon as it is moved aside; find who does, then run this again." >&2
  return 1
}
# The log folder and the log: the server's user's, through descriptors.
own_entry() {
  local state=$2
  case "$state" in
    kept|missing) ;;
    was*) changed_files+=("$1 (${state#was })") ;;
    *) changed_files+=("$1 left alone: $state") ;;
  esac
}
own_server_files() {
  local status=0
  local -a states
  own_lockdir || return 1
  # The log folder, then the log in it (a link or no folder there changes
  # nothing below it): one look through descriptors for both.
  mapfile -t states < <(fd_change "$logdir" "$fbuid" "$fbgid" 0700 d "$logfile" "$fbuid" "$fbgid" 0600 f; echo "status $?")
  [ "${states[-1]}" = "status 0" ] || status=1
  unset 'states[-1]'
  [ ${#states[@]} -lt 1 ] || own_entry "$logdir" "${states[0]}"
  [ $status -eq 0 ] && [ ${#states[@]} -eq 2 ] || return 1
  [ ! -d "$logdir" ] || [ -L "$logdir" ] || own_entry "$logfile" "${states[1]}"
}
report_changed_files() {
  [ ${#changed_files[@]} -gt 0 ] || return 0
  echo "fbserver: made the server's own (user $fbuser), as found before:" >&2
  printf '          %s\n' "${changed_files[@]:0:12}" >&2
  [ ${#changed_files[@]} -le 12 ] || echo "          and $((${#changed_files[@]} - 12)) more" >&2
  changed_files=()
}
# What the server's log says since this run began (a log with another inode
# than the one found then is read whole, its last MiB at most), read through
# one descriptor without following a link: "secdb", the lines of its entries
# that name the security database (six at most); "auth", those of its last
# entry after "Authentication error". Status 1: it cannot be read.
log_says() { fbrec log-says "$logfile" "$log_mark" "$secdb" "$1"; }
# The server does not listen or does not let in: when its log names its
# security database, that file is what it cannot use (status 4).
exit_if_log_names_secdb() {
  local said
  said=$(log_says secdb) || true
  [ -n "$said" ] || return 0
  echo "fbserver: the Firebird server cannot use its security database $secdb; its log ($logfile) says:" >&2
  sed 's/^/            /' <<<"$said" >&2
  echo "          Put it back from its backup (or reinstall firebird3.0-server), then run this again." >&2
  exit 4
}

# The server's own files it cannot use: its security database missing or
# broken, and what it cannot read and write.
unusable_files() {
  local f fault
  fault=$(secdb_fault "$secdb")
  case "$fault" in
    "") ;;
    missing) echo "$secdb (missing)" ;;
    *) echo "$secdb ($fault)" ;;
  esac
  for f in "$secdb" "$lockdir" "$lockdir"/* "$logdir" "$logfile"; do
    [ -e "$f" ] && [ ! -L "$f" ] || continue
    as_fbuser test -r "$f" -a -w "$f" -a \( ! -d "$f" -o -x "$f" \) || echo "$f ($(stat -c '%U:%G %a' "$f"))"
  done
}
report_unusable() {
  local list
  list=$(unusable_files)
  if [ -n "$list" ]; then
    echo "          It cannot use:" >&2
    sed 's/^/            /' <<<"$list" >&2
    echo "          Give them to it (chown $fbuser:$fbgroup FILE; chmod u+rw FILE; a missing or broken security" >&2
    echo "          database from its backup), then run this again." >&2
  fi
}

# The record (see the top) with the set-up it is made for.
record_setup=("conf=$conf" "port=$port" "fbuser=$fbuser" "service=$service" "init=$init" "lockdir=$lockdir"
              "logdir=$logdir" "secdb=$secdb" "policy_rc=$policy_rc")
record_set() { fbrec set "$record" "${record_setup[@]}" "$@"; }
record_unset() { fbrec unset "$record" "$@"; }
record_get() { fbrec get "$record" "$1" || true; }
# Whether the record names field $1 (read as it lies, in root's own folder).
record_has() {
  local key _
  [ -f "$record" ] || return 1
  while read -r key _; do
    [ "$key" != "$1" ] || return 0
  done 2>/dev/null <"$record"
  return 1
}
# Whether field $1 is among the fields $2 (one a line).
has_field() { [[ $'\n'$2$'\n' == *$'\n'$1$'\n'* ]]; }

# policy-rc.d (asked by invoke-rc.d and deb-systemd-invoke): while the
# package installs, this script's says no to firebird3.0 alone, and answers
# everything else as the administrator's does. The administrator's keeps its
# inode and a name all along (a second name beside it, renamed back after).
policy_dir=$(folder_of "$policy_rc")
policy_kept=$policy_dir/.velmora-fbserver-kept-policy-rc.d
policy_mark="# velmora fbserver.sh: no services start while it installs the Firebird server"
policy_is_ours() { [ -f "$1" ] && [ ! -L "$1" ] && grep -Fxq -- "$policy_mark" "$1" 2>/dev/null; }
entry_exists() { [ -e "$1" ] || [ -L "$1" ]; }
entry_id() { stat -c '%d:%i' -- "$1" 2>/dev/null || true; }
sh_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
policy_text() {
  printf '#!/bin/sh\n%s\n' "$policy_mark"
  printf '%s\n' "# No to firebird3.0 alone while the run that wrote it holds its lock (tried shared);" \
    "# all else is answered by the policy it kept (opened first), 0 where there was none." \
    "kept=$(sh_quote "$policy_kept")" "lock=$(sh_quote "$runlock")" "self=$(sh_quote "$policy_rc")" "mark=$(sh_quote "$policy_mark")"
  cat <<'POLICY'
if { command exec 3<"$kept"; } 2>/dev/null; then
  kept=/proc/self/fd/3
elif ! grep -Fxq -- "$mark" "$self" 2>/dev/null; then
  kept=$self
fi
if [ "${1:-}" = firebird3.0 ] && [ -e "$lock" ]; then
  flock -n -s -E 75 "$lock" true 2>/dev/null
  [ $? -ne 75 ] || exit 101
fi
[ ! -x "$kept" ] || exec "$kept" "$@"
exit 0
POLICY
}
# The administrator's policy back in place of this script's (from its kept
# name), or none where there was none; this script's temporary file $1 (a
# name made by it alone) goes. Says what it did when $2 is "say".
policy_back() {
  local tmp=$1 tell=$2 said
  if [ -n "$tmp" ] && [ -f "$tmp" ] && [ ! -L "$tmp" ]; then
    rm -f -- "$tmp" || return 1
  fi
  said="$policy_rc: the one found before this script's is in place."
  if entry_exists "$policy_kept"; then
    if entry_exists "$policy_rc" && [ "$(entry_id "$policy_kept")" = "$(entry_id "$policy_rc")" ]; then
      # A second name of the one in place (this script's was not there yet).
      rm -f -- "$policy_kept" || return 1
    elif ! entry_exists "$policy_rc" || policy_is_ours "$policy_rc"; then
      mv -T -- "$policy_kept" "$policy_rc" || return 1
      said="$policy_rc: the one found before this script's is back."
    else
      said="$policy_kept (a policy-rc.d a run of this script kept) and $policy_rc (not this script's) are both left as they are."
      tell=say
    fi
  elif policy_is_ours "$policy_rc"; then
    rm -f -- "$policy_rc" || return 1
    said="$policy_rc of this script was taken away (there was none before it)."
  elif ! entry_exists "$policy_rc"; then
    said="$policy_rc: there was none before this script's, and there is none."
  fi
  fbrec sync "$policy_dir" || return 1
  [ "$tell" != say ] || echo "          $said"
}
# Put in place around the install alone. Every step is checked; a failed
# one puts the administrator's back and stops the install.
hold_services() {
  if ! root_only_folder "$policy_dir"; then
    echo "fbserver: $policy_dir is not root's alone; $policy_rc cannot be written there safely; nothing was installed." >&2
    return 1
  fi
  if entry_exists "$policy_kept"; then
    echo "fbserver: $policy_kept (a policy-rc.d a run of this script kept) lies beside $policy_rc, which is not" >&2
    echo "          this script's: keep the one that is right, remove the other, then run this again; nothing was installed." >&2
    return 1
  fi
  local tmp had=0
  tmp=$(mktemp -u -- "$policy_dir/.velmora-fbserver-policy-rc.XXXXXXXX") \
    || { echo "fbserver: no name for a new $policy_rc could be made (see above); nothing was installed." >&2; return 1; }
  ! entry_exists "$policy_rc" || had=1
  record_set policy=1 "policy_tmp=$tmp" "policy_had=$had" || return 1
  signal_at policy-recorded
  if policy_text | fbrec make "$tmp" 0755 && signal_at policy-made \
     && { [ $had -eq 0 ] || ln -T -- "$policy_rc" "$policy_kept"; } && signal_at policy-kept \
     && mv -T -- "$tmp" "$policy_rc" && fbrec sync "$policy_dir"; then
    signal_at policy-placed
    return 0
  fi
  echo "fbserver: $policy_rc could not be put in place (see above); nothing was installed." >&2
  release_services || true
  return 1
}
release_services() {
  local fields
  fields=$(fbrec fields "$record" policy) || return 1
  [ -n "$fields" ] || return 0
  if ! policy_back "$(record_get policy_tmp)" quiet; then
    echo "fbserver: $policy_rc could not be put back as it was; the next run of this script puts it back." >&2
    return 1
  fi
  signal_at policy-released
  record_unset policy policy_tmp policy_had
}
# What an earlier version of this script left, or a run whose record went
# with the run folder (a restart of the computer): this script's policy in
# place, the one kept with none in place, temporary files of its own (in a
# folder of root's alone, root's, with one name, empty or this script's).
policy_leftovers() {
  local f
  root_only_folder "$policy_dir" || return 0
  if policy_is_ours "$policy_rc"; then
    policy_back "" quiet || return 0
    echo "fbserver: $policy_rc of a run of this script that did not end was taken away (the one before it, if any, is back)." >&2
  elif entry_exists "$policy_kept" \
       && { ! entry_exists "$policy_rc" || [ "$(entry_id "$policy_kept")" = "$(entry_id "$policy_rc")" ]; }; then
    echo "fbserver: a run of this script that did not end kept $policy_rc aside:" >&2
    policy_back "" say >&2 || return 0
  fi
  for f in "$policy_dir"/.velmora-fbserver-policy-rc.*; do
    if [ -f "$f" ] && [ ! -L "$f" ] && [ "$(stat -c '%u %h' -- "$f")" = "0 1" ] \
       && { [ ! -s "$f" ] || grep -Fxq -- "$policy_mark" "$f"; }; then
      rm -f -- "$f"
    fi
  done
}

# The install's lock folder: a new folder of root's (0700) beside the lock
# folder, named in the record before it is made.
install_lock=""
make_install_lock() {
  install_lock=$(mktemp -u -- "$(folder_of "$lockdir")/firebird-install.XXXXXXXX") || exit 1
  record_set "install_lock=$install_lock"
  mkdir -m 0700 -- "$install_lock"
  signal_at install-lock-made
}
remove_install_lock() {
  if [ "$(stat -c '%F %u %a' -- "$1" 2>/dev/null)" = "directory 0 700" ]; then
    rm -rf --one-file-system -- "$1"
  fi
}
# Those of runs that did not end and named none: root's own 0700 folders,
# in a folder where no other account can rename an entry of root's (root's
# alone, or sticky).
install_lock_leftovers() {
  local parent entry
  parent=$(folder_of "$lockdir")
  # (root_only_folder sees the owner: root's, or nothing is removed.)
  root_only_folder "$parent" || { [ -n "$folder_mode" ] && [ "$(stat -c '%u' -- "$parent")" = 0 ] && [ -k "$parent" ]; } || return 0
  for entry in "$parent"/firebird-install.*; do
    [ -e "$entry" ] || continue
    remove_install_lock "$entry"
  done
}

# What the record says was begun is put back (see the top); says what it did
# on stdout. Status 0 serving, 1 not, 3 another program on the port.
put_back() {
  local state back="" status=0 folder fields
  signal_at back
  if ! fields=$(fbrec pending "$record" "$runlock_wait"); then
    echo "          $record could not be read; the next run of this script puts back what it says."
    return 1
  fi
  if has_field policy "$fields"; then
    if policy_back "$(record_get policy_tmp)" say; then
      record_unset policy policy_tmp policy_had
    else
      echo "          $policy_rc could not be put back as it was; the next run of this script puts it back."
      status=1
    fi
  fi
  if has_field install_lock "$fields" && folder=$(fbrec get "$record" install_lock); then
    remove_install_lock "$folder"
    record_unset install_lock
    echo "          $folder (the install's lock folder) was removed."
  fi
  if has_field conf_old "$fields"; then
    if ! state=$(fbrec restore-conf "$record"); then
      echo "          $conf could not be put back; the next run of this script puts it back."
      return 1
    fi
    case "$state" in
      restored) configured_address
                back="RemoteBindAddress is back at $configured_at in $conf" ;;
      changed) echo "          $conf was changed by another hand since this script began; it is left as it is." ;;
      missing) echo "          $conf is gone: nothing was put back there, and no server started."
               return $status ;;
    esac
  fi
  signal_at back-conf
  if has_field serve "$fields"; then
    serve_again "$back" || status=$?
    [ $status -ne 0 ] || record_unset serve
  elif [ -n "$back" ]; then
    echo "          $back."
  fi
  return $status
}
serve_again() {
  local back=$1 on status=0 others
  configured_address
  on=$configured_at
  if ! fb_ids; then
    echo "          ${back:+$back; }there is no user $fbuser: the server was not started again."
    return 1
  fi
  if serves; then
    echo "          ${back:-The server listens on $on, as its configuration says}${back:+; the server listens on it}."
  else
    if running && ! server_do stop; then
      echo "          ${back:+$back; }the server could not be stopped (it listens on $(said_addresses)): it"
      echo "          does not serve on $on. The next run of this script puts it back."
      return 1
    fi
    signal_at back-stopped
    if ! own_server_files; then
      report_changed_files
      echo "          ${back:+$back; }the server was not started again: it has no lock folder of its own."
      return 1
    fi
    report_changed_files
    server_do start || status=$?
    signal_at back-started
    if [ $status -eq 0 ]; then
      echo "          ${back:-The server was started again on $on}${back:+ and the server was started again on it}."
    else
      echo "          ${back:+$back; }started again, the server does not serve on $(fb_host "$on"):$port. The next run of this script puts it back."
    fi
  fi
  # Any other program on the port now (on either address) is named.
  others=$(foreign_holders)
  if [ -n "$others" ]; then
    [ "$others" = "$named_holders" ] || name_foreign_holders "$others" "          "
    return 3
  fi
  return $status
}
# The record put back for the set-up it was made for.
finish_record() {
  local setup line
  if ! setup=$(fbrec fields "$record" conf port fbuser service init lockdir logdir secdb policy_rc); then
    echo "          $record could not be read; the next run of this script puts back what it says."
    return 1
  fi
  while IFS= read -r line; do
    [ -z "$line" ] || printf -v "${line%%=*}" '%s' "${line#*=}"
  done <<<"$setup"
  logfile=$logdir/firebird3.0.log
  policy_dir=$(folder_of "$policy_rc")
  policy_kept=$policy_dir/.velmora-fbserver-kept-policy-rc.d
  put_back
}
# The record put back in a process of its own that ignores INT, TERM and HUP
# (so does every program it runs), waited for whatever comes; its messages
# in this run's report. One that dies is told as not finished.
held_put_back() {
  local status=0 pid
  # Ignored before the fork, not by the child once it runs: a subshell
  # starts with the signals this shell catches at their defaults, and one
  # of a barrage would end it before its first command.
  trap '' INT TERM HUP
  (set +e; finish_record) </dev/null >"$said_file" 2>&1 &
  pid=$!
  trap 'late_signal=1' INT TERM HUP
  wait_for "$pid" || status=$?
  if [ $status -gt 128 ]; then
    echo "          The put-back did not finish (its process ended by signal $((status - 128))); the next run of this script finishes it." >>"$said_file"
  fi
  return $status
}
# However the script ends (a failure, set -e, a signal), a start or stop it
# began is waited for, what the record holds is put back, and then what it
# did is printed.
interrupted=0
late_signal=0
on_signal() {
  interrupted=1
  trap 'late_signal=1' INT TERM HUP
  exit "$1"
}
on_exit() {
  local rc=$? back=0
  set +e
  trap 'late_signal=1' INT TERM HUP
  [ -z "$waiter" ] || { say "fbserver: waiting for the start or stop this run began (at most $runlock_wait s)..."; wait_for "$waiter"; }
  if [ -e "$record" ]; then
    held_put_back
    back=$?
  fi
  trap '' INT TERM HUP
  [ $interrupted -eq 0 ] || say "fbserver: interrupted."
  [ $late_signal -eq 0 ] || say "fbserver: a further interruption was held off until what was begun was put back."
  if [ -s "$said_file" ]; then
    say "fbserver: ended (status $rc) before the server served again; put back as it was:"
    say_file "$said_file"
  fi
  rm -f -- "$said_file"
  if [ $back -eq 3 ]; then rc=3; elif [ $back -ne 0 ] && [ $rc -eq 0 ]; then rc=1; fi
  exit $rc
}
trap on_exit EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# A record left by a run that did not end (killed, or its put-back cut
# short) is put back first of all, for the set-up it was made for.
if [ -e "$record" ]; then
  trap 'late_signal=1' INT TERM HUP
  back=0
  held_put_back || back=$?
  say "fbserver: a run of this script that did not end had begun a change; it was put back first:"
  say_file "$said_file"
  rm -f -- "$said_file"
  [ $back -eq 0 ] || say "          Not all of it: this run goes on, and puts it back again should it end before the server serves."
  trap 'on_signal 130' INT
  trap 'on_signal 143' TERM
  trap 'on_signal 129' HUP
  [ $late_signal -eq 0 ] || on_signal 130
fi
policy_leftovers
install_lock_leftovers

# 1. The database path, as given: no link in any part. Nothing is changed yet.
db_state=$(fd_change "$database" -1 -1 0 f)
case "$db_state" in
  kept|missing|"missing folder "*) ;;
  *) echo "fbserver: $database is refused ($db_state): a link or something else than a file would lead" >&2
     echo "          the server to another file. Name the database by its own path (no links), then run this again." >&2
     exit 1 ;;
esac

# 2. The server package. The engine of its scripts runs as root and opens
#    fixed names in the lock folder, following links: the folder found there
#    is moved aside first, and the engine gets a new folder of root's alone
#    through FIREBIRD_LOCK. The package would start its server on the lock
#    folder's fixed name, which another account can make again meanwhile:
#    while it installs, this script's policy-rc.d says no to it, and the
#    server is started below on a lock folder of its own. The package lists
#    are brought up to date and another package manager is waited for first.
installed_now=0
needs_install() {
  if [ -n "$service" ]; then
    [ -n "$install_program" ] && [ ! -e "$secdb" ] && [ ! -L "$secdb" ]
  else
    ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q 'install ok installed'
  fi
}
wait_for_package_manager() {
  local i
  for ((i = 1; i <= 600; i++)); do
    [ -n "$(fbrec holders /var/lib/dpkg/lock-frontend)$(fbrec holders /var/lib/dpkg/lock)" ] || return 0
    [ "$i" -gt 1 ] || echo "fbserver: another package manager is at work; waiting for it to end (at most 10 minutes)..." >&2
    sleep 1
  done
}
install_package() {
  [ -z "$install_program" ] || { "$install_program" 9>&-; return; }
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends firebird3.0-server >/dev/null 9>&-
}
if needs_install; then
  echo "Installing the Firebird server (firebird3.0-server)..."
  if [ -e "$lockdir" ] || [ -L "$lockdir" ]; then
    move_lockdir_aside "found before the server was installed: $(stat -c '%U:%G %a %F' -- "$lockdir")"
  fi
  make_install_lock
  status=0
  if [ -z "$install_program" ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -qq 9>&- || status=$?
    [ $status -ne 0 ] || wait_for_package_manager
  fi
  if [ $status -eq 0 ]; then
    hold_services || exit 1
    FIREBIRD_LOCK=$install_lock install_package || status=$?
    signal_at installed
    release_services || exit 1
  fi
  remove_install_lock "$install_lock"
  record_unset install_lock
  install_lock=""
  if [ $status -ne 0 ]; then
    echo "fbserver: installing the Firebird server failed (status $status)." >&2
    exit 1
  fi
  installed_now=1
fi
if ! fb_ids; then
  echo "fbserver: there is no user $fbuser: the Firebird server is not installed." >&2
  exit 1
fi

# 3. The database: every folder above it open to the server's user, checked
#    before anything is changed; then the file is given to the server's
#    group (g+rw) through a descriptor (a link or a file with a second name
#    is refused).
reach_refusal() {
  # The first folder above $1 the server's user cannot enter; empty when none.
  local at="" part
  local -a parts folders=()
  IFS=/ read -ra parts <<<"${1#/}"
  unset 'parts[${#parts[@]}-1]'
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    at="$at/$part"
    [ -e "$at" ] || break
    folders+=("$at")
  done
  [ ${#folders[@]} -gt 0 ] || return 0
  # Asked of the server's user in one go, from the top down.
  as_fbuser sh -c 'for f do test -x "$f" || { printf "%s\n" "$f"; exit 0; }; done' reach "${folders[@]}"
}
closed=$(reach_refusal "$database")
if [ -n "$closed" ]; then
  echo "fbserver: the server (user $fbuser) cannot reach $database: it may not enter $closed." >&2
  echo "          Let it into the folders above the file (e.g. chmod o+x on each) or move the file; nothing was changed." >&2
  exit 1
fi
if [ "$db_state" = kept ]; then
  state=$(fd_change "$database" -1 "$fbgid" 0660 f)
  case "$state" in
    kept|was*) ;;
    *) echo "fbserver: $database is left alone ($state); give the server its own copy of the database." >&2
       exit 1 ;;
  esac
  if ! as_fbuser test -r "$database" -a -w "$database"; then
    echo "fbserver: the server (user $fbuser) cannot read and write $database; move the file where it can." >&2
    exit 1
  fi
else
  echo "fbserver: $database does not exist yet (./run.sh creates it); the lines below name it anyway." >&2
fi

# A server the package started all the same may use a lock folder another
# account made: it is stopped before its files are read, and started again
# below on a lock folder of its own.
if [ $installed_now -eq 1 ] && running; then
  echo "fbserver: the package started its server; it is stopped and started again on its own lock folder." >&2
  if ! server_do stop; then
    echo "fbserver: the server the package started did not stop; nothing else was changed." >&2
    exit 1
  fi
fi

# 4. The security database, read for what it is: a server that still runs
#    may let SYSDBA in from memory, but would not start again with it.
if [ -n "$(secdb_fault "$secdb")" ]; then
  echo "fbserver: the Firebird server cannot use its security database $secdb:" >&2
  echo "          it refuses every login once it starts with it; nothing was changed." >&2
  report_unusable
  exit 4
fi

# 5. The address it listens on: kept unless another was asked for. The
#    change is recorded (the configuration's old bytes and its new ones)
#    before it is made; the new file is made beside it and renamed over it.
configured_address
current=$configured_at
if [ -z "$address" ]; then
  address=$current
  [ $installed_now -eq 0 ] || address=127.0.0.1
fi
if ! running; then
  refuse_foreign_listener
fi
# The address asked for is there already when the configuration gives the
# server that address (a host name in it as the server resolves it).
conf_changed=0
listen_address
if [ "$address" != "$current" ] && [ "$address" != "$listen_at" ]; then
  if ! root_only_folder "$(folder_of "$conf")"; then
    echo "fbserver: $(folder_of "$conf") is not root's alone; $conf cannot be changed there safely; nothing was changed." >&2
    exit 1
  fi
  wanted=$address
  [ "$wanted" = 0.0.0.0 ] && wanted=""
  conf_tmp=$(mktemp -u -- "$conf.velmora-fbserver.XXXXXXXX")
  fbrec plan-conf "$record" "$conf" "$wanted" "$conf_tmp" "${record_setup[@]}"
  signal_at recorded
  fbrec write-conf "$record"
  signal_at conf-written
  conf_changed=1
  echo "fbserver: RemoteBindAddress in $conf: $current before, $address now."
fi

# 6. Started when it does not run; restarted for a new address, or when
#    its own process listens elsewhere than its configuration says (recorded
#    first). When it does not serve then (or anything fails from the stop
#    on), the exit puts the old configuration back and starts it on it.
listen_address
listen=$listen_at
was=""
if running; then
  if [ $conf_changed -eq 1 ]; then
    was=$current
  else
    listening=$(service_addresses)
    if [ -n "$listening" ] && [ "$listening" != "$listen" ]; then
      was=${listening//$'\n'/ }
    fi
  fi
fi
# Stopped (recorded first), then started on its own files until it serves.
restart() {
  record_set serve=1
  echo "$1"
  signal_at stopping
  if ! server_do stop; then
    echo "fbserver: the Firebird server did not stop (it listens on $(said_addresses))." >&2
    exit 1
  fi
  signal_at stopped
}
start_and_check() {
  local status=0
  if ! serves; then
    if ! running; then
      if ! own_server_files; then
        report_changed_files
        exit 1
      fi
      report_changed_files
    fi
    server_do start || status=$?
    signal_at started
  fi
  case $status in
    0) ;;
    2) refuse_foreign_listener ;;
    *) echo "fbserver: the Firebird server does not listen on $(fb_host "$address"):$port${listen:+ ($listen)}${listen:- (the name gives no address here)}" >&2
       exit_if_log_names_secdb
       report_unusable
       exit 1 ;;
  esac
}
[ -z "$was" ] || restart "Restarting the Firebird server: it listened on $was, now on $address..."
start_and_check

# 7. The server must accept the SYSDBA password of the package's file (a
#    server of another installation may hold the port, or be starting with
#    a password of its own): asked through the services manager, for at most
#    about 10 s while a server is still coming up. A refused password is
#    compared with the refusal of a deliberately wrong one: a server that
#    refuses both alike ("Error occurred during login") checks no password at
#    all, because it cannot open a file of its own.
secret=""
while IFS= read -r line || [ -n "$line" ]; do
  if [[ "$line" =~ ^ISC_PASSWORD=\"?([^\"]*)\"?$ ]]; then
    printf -v secret '%s%s' "${secret:+$secret$'\n'}" "${BASH_REMATCH[1]}"
  fi
done 2>/dev/null <"$passfile" || true
if [ -z "$secret" ]; then
  echo "fbserver: $passfile holds no ISC_PASSWORD line; the SYSDBA password is unknown." >&2
  exit 3
fi
check_host=$listen
[ "$check_host" != 0.0.0.0 ] || check_host=127.0.0.1
check_host=$(fb_host "$check_host")
login_refusal() {
  # What the server answers to a login with password $1; empty when it lets it in.
  local answer
  if answer=$(ISC_USER=SYSDBA ISC_PASSWORD="$1" fbsvcmgr "$check_host/$port:service_mgr" \
                -info_server_version 2>&1 >/dev/null 9>&-) && [ -z "$answer" ]; then
    return 0
  fi
  echo "${answer:-no answer}"
}
# Before every login: no other program listens on the port, and the
# service's own process does on the address (no other account can bind it
# then): the password goes to the server alone. Sets answer.
guarded_login() {
  look_at_port
  if [ -n "$port_others" ]; then
    name_foreign_holders "$port_others"
    exit 3
  fi
  listen_address
  # (What listens on the port as seen just now.)
  if ! { [ -n "$listen_at" ] && running && [ "$port_at" = "$listen_at" ]; }; then
    answer="the server does not listen on $(fb_host "$address"):$port"
    return 0
  fi
  answer=$(login_refusal "$1")
}
wait_for_login() {
  # Sets refused: the server's answer to the password of the file (empty: in).
  local answer=""
  local i
  for ((i = 0; i < 20; i++)); do
    guarded_login "$secret"
    [ -n "$answer" ] || break
    # A refused login is the answer; only a server not answering yet is waited for.
    case "$answer" in *"password are not defined"*|*"ogin"*|*"Install incomplete"*) break ;; esac
    sleep 0.5
  done
  refused=$answer
  exit_if_not_serving
  exit_if_install_incomplete
}
refuses_every_login() {
  # The password of the file refused, and a wrong one the same way (not as a wrong password).
  local answer
  guarded_login "not-a-password-$$-$RANDOM$RANDOM"
  [ "$answer" = "$refused" ] && [[ "$refused" != *"password are not defined"* && "$refused" == *ogin* ]]
}
# "Install incomplete": the server found no table of users in its security
# database (an ordinary database in its place, or one of another version).
exit_if_install_incomplete() {
  case "$refused" in *"Install incomplete"*) ;; *) return 0 ;; esac
  exit_if_log_names_secdb
  echo "fbserver: the Firebird server on $check_host:$port answers \"$(head -1 <<<"$refused")\":" >&2
  echo "          its security database $secdb is not one it can use (another database in its place?)." >&2
  echo "          Put it back from its backup (or reinstall firebird3.0-server), then run this again." >&2
  report_unusable
  exit 4
}
# A server that stopped listening before it answered: status 1, its log read first.
exit_if_not_serving() {
  case "$refused" in "the server does not listen on "*) ;; *) return 0 ;; esac
  echo "fbserver: the Firebird server stopped listening on $(fb_host "$address"):$port before it answered a login." >&2
  exit_if_log_names_secdb
  report_unusable
  exit 1
}
wait_for_login
if [ -n "$refused" ] && refuses_every_login; then
  restart "The Firebird server refuses every login; it serves no one so, restarting it..." >&2
  start_and_check
  wait_for_login
  if [ -n "$refused" ] && refuses_every_login; then
    echo "fbserver: the Firebird server on $check_host:$port refuses every login, a wrong password the same" >&2
    echo "          way as the SYSDBA password of $passfile:" >&2
    echo "          $refused" >&2
    echo "          The password is not the fault: the server (user $fbuser) cannot use a file of its own." >&2
    report_unusable
    if ! said=$(log_says auth); then
      echo "          Its log $logfile cannot be read." >&2
    elif [ -n "$said" ]; then
      echo "          The server's log ($logfile) says last:" >&2
      sed 's/^/            /' <<<"$said" >&2
    fi
    exit 4
  fi
fi
if [ -n "$refused" ]; then
  if [ -n "$(secdb_fault "$secdb")" ]; then
    echo "fbserver: the Firebird server on $check_host:$port refuses the login: its security database is broken." >&2
    report_unusable
    exit 4
  fi
  echo "fbserver: the Firebird server on $check_host:$port does not accept the SYSDBA password of $passfile:" >&2
  echo "          $refused" >&2
  echo "          Another Firebird server may hold the port, or its password was changed; stop that" >&2
  echo "          server or put its password into the dbpassword key of velmora.ini by hand." >&2
  exit 3
fi
# It serves: what this run changed stays, and its record goes.
[ ! -e "$record" ] || record_unset conf_old conf_new conf_tmp serve
signal_at served
# A server that let the login in may still hold a security database that is
# gone, broken or out of its reach since it started: the next start would fail.
if [ -n "$(secdb_fault "$secdb")" ] || ! as_fbuser test -r "$secdb" -a -w "$secdb"; then
  echo "fbserver: the Firebird server lets SYSDBA in now, but cannot use its security database:" >&2
  echo "          it would refuse every login once it starts again." >&2
  report_unusable
  exit 4
fi
# The server runs on its own lock folder: what earlier runs moved aside goes.
remove_earlier_asides

# 8. What each workstation puts into velmora.ini: the address the server
#    listens on, as Firebird names it (an IPv6 one in brackets), with the
#    port unless it is 3050. This workstation reaches a server on 127.0.0.1
#    or on every address as localhost, and one on any other address there
#    alone; one on an address of this computer alone (127.x, ::1) is for it
#    alone. The others reach one on every address at this computer's first
#    address.
at=""
[ "$port" = 3050 ] || at="/$port"
here=$(fb_host "$listen")
other=$here
case "$listen" in
  127.0.0.1) here=localhost ;;
  0.0.0.0)
    here=localhost
    other=$(own_addresses | awk '!/^127\./ && !/:/ { print; exit }') || true
    [ -n "$other" ] || other="<address of this computer>" ;;
esac
if [ $print_password -eq 1 ]; then
  password=$secret
else
  password="<ISC_PASSWORD from $passfile>"
fi
echo "Firebird server: listening on $(fb_host "$listen"):$port, database $database"
echo
echo "[Data] of velmora.ini on this workstation (keeps its Data/ZEV_INFO.ZEV):"
echo "path=$here$at:$database"
echo "dbpassword=$password"
case "$listen" in
  127.*|::1) ;;
  *) echo
     echo "[Data] of velmora.ini on every other workstation:"
     echo "path=$other$at:$database"
     echo "dbpassword=$password" ;;
esac
