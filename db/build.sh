#!/usr/bin/env bash
# Builds an empty database from the schema scripts in this folder.
#   db/build.sh TARGET.fdb            the local database (db/NN_*.sql)
#   db/build.sh --store TARGET.fdb    the companion program's store
#                                     (db/store/NN_*.sql), never mixed
#                                     into the local database
# The scripts run in the order of their numbers; each is an isql script in
# UTF-8 (the connection character set), the database itself is WIN1251,
# SQL dialect 1. The file is opened directly by the embedded engine, whose
# lock files go to this account's own folder (tools/enginelock.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/enginelock.sh"
store=no
if [ "${1:-}" = "--store" ]; then
  store=yes
  shift
fi
target=${1:?usage: db/build.sh TARGET.fdb}
case "$target" in /*) ;; *) target="$PWD/$target" ;; esac
isql=$(command -v isql-fb || command -v isql || true)
[ -n "$isql" ] || { echo "isql-fb not found (package firebird3.0-utils)" >&2; exit 1; }
password=${VELMORA_DB_PASSWORD:-vinoclept}
tmp="$target.build"
rm -f "$tmp"
mkdir -p "$(dirname "$target")"
script=$(mktemp)
trap 'rm -f "$script"' EXIT
{
  echo "SET SQL DIALECT 1;"
  echo "SET NAMES UTF8;"
  echo "CREATE DATABASE '$tmp' USER 'SYSDBA' PASSWORD '$password' PAGE_SIZE 16384 DEFAULT CHARACTER SET WIN1251;"
  if [ "$store" = yes ]; then
    for f in "$here"/store/[0-9][0-9]_*.sql; do
      echo "INPUT '$f';"
    done
    echo "COMMIT;"
  else
  for f in "$here"/[0-9][0-9]_*.sql; do
    echo "INPUT '$f';"
  done
  echo "COMMIT;"
  # The structure of a database built here is current: record it the way the
  # program's structure update does (SUPERCONST row 2 holds its time).
  echo "CREATE TABLE SUPERCONST (ID INTEGER NOT NULL PRIMARY KEY, ZN VARCHAR(100));"
  echo "COMMIT;"
  for i in 1 2 3 4 5 6 7 8 9 10; do
    if [ "$i" = 2 ]; then
      echo "INSERT INTO SUPERCONST (ID, ZN) VALUES (2, '$(date '+%d.%m.%Y %H:%M:%S')');"
    else
      echo "INSERT INTO SUPERCONST (ID, ZN) VALUES ($i, '');"
    fi
  done
  echo "COMMIT;"
  fi
} >"$script"
if ! "$isql" -q -b -ch UTF8 -sqldialect 1 -i "$script" </dev/null; then
  rm -f "$tmp"
  echo "schema build failed" >&2
  exit 1
fi
# The page cache the file records (gfix -buffers): the program's own size,
# kPageBuffers in app/pagecache.h.
gfix=$(command -v gfix-fb || command -v gfix || true)
if [ -n "$gfix" ]; then
  "$gfix" -buffers 2048 -user SYSDBA -password "$password" "$tmp" </dev/null ||
    echo "gfix -buffers failed; the program sets the cache when it opens the database" >&2
fi
mv -f "$tmp" "$target"
