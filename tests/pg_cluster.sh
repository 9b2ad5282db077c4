#!/usr/bin/env bash
# A private PostgreSQL 15 server for the tests: initdb in a folder of its own as an unprivileged
# user, reachable only through a Unix socket in that folder, on a port no one else uses there.
# usage: pg_cluster.sh start|stop FOLDER [MAX_CONNECTIONS [durable]]
# start writes FOLDER/conninfo, the connection string of a superuser; stop ends the server and
# removes the folder. MAX_CONNECTIONS (default 200) is raised for soaks of many workstations; the
# tests run without fsync, and "durable" keeps it on, as a real server has it, for measurements.
set -euo pipefail
action=$1
folder=$2
connections=${3:-200}
fsync=off
[ "${4:-}" = durable ] && fsync=on
bin=/usr/lib/postgresql/15/bin
# The server refuses to run as root; the tests run as whoever they are.
as_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
case $action in
start)
  [ -x $bin/initdb ] || { echo "PostgreSQL 15 is not installed ($bin)"; exit 1; }
  if [ -d "$folder" ]; then "$0" stop "$folder" || true; fi
  mkdir -p "$folder"
  [ "$(id -u)" = 0 ] && chown nobody "$folder"
  owner=$(as_owner id -un)
  as_owner $bin/initdb -D "$folder/data" -U "$owner" --auth=trust -E UTF8 --locale=C.UTF-8 >"$folder/initdb.log"
  port=$(( 20000 + RANDOM % 20000 ))
  as_owner $bin/pg_ctl -D "$folder/data" -l "$folder/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$folder' -p $port -c fsync=$fsync -c max_connections=$connections" \
    start >/dev/null
  echo "host=$folder port=$port user=$owner dbname=postgres" >"$folder/conninfo"
  echo "PostgreSQL 15 is running in $folder on port $port"
  ;;
stop)
  if [ -f "$folder/data/postmaster.pid" ]; then
    as_owner $bin/pg_ctl -D "$folder/data" -m immediate -w stop >/dev/null || true
  fi
  rm -rf "$folder"
  ;;
*)
  echo "usage: $0 start|stop FOLDER"; exit 2 ;;
esac
