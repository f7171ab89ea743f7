#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring,
# so every host it starts has a real, empty credential store:
#   tests/support/keyring-session.sh npx vitest run --config vitest.e2e.config.ts
set -eu
if [ -z "${VZ_KEYRING_INNER:-}" ]; then
  VZ_KEYRING_INNER=1 exec dbus-run-session -- "$0" "$@"
fi
unset VZ_KEYRING_INNER
runtime=$(mktemp -d /tmp/vz-keyring-XXXXXX)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
printf 'test-keyring' | XDG_DATA_HOME="$runtime" gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
