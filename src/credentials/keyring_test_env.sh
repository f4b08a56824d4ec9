#!/bin/sh
# Runs a test program inside a private D-Bus session that has its own gnome-keyring, unlocked
# with a throwaway password, under a temporary home directory: the user's own keyring and
# files are never touched. Usage: keyring_test_env.sh PROGRAM [ARGS...]
set -eu

for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "keyring tests need $tool; scripts/setup installs it" >&2
    # In CI a missing tool is a broken setup, not a reason to skip.
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/run"
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$scratch/run"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL QUARN_TOKEN QUARN_SERVER

# The daemon creates and unlocks the login collection with the password on its standard
# input, registers on the session bus, and leaves with it when the session ends.
# It claims its bus name only after it has gone into the background; the tests start once it
# has, so that no request reaches the bus first and starts a second, locked daemon.
dbus-run-session -- sh -c '
  printf %s throwaway-password |
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "gnome-keyring-daemon did not appear on the session bus" >&2
      exit 1
    fi
    sleep 0.1
  done
  exec "$@"
' keyring-session "$@"
