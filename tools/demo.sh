#!/usr/bin/env bash
# Starts the program against the demonstration information service: the
# service stand-in with sample data on a free loopback port, its address in
# the ini file of the program folder, then the program. When the program
# exits the service is stopped and the ini file's previous ServerUrl is put
# back. `./run.sh --demo` sets everything up first and then calls this.
#   tools/demo.sh [program arguments]
# VELMORA_PROGRAM_DIR names another program folder (the start-up benchmark).
#
# Nothing slow stands between the call and the program's window: the signed
# release for the program update (packing the program takes tens of seconds
# on a loaded machine; it is kept for the next run, which only signs it, once
# the program's start-up is over) and, on the first run, the companion store
# are made beside the running program and put in place whole when they are
# ready.
set -euo pipefail
# Few processes stand before the program's start: each costs a loaded machine
# tens of milliseconds, so the script uses the shell's own commands.
here=${0%/*}
[ "$here" = "$0" ] && here=.
root=$(cd "$here/.." && pwd)
prog="${VELMORA_PROGRAM_DIR:-$root/program}"
service="$root/build/tools/velmora-fake-service"
ini="$prog/velmora.ini"
# The embedded engine's lock files (the store's isql, the program) in this
# account's own folder.
. "$root/tools/enginelock.sh"

for f in "$service" "$root/build/tools/velmora-ini" "$prog/velmora" "$ini"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; run ./run.sh --demo (it sets up and builds first)." >&2
    exit 1
  fi
done

# The ini file is read and written as the program does it: every other line
# stays as it is. Each call is a process start, which a loaded machine makes
# slow: the keys are read in one call and written in one.
ini_tool="$root/build/tools/velmora-ini"

signer="$root/build/tools/velmora-sign-update"
release=$(mktemp -d)
[ -d "$prog/Tmp" ] || mkdir -p "$prog/Tmp"
# The demonstration's own files (its logs, letters and stamps) go to a folder
# of their own: the program empties Tmp after a catalogue placement.
demo="$prog/Demo"
[ -d "$demo" ] || mkdir -p "$demo"
# Written when this run's update release is in place (the start-up benchmark
# waits for it before it ends the demonstration).
ready="$demo/release.ready"
rm -f "$ready"
jobs_pids=()
# The service first: it tells its address at once and makes its sample data
# while the rest is set up (a request that comes before they are ready waits
# for them).
log="$demo/fake-service.log"
# The letters of the baskets sent by e-mail land as .eml files beside the log.
mail="$demo/mail"
"$service" --mail-dir "$mail" --update-dir "$release" >"$log" 2>&1 &
service_pid=$!

# The values to put back, read beside the rest (and before anything is written).
"$ini_tool" "$ini" get Data ServerUrl get Data UpdateKey get Data ViberDb >"$release/previous" 2>/dev/null &
previous_pid=$!
previous=()
read_previous() {
  if [ -n "$previous_pid" ]; then
    wait "$previous_pid" 2>/dev/null || true
    previous_pid=""
    mapfile -t previous <"$release/previous" || true
  fi
}

# A process and everything it started (the store's build runs isql under
# db/build.sh: killing the script alone left isql writing on).
# The parent first, so that it starts nothing more.
kill_tree() {
  local child children
  children=$(pgrep -P "$1" 2>/dev/null || true)
  kill "$1" 2>/dev/null || true
  for child in $children; do
    kill_tree "$child"
  done
}

cleanup() {
  # A preparation still running stops with the demonstration.
  for p in "${jobs_pids[@]}"; do
    kill_tree "$p"
  done
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  read_previous
  "$ini_tool" "$ini" set Data ServerUrl "${previous[0]-}" set Data UpdateKey "${previous[1]-}" \
    set Data ViberDb "${previous[2]-}" || true
  rm -rf "$release"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# What the program is started with, written in one call once the service's
# address is known.
settings=()

# The program update: a key pair made for this run (the secret key in a
# scratch folder, never in the repository), a release archive of the current
# build and reference structure signed with it, and its public key in the ini.
# The key is made beside the rest; the release once the key is there.
keygen_pid=""
if [ -x "$signer" ] && [ -f "$prog/Update/ZEV_SCHEME.FDB" ]; then
  "$signer" keygen "$release/secret.key" >"$release/public.key" &
  keygen_pid=$!
fi
prepare_release() {
  # The service reads the files at each request: until they are in place the
  # update finds no release.
  # The packed archive is kept in the build folder for the next run of the
  # same program and structure; only the signature is new each time. It runs
  # at a lower priority than the program, whose start it must not slow.
  (
    renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
    # Signing hashes the whole archive (tens of megabytes, a second of a
    # processor on a loaded machine): after the program's start-up, whose
    # end asks the service for the city; 30 s at most.
    for ((w = 0; w < 150; w++)); do
      grep -q "user_info_gorod" "$log" 2>/dev/null && break
      sleep 0.2
    done
    stage="$release/stage"
    mkdir -p "$stage"
    cache="$root/build/demo-release"
    # The program by its size and time (hashing its 120 MB at every start
    # costs a loaded machine a second), the reference structure by content.
    stamp="$(stat -c '%s %Y' "$root/build/velmora") $(sha1sum <"$prog/Update/ZEV_SCHEME.FDB" | cut -c1-40)"
    if [ "$(cat "$cache/stamp" 2>/dev/null)" != "$stamp" ] || [ ! -f "$cache/UpdateTavo.rar" ]; then
      cp "$root/build/velmora" "$stage/velmora"
      cp "$prog/Update/ZEV_SCHEME.FDB" "$stage/ZEV_SCHEME.FDB"
      "$signer" pack "$stage/UpdateTavo.rar" "$stage/velmora" "$stage/ZEV_SCHEME.FDB"
      mkdir -p "$cache"
      rm -f "$cache/stamp"
      # Replaced whole, never rewritten in place: a running demonstration
      # may serve a link to the earlier archive.
      cp "$stage/UpdateTavo.rar" "$cache/UpdateTavo.rar.new"
      mv -f "$cache/UpdateTavo.rar.new" "$cache/UpdateTavo.rar"
      echo "$stamp" >"$cache/stamp"
    else
      # A link to the kept archive (tens of megabytes a copy would write
      # while the program starts); a copy on another file system.
      ln -f "$cache/UpdateTavo.rar" "$stage/UpdateTavo.rar" 2>/dev/null ||
        cp "$cache/UpdateTavo.rar" "$stage/UpdateTavo.rar"
    fi
    "$signer" sign "$release/secret.key" "$stage/UpdateTavo.rar"
    rm -f "$release/secret.key"
    mv "$stage/UpdateTavo.rar.sig" "$release/UpdateTavo.rar.sig"
    mv "$stage/UpdateTavo.rar" "$release/UpdateTavo.rar"
    rm -rf "$stage"
    : >"$ready"
  ) >"$demo/release.log" 2>&1 &
  jobs_pids+=($!)
}

# The companion program's store with demonstration rows, named by the alias
# du_zavo in aliases.ini (built once; an existing store is left as it is).
store="$prog/Data/DU_ZAVO.GDB"
if [ ! -f "$store" ]; then
  # Built under another name and renamed when whole: until then the store's
  # windows say that it cannot be opened.
  (
    renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
    new="$prog/Data/DU_ZAVO.new.GDB"
    rm -f "$new"
    "$root/db/build.sh" --store "$new"
    isql=$(command -v isql-fb || command -v isql)
    "$isql" -q -b -ch UTF8 -sqldialect 1 -user SYSDBA -password "${VELMORA_DB_PASSWORD:-vinoclept}" \
      -i "$root/db/store/demo.sql" "$new" </dev/null
    mv "$new" "$store"
  ) >"$demo/store.log" 2>&1 &
  jobs_pids+=($!)
fi
listed=0
if [ -f "$prog/aliases.ini" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ ${line,,} =~ ^[[:space:]]*du_zavo[[:space:]]*= ]]; then
      listed=1
      break
    fi
  done <"$prog/aliases.ini"
fi
if [ $listed -eq 0 ]; then
  echo "du_zavo=$store" >>"$prog/aliases.ini"
fi

# The messenger's database of "Мой Viber" with demonstration chats (built
# once), named by the ini key ViberDb while the demonstration runs.
messenger="$prog/Data/ViberPC"
if [ ! -f "$messenger/viber.db" ] && [ -x "$root/build/tools/velmora-messenger-demo" ]; then
  "$root/build/tools/velmora-messenger-demo" "$messenger" >/dev/null
fi
if [ -f "$messenger/viber.db" ]; then
  settings+=(set Data ViberDb "Data/ViberPC/viber.db")
fi


# A pause without a process: a read from a pipe nobody writes, given up
# after the time-out.
pause_fifo="$release/pause"
mkfifo "$pause_fifo"
exec {pause_fd}<>"$pause_fifo"
pause() { read -r -t "$1" -u "$pause_fd" _ || true; }

url=""
for ((i = 0; i < 500; i++)); do
  # A whole first line only (read fails on a line still being written).
  if IFS= read -r url <"$log"; then
    url=${url%$'\r'}
    case "$url" in http://127.0.0.1:*) break ;; esac
  fi
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "demo: the service did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  url=""
  pause 0.02
done
exec {pause_fd}<&-
if [ -z "$url" ]; then
  echo "demo: the service did not report its address within 10 s." >&2
  exit 1
fi

read_previous
preparing=0
if [ -n "$keygen_pid" ]; then
  pub=""
  if wait "$keygen_pid" && IFS= read -r pub <"$release/public.key" && [ -n "$pub" ]; then
    settings+=(set Data UpdateKey "$pub")
    prepare_release
    preparing=1
  else
    echo "demo: no key for the program update; the update finds no release in this run." >&2
  fi
fi
[ $preparing -eq 1 ] || : >"$ready"
"$ini_tool" "$ini" set Data ServerUrl "$url" "${settings[@]}"
echo "Демонстрационный сервис: $url (журнал запросов: $log, письма: $mail)"
status=0
"$prog/velmora" "$@" || status=$?
# After a program update the new program runs on: the service stays while it does.
# One look at every process's program (a subshell for each is slow on a
# busy machine).
running_program() {
  [ -n "$(find /proc/[0-9]*/exe -maxdepth 0 -lname "$prog/velmora" -print -quit 2>/dev/null)" ]
}
sleep 2
while running_program; do sleep 1; done
exit "$status"
