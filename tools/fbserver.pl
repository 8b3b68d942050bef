#!/usr/bin/perl
# The file work of tools/fbserver.sh, run by it as root: perl fbserver.pl SCRIPT_PID
# COMMAND ARGS... (SCRIPT_PID: the run to send the tests' signals to). Every file
# is read without following a link; one written is made new (O_EXCL, O_NOFOLLOW),
# written whole, synced and renamed into place, its folder synced after. The
# record's fields are described at the top of the script.
#   set RECORD KEY=VALUE... KEY@=FILE...   the record with these fields (FILE: its bytes)
#   unset RECORD KEY...                    without them (the record goes when no change is left in it)
#   get RECORD KEY                         a field (status 1: none; 2: the record cannot be read)
#   fields RECORD KEY...                   KEY=VALUE of each of them it holds, one a line
#   pending RECORD SECONDS                 the start or stop the record names, waited for; its fields
#   run RECORD ACTION SECONDS SETUP... -- PROGRAM...  the server's start or stop (see below)
#   plan-conf RECORD CONF ADDRESS TMP      the configuration's old and new bytes into the record
#   write-conf RECORD / restore-conf RECORD  the new bytes in place / the old ones back
#                                          ("restored", "kept", "changed" by another hand, "missing"),
#                                          the change (and, missing, serve) out of the record after
#   make FILE MODE / sync FOLDER           a new file with what comes on stdin / the folder synced
#   holders FILE                           the processes holding a lock on FILE, one a line
#   fd-change PATH UID GID MODE KIND...    every part of PATH opened without following a link; the
#                                          owner (-1 keeps) and the added mode bits set through the
#                                          descriptor (-1 -1 0: a check). A link, another kind (d
#                                          folder, f file) or a second name is left alone. What it
#                                          found: "kept", "was USER:GROUP MODE", "missing", "link", ...
#                                          (a line for each PATH, in turn)
#   secdb-fault FILE                       what is wrong with a security database: nothing when its
#                                          first pages are a Firebird 3 database's and it holds every
#                                          page its inventory says is in use
#   log-says LOG MARK SECDB WHAT           what the server's log says since MARK ("secdb", "auth")
#   resolve HOST                           the address the server listens on for HOST, as it takes it
#                                          (an IPv6 one as getnameinfo writes it, no brackets)
use strict; use warnings;
use Fcntl qw(O_RDONLY O_WRONLY O_CREAT O_EXCL O_NOFOLLOW O_DIRECTORY O_NONBLOCK);
use IO::Handle;
use POSIX ();
use Socket ();
use File::Basename qw(dirname);
my $script = shift;
my $cmd = shift // "";
my @changes = qw(conf_old serve policy install_lock action_pid);
sub fail { print STDERR "fbserver: $_[0]\n"; exit 2 }
sub seam {
  my $at = shift;
  for (split /,/, $ENV{VELMORA_FB_SIGNAL_AT} // "") {
    my ($point, $sig) = split /:/, $_, 2;
    next unless defined $sig && $point eq $at;
    kill $sig, $script;
    kill "KILL", getppid(), $$ if $sig eq "KILL";
  }
}
sub read_fd {
  my ($fh, $all) = (shift, "");
  while (1) { my $n = sysread($fh, my $chunk, 65536); defined $n or return undef; $n or return $all; $all .= $chunk }
}
sub read_file {
  my $p = shift;
  sysopen(my $f, $p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or do {
    return undef if $!{ENOENT};
    fail "$p: $!";
  };
  -f $f or fail "$p is not a file";
  my $bytes = read_fd($f);
  defined $bytes or fail "$p: $!";
  return $bytes;
}
sub sync_dir {
  my $d = shift;
  sysopen(my $h, $d, O_RDONLY | O_DIRECTORY) or fail "$d: $!";
  $h->sync or fail "$d: $!";
}
sub write_new {
  my ($p, $bytes, $mode, $uid, $gid) = @_;
  sysopen(my $f, $p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600) or fail "cannot make $p: $!";
  my $ok = eval {
    my $off = 0;
    while ($off < length $bytes) {
      my $n = syswrite($f, $bytes, length($bytes) - $off, $off);
      defined $n or die "$!\n";
      $off += $n;
    }
    if (defined $uid) { chown $uid, $gid, $f or die "$!\n" }
    chmod $mode, $f or die "$!\n";
    $f->sync or die "$!\n";
    close $f or die "$!\n";
    1;
  };
  unless ($ok) { my $e = $@; chomp $e; unlink $p; fail "cannot write $p: $e" }
}
sub read_record {
  my $text = read_file(shift) // "";
  return { map { my ($k, $v) = split / /, $_, 2; ($k, pack("H*", $v // "")) } split /\n/, $text };
}
sub write_record {
  my ($p, $h) = @_;
  my $text = join "", map { "$_ " . unpack("H*", $h->{$_}) . "\n" } sort keys %$h;
  my $tmp = "$p.new";
  unlink $tmp;
  write_new($tmp, $text, 0600);
  seam("record-temp");
  rename $tmp, $p or do { my $e = "$!"; unlink $tmp; fail "cannot write $p: $e" };
  sync_dir(dirname $p);
}
sub unset_fields {
  my $p = shift;
  my $h = read_record($p);
  return unless %$h;
  delete @$h{@_};
  if (grep { exists $h->{$_} } @changes) { write_record($p, $h) } else { drop_record($p) }
}
# What /proc says of a process after its name: state, ppid, pgrp, session ... start (index 19).
sub proc_stat {
  open(my $f, "<", "/proc/$_[0]/stat") or return ();
  my $line = <$f> // return ();
  $line =~ s/.*\) //s;
  return split / /, $line;
}
# Waits until $ended->() says so, for at most $secs seconds; then the session
# led by $pid is ended (every process in it). 1 when it ended by itself.
sub wait_session {
  my ($pid, $secs, $ended) = @_;
  my $until = time + $secs;
  while (!$ended->()) {
    if (time >= $until) {
      opendir(my $d, "/proc") or fail "/proc: $!";
      for (grep { /^\d+$/ } readdir $d) { my @s = proc_stat($_); kill "KILL", $_ if @s && $s[3] == $pid }
      for (1 .. 100) { last if $ended->(); select(undef, undef, undef, 0.1) }
      return 0;
    }
    select(undef, undef, undef, 0.1);
  }
  return 1;
}
sub drop_record {
  my $p = shift;
  unlink $p or $!{ENOENT} or fail "$p: $!";
  sync_dir(dirname $p);
}
# The file $conf holding $from gets the bytes $to, made new at $tmp with its
# owner and mode, then renamed over it: it holds the one or the other whole.
sub replace_file {
  my ($conf, $tmp, $to, $from) = @_;
  sysopen(my $f, $conf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or fail "$conf: $!";
  my @st = stat $f;
  -f _ or fail "$conf is not a file";
  my $now = read_fd($f);
  defined $now or fail "$conf: $!";
  $now eq $from or fail "$conf was changed meanwhile by another hand; it is left as it is";
  unlink $tmp;
  write_new($tmp, $to, $st[2] & 07777, $st[4], $st[5]);
  seam("conf-temp");
  rename $tmp, $conf or do { my $e = "$!"; unlink $tmp; fail "cannot replace $conf: $e" };
  sync_dir(dirname $conf);
}
# What fd-change finds at $path (and changes there); see the top.
sub fd_change {
  my ($path, $uid, $gid, $add, $kind) = @_;
  my @parts = grep { length } split m{/}, $path;
  my $last = pop @parts;
  chdir "/" or die "fbserver: /: $!\n";
  my $at = "";
  for my $p (@parts) {
    $at .= "/$p";
    sysopen(my $d, $p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW) or
      return !lstat($p) ? "missing folder $at" : -l _ ? "link at $at" : !-d _ ? "not a folder: $at" : "unreadable folder $at";
    chdir $d or die "fbserver: $path: $!\n";
  }
  my $flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  sysopen(my $f, $last, $flags) or return !lstat($last) ? "missing" : -l _ ? "link" : "unreadable";
  my @s = stat $f or die "fbserver: $path: $!\n";
  if ($kind eq "d") { -d _ or return "not a folder" }
  else {
    -f _ or return "not a file";
    $s[3] == 1 or return "second name";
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
  return $changed ? $was : "kept";
}
if ($cmd eq "set") {
  my $p = shift;
  my $h = read_record($p);
  for (@ARGV) {
    if (/^(\w+)\@=(.*)$/s) {
      my $bytes = read_file($2);
      defined $bytes or fail "$2 is missing";
      $h->{$1} = $bytes;
    } elsif (/^(\w+)=(.*)$/s) {
      $h->{$1} = $2;
    } else {
      fail "a record field is $_";
    }
  }
  write_record($p, $h);
} elsif ($cmd eq "unset") {
  unset_fields(@ARGV);
} elsif ($cmd eq "fields") {
  my $h = read_record(shift);
  exists $h->{$_} and print "$_=$h->{$_}\n" for @ARGV;
} elsif ($cmd eq "pending") {
  # A start or stop the record names, left going by a waiter that died: waited for
  # (ended after SECONDS), said on stderr; then the record's fields, one a line.
  my ($p, $secs) = @ARGV;
  my $h = read_record($p);
  my ($pid, $start, $what) = @$h{qw(action_pid action_start action)};
  if (defined $pid) {
    # The leader of its session, while it is the process the record names.
    my @s = proc_stat($pid);
    if (@s && $s[19] eq $start && $s[0] ne "Z") {
      print STDERR "          The $what of the server begun before (pid $pid) was waited for";
      my $ended = wait_session($pid, $secs, sub { my @s = proc_stat($pid); !(@s && $s[19] eq $start && $s[0] ne "Z") });
      print STDERR $ended ? ".\n" : "; after $secs s it was ended.\n";
    }
    unset_fields($p, qw(action action_pid action_start));
    $h = read_record($p);
  }
  print "$_\n" for sort keys %$h;
} elsif ($cmd eq "run") {
  # run RECORD ACTION SECONDS SETUP... -- PROGRAM...: PROGRAM in a session of its own,
  # begun once the record names it; ended (its whole session) after SECONDS. Its status.
  my ($p, $what, $secs, @setup) = (shift, shift, shift);
  push @setup, shift while @ARGV && $ARGV[0] ne "--";
  shift;
  # Should this waiter end first, the program does nothing. Its session is its
  # own: signals to the terminal never reach it, and this waiter ignores them.
  $SIG{$_} = "IGNORE" for qw(INT TERM HUP);
  pipe(my $r, my $w) or fail "pipe: $!";
  my $pid = fork // fail "fork: $!";
  if (!$pid) {
    close $w;
    POSIX::setsid();
    $SIG{$_} = "DEFAULT" for qw(INT TERM HUP QUIT PIPE);
    POSIX::_exit(0) unless (sysread($r, my $go, 1) // 0) == 1;
    POSIX::close($_) for fileno($r), 9;   # not the run lock: that stays with this waiter
    exec { $ARGV[0] } @ARGV or POSIX::_exit(127);
  }
  close $r;
  my $h = read_record($p);
  for (@setup) { my ($k, $v) = split /=/, $_, 2; $h->{$k} //= $v }
  @$h{qw(action action_pid action_start)} = ($what, $pid, (proc_stat($pid))[19] // 0);
  write_record($p, $h);
  syswrite($w, "g");
  close $w;
  my $status;
  my $ended = wait_session($pid, $secs, sub {
    waitpid($pid, POSIX::WNOHANG()) == $pid or return 0;
    $status = $? & 127 ? 128 + ($? & 127) : $? >> 8;
    1;
  });
  unless ($ended) {
    print STDERR "fbserver: the server's $what (pid $pid) did not end within $secs s; it was ended.\n";
    waitpid($pid, 0);
    $status = 124;
  }
  unset_fields($p, qw(action action_pid action_start));
  exit $status;
} elsif ($cmd eq "get") {
  my ($p, $k) = @ARGV;
  my $h = read_record($p);
  exit 1 unless exists $h->{$k};
  print $h->{$k};
} elsif ($cmd eq "plan-conf") {
  my ($p, $conf, $wanted, $tmp, @setup) = @ARGV;
  my $old = read_file($conf);
  defined $old or fail "$conf is missing";
  my $new = $old;
  $new .= "\nRemoteBindAddress = $wanted\n"
    unless $new =~ s/^[ \t]*RemoteBindAddress[ \t]*=.*$/RemoteBindAddress = $wanted/mg;
  my $h = read_record($p);
  for (@setup) { my ($k, $v) = split /=/, $_, 2; $h->{$k} = $v }
  @$h{qw(conf conf_old conf_new conf_tmp serve)} = ($conf, $old, $new, $tmp, 1);
  write_record($p, $h);
} elsif ($cmd eq "write-conf") {
  my $h = read_record($ARGV[0]);
  replace_file($h->{conf}, $h->{conf_tmp}, $h->{conf_new}, $h->{conf_old});
} elsif ($cmd eq "restore-conf") {
  my $h = read_record($ARGV[0]);
  my ($conf, $tmp) = @$h{qw(conf conf_tmp)};
  # The temporary file of a write that did not end: its name was recorded
  # before it was made, in a folder of root alone.
  if (defined $tmp && lstat($tmp) && -f _) { unlink $tmp; sync_dir(dirname $tmp) }
  my $now = read_file($conf);
  my $state = !defined $now ? "missing" : $now eq $h->{conf_old} ? "kept" : $now eq $h->{conf_new} ? "restored" : "changed";
  replace_file($conf, $tmp, $h->{conf_old}, $h->{conf_new}) if $state eq "restored";
  # Done with: the record no longer holds the change (nor, with the file
  # gone, the server to serve on it).
  unset_fields($ARGV[0], qw(conf_old conf_new conf_tmp), $state eq "missing" ? ("serve") : ());
  print $state;
} elsif ($cmd eq "make") {
  my ($path, $mode) = @ARGV;
  my $bytes = read_fd(\*STDIN);
  defined $bytes or fail "stdin: $!";
  write_new($path, $bytes, oct $mode);
} elsif ($cmd eq "sync") {
  sync_dir($ARGV[0]);
} elsif ($cmd eq "holders") {
  my @s = stat($ARGV[0]) or exit 0;
  my $maj = (($s[0] >> 8) & 0xfff) | (($s[0] >> 32) & ~0xfff);
  my $min = ($s[0] & 0xff) | (($s[0] >> 12) & ~0xff);
  open(my $l, "<", "/proc/locks") or exit 0;
  my %seen;
  while (<$l>) {
    my @w = split;
    next if grep { $_ eq "->" } @w;   # one waiting for the lock, not holding it
    my ($pid, $id) = @w[4, 5];
    next unless defined $id && $id =~ /^([0-9a-f]+):([0-9a-f]+):(\d+)$/;
    next unless hex($1) == $maj && hex($2) == $min && $3 == $s[1];
    print "$pid\n" unless $seen{$pid}++;
  }
} elsif ($cmd eq "fd-change") {
  # One PATH UID GID MODE KIND after another, each said on a line of its own.
  @ARGV % 5 == 0 && @ARGV or fail "fd-change takes PATH UID GID MODE KIND, once or more";
  print fd_change(splice @ARGV, 0, 5), "\n" while @ARGV;
} elsif ($cmd eq "secdb-fault") {
  my $p = shift;
  lstat($p) or do { print "missing\n"; exit 0 };
  -l _ and do { print "a link\n"; exit 0 };
  -f _ or do { print "not a file\n"; exit 0 };
  my $size = -s _;
  sysopen(my $f, $p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or do { print "unreadable\n"; exit 0 };
  my $h = "";
  sysread($f, $h, 32);
  length($h) >= 20 or do { print "broken: $size bytes, no database header\n"; exit 0 };
  my ($type) = unpack("C", $h);
  my ($psize, $ods) = unpack("vv", substr($h, 16, 4));
  ($type == 1 && $ods == 0x800C && grep { $_ == $psize } (4096, 8192, 16384, 32768))
    or do { print "broken: not the header of a Firebird 3 database\n"; exit 0 };
  my $pip = "";
  sysseek($f, $psize, 0) and sysread($f, $pip, 28);
  (length($pip) == 28 && unpack("C", $pip) == 2)
    or do { print "broken: $size bytes, cut off after its header page\n"; exit 0 };
  my $used = unpack("V", substr($pip, 24, 4));
  ($size % $psize == 0 && $size >= $used * $psize)
    or do { printf "broken: %d bytes, cut off (%d pages of %d bytes in use)\n", $size, $used, $psize; exit 0 };
  # Cut off while the server ran, and written again past the cut by it:
  # the pages between are a hole (SEEK_HOLE) where pages in use were.
  my $hole = sysseek($f, 0, 4);
  (!defined($hole) || $hole >= $used * $psize)
    or do { printf "broken: %d bytes, pages in use missing from byte %d on\n", $size, $hole; exit 0 };
} elsif ($cmd eq "log-says") {
  my ($log, $mark, $secdb, $what) = @ARGV;
  my ($ino, $from) = split / /, $mark;
  sysopen(my $f, $log, O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or exit 1;
  my @st = stat $f;
  -f _ && $st[3] == 1 or exit 1;
  my $size = $st[7];
  $from = 0 if $st[1] != $ino || $from > $size;
  $from = $size - 1048576 if $size - $from > 1048576;
  sysseek($f, $from, 0) or exit 1;
  my $text = "";
  # What it held then, no more: a log written on meanwhile is not followed.
  for (my $left = $size - $from; $left > 0 && (my $n = sysread($f, my $chunk, $left)); $left -= $n) { $text .= $chunk }
  my $name = $secdb; $name =~ s{.*/}{};
  # An entry: its heading line, then its indented lines up to an empty one.
  my @said;
  for my $entry (split /\n\s*\n/, $text) {
    if ($what eq "auth") {
      @said = grep { s/^\s+//; length } split /\n/, $1 if $entry =~ /Authentication error[^\n]*\n?(.*)/s;
      next;
    }
    next unless index($entry, $secdb) >= 0 || index($entry, $name) >= 0;
    for my $line (split /\n/, $entry) {
      $line =~ s/^\s+//;
      next if $line eq "" || $line =~ /^\S+\s+\w{3}\s+\w{3}\s+\d+\s+\d\d:\d\d:\d\d\s+\d{4}$/;
      push @said, $line unless grep { $_ eq $line } @said;
    }
  }
  $#said = 5 if $what eq "secdb" && @said > 6;
  print "$_\n" for @said;
} elsif ($cmd eq "resolve") {
  # As the server takes RemoteBindAddress: without brackets, the first address
  # getaddrinfo gives for a passive stream socket (a host name in any case, as
  # the resolver compares names). Nothing when the name gives none.
  (my $name = $ARGV[0] // "") =~ s/^\[(.*)\]$/$1/s;
  my ($err, @ai) = Socket::getaddrinfo($name, "3050", { family => Socket::AF_UNSPEC(), socktype => Socket::SOCK_STREAM(),
    protocol => Socket::IPPROTO_TCP(), flags => Socket::AI_ADDRCONFIG() | Socket::AI_PASSIVE() });
  exit 1 if $err || !@ai;
  my ($e, $host) = Socket::getnameinfo($ai[0]{addr}, Socket::NI_NUMERICHOST(), Socket::NIx_NOSERV());
  exit 1 if $e;
  print "$host\n";
} else {
  fail "no such record command: $cmd";
}
