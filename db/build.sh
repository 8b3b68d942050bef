#!/usr/bin/env bash
# Builds an empty database from the schema scripts in this folder.
#   db/build.sh TARGET.fdb
# The scripts run in the order of their numbers; each is an isql script in
# UTF-8 (the connection character set), the database itself is WIN1251,
# SQL dialect 1. The file is opened directly by the embedded engine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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
  for f in "$here"/[0-9][0-9]_*.sql; do
    echo "INPUT '$f';"
  done
  echo "COMMIT;"
} >"$script"
if ! "$isql" -q -b -ch UTF8 -sqldialect 1 -i "$script" </dev/null; then
  rm -f "$tmp"
  echo "schema build failed" >&2
  exit 1
fi
mv -f "$tmp" "$target"
