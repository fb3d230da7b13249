#!/usr/bin/env bash
# Installs the database server, its administration command vortaq-dbadmin
# and the shop's file service as system services: the user and group
# "vortaq", the folders /etc/vortaq (0750 root:vortaq, with events/),
# /var/lib/vortaq and /var/log/vortaq (0750 vortaq:vortaq), the server's
# temporary folder /var/lib/vortaq/temp (0700 vortaq:vortaq), the programs in
# /usr/bin, the settings /etc/vortaq/dbserver.ini and
# /etc/vortaq/fileservice.ini (0640 root:vortaq; kept when present) and the
# systemd units. Running it again changes nothing an administrator set. It
# never starts or restarts a service.
#
#   install-server.sh [--binary PATH] [--fileservice PATH] [--root DIR] [--no-user]
#
#   --binary PATH  the built vortaq-dbserver, with vortaq-dbadmin beside it
#                  (default: build/rel, then build/test, under this checkout)
#   --fileservice PATH
#                  the built vortaq-fileservice (default: beside the
#                  database server's build, as above; when none is built
#                  the file service is left out, with a warning)
#   --root DIR     install under DIR instead of / (a staging tree; the
#                  service manager is not told)
#   --no-user      neither create the user nor change owners (for a staging
#                  tree made without root)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=/
binary=
fileservice=
make_user=1
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=$2; shift 2 ;;
    --fileservice) fileservice=$2; shift 2 ;;
    --root) root=$2; shift 2 ;;
    --no-user) make_user=0; shift ;;
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install-server.sh: unknown argument $1" >&2; exit 1 ;;
  esac
done
if [ -z "$binary" ]; then
  for candidate in "$here/../build/rel/engine/server/vortaq-dbserver" "$here/../build/test/engine/server/vortaq-dbserver"; do
    if [ -x "$candidate" ]; then binary=$candidate; break; fi
  done
fi
if [ -z "$binary" ] || [ ! -x "$binary" ]; then
  echo "install-server.sh: no built vortaq-dbserver found; build it or give --binary" >&2
  exit 1
fi
fileservice_given=$fileservice
if [ -z "$fileservice" ]; then
  for candidate in "$here/../build/rel/app/fileservice/vortaq-fileservice" "$here/../build/test/app/fileservice/vortaq-fileservice"; do
    if [ -x "$candidate" ]; then fileservice=$candidate; break; fi
  done
fi
if [ -n "$fileservice_given" ] && [ ! -x "$fileservice" ]; then
  echo "install-server.sh: $fileservice is not a built vortaq-fileservice" >&2
  exit 1
fi
admin=$(dirname "$binary")/vortaq-dbadmin
if [ ! -x "$admin" ]; then
  echo "install-server.sh: no built vortaq-dbadmin beside $binary; build it too" >&2
  exit 1
fi
root=${root%/}

if [ "$make_user" = 1 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "install-server.sh: run as root (or use --root DIR --no-user for a staging tree)" >&2
    exit 1
  fi
  if ! getent group vortaq >/dev/null; then groupadd --system vortaq; fi
  if ! getent passwd vortaq >/dev/null; then
    useradd --system --gid vortaq --home-dir /var/lib/vortaq --no-create-home \
            --shell /usr/sbin/nologin --comment "VORTAQ database server" vortaq
  fi
fi

# folder MODE OWNER GROUP: made with that mode and owners when missing; an
# existing folder keeps what the administrator gave it.
folder() {
  if [ -d "$root$1" ]; then return; fi
  install -d -m "$2" "$root$1"
  if [ "$make_user" = 1 ]; then chown "$3:$4" "$root$1"; fi
}
folder /etc/vortaq 0750 root vortaq
folder /etc/vortaq/events 0750 root vortaq
folder /var/lib/vortaq 0750 vortaq vortaq
folder /var/lib/vortaq/temp 0700 vortaq vortaq
folder /var/log/vortaq 0750 vortaq vortaq
install -d -m 0755 "$root/usr/bin" "$root/etc/systemd/system"

install -m 0755 "$binary" "$root/usr/bin/vortaq-dbserver"
install -m 0755 "$admin" "$root/usr/bin/vortaq-dbadmin"
install -m 0644 "$here/systemd/vortaq-dbserver.service" "$root/etc/systemd/system/vortaq-dbserver.service"
# settings NAME: the sample NAME.ini, unless the administrator has one.
settings() {
  local file="$root/etc/vortaq/$1.ini"
  if [ ! -e "$file" ]; then
    install -m 0640 "$here/$1.ini" "$file"
    if [ "$make_user" = 1 ]; then chown root:vortaq "$file"; fi
    echo "Installed the sample settings $file"
  else
    echo "Kept the settings $file"
  fi
}
settings dbserver
if [ -n "$fileservice" ]; then
  install -m 0755 "$fileservice" "$root/usr/bin/vortaq-fileservice"
  install -m 0644 "$here/systemd/vortaq-fileservice.service" "$root/etc/systemd/system/vortaq-fileservice.service"
  settings fileservice
else
  echo "install-server.sh: no built vortaq-fileservice found: the file service is not installed" >&2
fi

if [ -z "$root" ] && command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  systemctl daemon-reload
fi
echo "Installed. Check the settings with:"
echo "  vortaq-dbserver --settings /etc/vortaq/dbserver.ini --check"
if [ -n "$fileservice" ]; then
  echo "  vortaq-fileservice --settings /etc/vortaq/fileservice.ini --check"
  echo "then start the server and the file service with:"
  echo "  systemctl enable --now vortaq-dbserver vortaq-fileservice"
else
  echo "then start the server with:"
  echo "  systemctl enable --now vortaq-dbserver"
fi
if ! [ -d /run/systemd/system ]; then
  echo "(this machine runs without systemd: the README's \"Without systemd\" says how to start"
  echo " and stop them with start-stop-daemon)"
fi
echo "and change the administrator's password with:"
echo "  vortaq-dbadmin --settings /etc/vortaq/dbserver.ini password Admin"
