#!/usr/bin/env bash
# Starts, stops and tells about a Firebird server of a test's own:
#   fbprivate.sh FOLDER start|stop|status
# FOLDER/service.env names its program (FB_PROGRAM), its root folder with its
# firebird.conf (FB_ROOT), its lock folder (FB_LOCK), its log folder (FB_LOG,
# seen by the server as /var/log/firebird in a mount namespace of its own, so
# the machine's log is never written), its user (FB_USER) and the lock file of
# the test run it lives for (FB_OWNER_LOCK, which the test process holds
# locked for its life): a watcher ends the server within a second or two once
# that lock is free, however the test ended. The watcher opens that lock once,
# before the server starts, and watches the file it opened: what is made under
# its name later (the run's folder goes while its lock is held, and any
# account may then make the folder again) is never opened. A pid stands for
# the server only while that process runs as FB_USER, the server's own
# account.
set -euo pipefail
folder=$1
# Root writes its pid file and output there by name: a folder of its own that
# no other account may write.
read -r owner mode < <(stat -c '%u %a' -- "$folder") || true
if [ "${owner:-}" != "$EUID" ] || [ $((0${mode:-0} & 022)) != 0 ]; then
  echo "fbprivate: $folder is not a folder of $(id -un)'s alone" >&2
  exit 2
fi
. "$folder/service.env"
pidfile=$folder/server.pid

# The server's account, as /etc/passwd names it (id asked otherwise).
fb_uid=""
while IFS=: read -r name _ uid _; do
  [ "$name" != "$FB_USER" ] || { fb_uid=$uid; break; }
done </etc/passwd
[ -n "$fb_uid" ] || fb_uid=$(id -u "$FB_USER")
# File $2 of process $1, whole, into proc_text; status 1 when it is gone.
# Read a line at a time, each line is a read of its own from where the last
# line ended, of a file the kernel makes anew for every read: a line that
# changed length meanwhile (the name at an exec, the state) puts the next one
# out of step, read from its middle. So it is read up to a NUL that never
# comes, as it comes, never seeking back ($(<file) would end the script,
# set -e, where the process is gone).
proc_file() {
  proc_text=""
  { read -r -d '' proc_text <"/proc/$1/$2" || [ -n "$proc_text" ]; } 2>/dev/null
}
alive() {
  # Whether process $1 runs as the server's account (a process that ended and
  # waits to be reaped does not).
  local stat key value _ proc_text
  [ -n "$1" ] && proc_file "$1" stat || return 1
  stat=${proc_text##*) }
  [ "${stat%% *}" != Z ] || return 1
  proc_file "$1" status || return 1
  while read -r key _ value _; do
    [ "$key" != Uid: ] || { [ "$value" = "$fb_uid" ]; return; }
  done <<<"$proc_text"
  return 1
}
server_pid() { local pid=""; { read -r pid <"$pidfile"; } 2>/dev/null || true; echo "$pid"; }

case "$2" in
  status)
    alive "$(server_pid)"
    ;;
  start)
    alive "$(server_pid)" && exit 0
    rm -f "$pidfile"
    # Nothing the test process has open goes on to the server and its
    # watcher: the test's own databases among them, which the embedded
    # engine locks, and a lock that a process living on holds refuses the
    # test's next opening of its file ("Database already opened with engine
    # instance, incompatible with current").
    for fd in /proc/$$/fd/*; do
      fd=${fd##*/}
      case "$fd" in 0|1|2|255) ;; *) eval "exec $fd>&-" 2>/dev/null || true ;; esac
    done
    # The server in a mount namespace where its log folder is FB_LOG, as its
    # user, with its own root and lock folder; the watcher beside it. The
    # watcher holds the run's lock open as descriptor 9 from the start: opened
    # without creating it or following a link, and only a regular file of
    # root's with a single name (not a FIFO, whose opening would hold the
    # watcher, nor a device). A lock that cannot be opened so starts no server.
    setsid perl -e '
      use Fcntl qw(O_RDONLY O_NOFOLLOW O_NONBLOCK O_NOCTTY);
      use POSIX ();
      $^F = 9;   # descriptors up to 9 go on to the program exec runs
      my $lock = shift;
      sysopen(my $fh, $lock, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
        or die "fbprivate: the run lock $lock cannot be opened: $!\n";
      my @st = stat($fh);
      die "fbprivate: the run lock $lock is not a file of root\x27s alone\n"
        unless @st && -f _ && $st[4] == $> && $st[3] == 1;
      if (fileno($fh) != 9) {
        defined(POSIX::dup2(fileno($fh), 9)) or die "fbprivate: dup2: $!\n";
        close($fh);
      }
      exec(@ARGV) or die "fbprivate: $ARGV[0]: $!\n";
    ' "$FB_OWNER_LOCK" bash -c '
      exec 2>/dev/null
      folder=$1
      . "$folder/service.env"
      unshare -m --propagation private bash -c "
        if [ -d /var/log/firebird ]; then mount --bind \"\$FB_LOG\" /var/log/firebird || exit 1; fi
        exec setpriv --reuid=\"\$FB_USER\" --regid=\"\$(id -g \"\$FB_USER\")\" --clear-groups \
          env -i FIREBIRD=\"\$FB_ROOT\" FIREBIRD_LOCK=\"\$FB_LOCK\" PATH=/usr/bin:/bin \"\$FB_PROGRAM\"" \
        </dev/null >>"$folder/server.out" 2>&1 9<&- &
      server=$!
      echo "$server" >"$folder/server.pid"
      # The run lives while its lock is held (75: taken by another); a lock
      # that is free ends the server. The lock is the file opened above, held
      # as descriptor 9, whatever its name has become since.
      while { read -r st <"/proc/$server/stat"; } 2>/dev/null && st=${st##*) } && [ "${st%% *}" != Z ]; do
        flock -n -E 75 9 2>/dev/null
        [ $? = 75 ] || break
        sleep 1
      done
      kill -KILL "$server" 2>/dev/null || true
      wait "$server" 2>/dev/null || true
    ' fbprivate-watch "$folder" </dev/null >/dev/null 2>>"$folder/server.out" &
    watcher=$!
    # Started once its pid is written and it runs as its account; a watcher
    # that ended first (the lock refused) started none.
    for ((i = 0; i < 100; i++)); do
      alive "$(server_pid)" && break
      kill -0 "$watcher" 2>/dev/null || break
      sleep 0.05
    done
    alive "$(server_pid)"
    ;;
  stop)
    pid=$(server_pid)
    if alive "$pid"; then
      kill -TERM "$pid" 2>/dev/null || true
      for ((i = 0; i < 150; i++)); do
        alive "$pid" || break
        sleep 0.1
      done
      alive "$pid" && kill -KILL "$pid" 2>/dev/null || true
      for ((i = 0; i < 50; i++)); do
        alive "$pid" || break
        sleep 0.1
      done
    fi
    rm -f "$pidfile"
    ! alive "$pid"
    ;;
  *)
    echo "fbprivate: start, stop or status" >&2
    exit 2
    ;;
esac
