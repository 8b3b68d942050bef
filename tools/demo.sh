#!/usr/bin/env bash
# Starts the program against the demonstration information service: the
# service stand-in with sample data on a free loopback port, then the program.
# The service's address, the update key and the messenger's database are
# published in the program folder's Demo/service.ini, which counts while the
# service holds its lock on Demo/service.lock: every program started from the
# folder meanwhile (the administrator's and the agents') takes them over its
# own settings, and no velmora.ini is changed. When the program this script
# started has ended (and the one a program update put in its place), the
# service is stopped and the values go. `./run.sh --demo` sets everything up
# first and then calls this. The demonstration is the administrator's: an
# account that may not write the program folder is told so and nothing is
# changed.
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
. "$root/tools/programfolder.sh"
velmora_require_program_folder "$prog" demo
# The embedded engine's lock files (the store's isql, the program) in this
# account's own folder.
. "$root/tools/enginelock.sh"

for f in "$service" "$prog/velmora" "$ini"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f is missing; run ./run.sh --demo (it sets up and builds first)." >&2
    exit 1
  fi
done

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
# The values the programs of the folder take while the service holds its
# lock; this run's once its service holds the lock (a second demonstration of
# the folder at the same time finds it held, and its service does not start).
published="$demo/service.ini"
holding=0
# The service first: it tells its address at once and makes its sample data
# while the rest is set up (a request that comes before they are ready waits
# for them). It holds the lock from its start to its end.
log="$demo/fake-service.log"
# The letters of the baskets sent by e-mail land as .eml files beside the log.
mail="$demo/mail"
"$service" --mail-dir "$mail" --update-dir "$release" --hold "$demo/service.lock" >"$log" 2>&1 &
service_pid=$!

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
  # The values first: a program started from here on keeps its own.
  [ $holding -eq 0 ] || rm -f "$published"
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  rm -rf "$release"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# What the programs are given, published once the service's address is known.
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
# Where the Firebird server serves the main database (tools/fbserver.sh gave
# it the server's group), the store gets that group and its reading and
# writing too, so that the agents' programs, which may not open the
# administrator's file themselves, open it through the server. Through a
# descriptor that follows no link, and only a file with one name.
serve_store_too() {
  perl -e 'use Fcntl;
    my ($store, $db) = @ARGV;
    my $fbgid = getgrnam("firebird");
    my @db = stat($db);
    exit 0 unless defined $fbgid && @db && $db[5] == $fbgid;
    sysopen(my $fh, $store, O_RDONLY | O_NOFOLLOW) or exit 0;
    my @st = stat($fh);
    exit 0 unless -f _ && $st[3] == 1 && $st[4] == $>;
    exit 0 if $st[5] == $fbgid && ($st[2] & 0660) == 0660;
    chown(-1, $fbgid, $fh) && chmod(($st[2] & 07777) | 0660, $fh)
      or print STDERR "demo: the store $store is not given to the server: $!\n";' "$1" "$prog/Data/ZEV_INFO.ZEV" || true
}
if [ -f "$store" ]; then
  serve_store_too "$store" &
else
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
    serve_store_too "$new"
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
  settings+=("ViberDb=Data/ViberPC/viber.db")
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
# The service holds the lock (it takes it before it tells its address): the
# values a demonstration killed outright left go.
holding=1
rm -f "$published"

preparing=0
if [ -n "$keygen_pid" ]; then
  pub=""
  if wait "$keygen_pid" && IFS= read -r pub <"$release/public.key" && [ -n "$pub" ]; then
    settings+=("UpdateKey=$pub")
    prepare_release
    preparing=1
  else
    echo "demo: no key for the program update; the update finds no release in this run." >&2
  fi
fi
[ $preparing -eq 1 ] || : >"$ready"
# Written under a name of its own and renamed when whole, readable by every
# account and written by this one alone (the programs take no other).
new_values=$(mktemp "$demo/.service.ini.XXXXXX")
printf '%s\n' "[Data]" "ServerUrl=$url" "${settings[@]}" >"$new_values"
chmod 644 "$new_values"
mv -f "$new_values" "$published"
echo "Демонстрационный сервис: $url (журнал запросов: $log, письма: $mail); программы, запущенные из $prog, пока он работает, обращаются к нему"
# The program holds a lock on this file for its life (VELMORA_DEMO_RUN), and
# the one a program update puts in its place takes it over: the service
# stays until no program of this run holds it, whatever other programs of
# the folder (other accounts', another start of this one's) run.
running="$release/running"
: >"$running"
status=0
VELMORA_DEMO_RUN="$running" "$prog/velmora" "$@" || status=$?
# In the background, so that INT and TERM end the wait at once.
flock -x "$running" true &
jobs_pids+=($!)
wait $! || true
exit "$status"
