#!/usr/bin/env bash
# A private PostgreSQL server for the shared-record tests, in a folder of its own: its own
# cluster, reached only through a unix socket in that folder, run by an unprivileged user
# (nobody when started by root).
#   pg-test-server.sh start DIR   makes the cluster when needed, starts it, prints the URL
#   pg-test-server.sh stop DIR    stops it (quietly when it is not running)
#   pg-test-server.sh ctl DIR start|stop   the same, for the tests that stop it mid-run
set -euo pipefail

command=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ]; then
  echo "pg-test-server: PostgreSQL is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
port=5432

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

start() {
  if [ ! -d "$dir/data" ]; then
    mkdir -p "$dir/data" "$dir/socket"
    chmod 755 "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown nobody "$dir/data" "$dir/socket"; fi
    as_owner "$bin/initdb" -D "$dir/data" -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  fi
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/socket/server.log" -w -t 60 \
    -o "-c listen_addresses='' -k $dir/socket -p $port -c fsync=off" start >/dev/null
}

stop() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  fi
}

case $command in
  start)
    start
    user=$(if [ "$(id -u)" -eq 0 ]; then echo nobody; else id -un; fi)
    echo "postgresql:///postgres?host=$dir/socket&port=$port&user=$user"
    ;;
  stop) stop ;;
  ctl)
    case $3 in
      start) start ;;
      stop) stop ;;
      *) exit 2 ;;
    esac
    ;;
  *)
    echo "usage: $0 start|stop|ctl DIR [start|stop]" >&2
    exit 2
    ;;
esac
