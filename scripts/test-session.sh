#!/bin/sh
# Runs a command the way the tests need it on a machine with no desktop: a virtual
# X display (Xvfb), a private D-Bus session and an unlocked gnome-keyring serving
# the Secret Service, all in a throw-away home.
set -eu
if [ "${TILLORY_IN_TEST_SESSION:-}" != 1 ]; then
    export TILLORY_IN_TEST_SESSION=1
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT INT TERM
    mkdir -m 700 "$scratch/runtime"
    export XDG_RUNTIME_DIR="$scratch/runtime"
    export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
    unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
    # -noreset: an X server resets when its last client leaves and refuses
    # connections meanwhile; a test starting then would fail to open the display.
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" dbus-run-session -- "$0" "$@"
    exit $?
fi
# The keyring lives in the throw-away data folder; its password only unlocks it here.
eval "$(printf 'tillory-tests' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" >/dev/null
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
exec "$@"
