#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent and non-interactive: packages already present are left alone, and
# the package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
    # toolchain
    g++ cmake ninja-build pkg-config ccache make lld
    # Qt 5.15
    qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtquickcontrols2-5-dev qtmultimedia5-dev
    libqt5websockets5-dev libqt5webview5-dev libqt5sensors5-dev qtpositioning5-dev libqt5svg5-dev
    qttools5-dev qttools5-dev-tools
    qtdeclarative5-dev-tools  # qmlcachegen: optimised builds compile the program's pages at build time
    libqt5sql5-sqlite libqt5sql5-mysql libqt5multimedia5-plugins
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
    qml-module-qtquick-templates2 qml-module-qtquick-layouts qml-module-qtmultimedia qml-module-qttest qml-module-qtwebview
    qml-module-qtwebengine  # the web view of the web-page bridge
    # a CJK font: the pages' own texts are Chinese wherever no translation applies, and the
    # language list names both Chinese scripts
    fonts-wqy-microhei
    # the audio recorder's media service: the sound server source and the encoders it links
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
    # libraries
    libssl-dev openssl libsqlite3-dev sqlite3 libmosquittopp-dev libmosquitto-dev libqrencode-dev libqzxing-dev
    libcpp-httplib-dev libboost-dev liblinphone-dev zlib1g-dev libdeflate-dev rapidjson-dev
    libcurl4-openssl-dev  # the WebDAV client's HTTP transport
    # test and tooling
    sip-tester xvfb xdotool clang-format libxcb1-dev
    python3  # scripts/run-each-function.py
    # the browser of the web-server module's page tests (the shell alone, no desktop browser)
    chromium-headless-shell
    # the WebDAV server of the tests (no service comes with the -bin package), curl for its benchmark
    apache2-bin media-types curl
    # benchmarks (nheko and linphone: the desktop clients the start-up bench starts beside the
    # program; a private session bus for those that need one on a machine without a desktop)
    wrk nheko linphone-desktop dbus-daemon
    # the MySQL server of the SQL bridge's tests (the -core packages come without a service)
    mariadb-server-core mariadb-client-core
)

# Server programs that the test fixtures start themselves, each in its own folder on a free
# port. Where Debian ships such a program without its service (a -bin or -core package), that
# package belongs in PACKAGES above; these come only with their service, so they are installed
# with service starts refused.
SERVICE_PACKAGES=(
    mosquitto kamailio lighttpd
    # the sound server of the voice-message tests (a private daemon with a null source)
    pulseaudio
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

POLICY_RC_D=/usr/sbin/policy-rc.d
POLICY_SAVED=/usr/sbin/policy-rc.d.install-deps-saved
POLICY_MARK="# install-deps: refuses every service start while server programs are installed"

# Runs a command with a policy-rc.d in place that refuses every service start (exit 101, read by
# invoke-rc.d and deb-systemd-invoke in the packages' scripts), then puts back whatever was there
# before, also when the command fails or the run is interrupted.
without_service_starts() {
    (
        restore_policy() {
            "${SUDO[@]}" rm -f "$POLICY_RC_D"
            if [ -e "$POLICY_SAVED" ]; then
                "${SUDO[@]}" mv "$POLICY_SAVED" "$POLICY_RC_D"
            fi
        }
        # A run killed before it could clean up left its own policy, or the saved one alone.
        if { [ -e "$POLICY_RC_D" ] && grep -qF "$POLICY_MARK" "$POLICY_RC_D"; } ||
            { [ ! -e "$POLICY_RC_D" ] && [ -e "$POLICY_SAVED" ]; }; then
            restore_policy
        fi
        if [ -e "$POLICY_RC_D" ]; then
            "${SUDO[@]}" mv "$POLICY_RC_D" "$POLICY_SAVED"
        fi
        trap restore_policy EXIT
        trap 'exit 130' INT
        trap 'exit 143' TERM
        printf '#!/bin/sh\n%s\nexit 101\n' "$POLICY_MARK" | "${SUDO[@]}" tee "$POLICY_RC_D" >/dev/null
        "${SUDO[@]}" chmod 755 "$POLICY_RC_D"
        "$@"
    )
}

missing_of() {
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            echo "$pkg"
        fi
    done
}

mapfile -t missing_plain < <(missing_of "${PACKAGES[@]}")
mapfile -t missing_servers < <(missing_of "${SERVICE_PACKAGES[@]}")
missing=("${missing_plain[@]}" "${missing_servers[@]}")

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
APT_INSTALL=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends)
"${SUDO[@]}" apt-get update -q
if [ "${#missing_plain[@]}" -ne 0 ]; then
    "${APT_INSTALL[@]}" "${missing_plain[@]}"
fi
if [ "${#missing_servers[@]}" -ne 0 ]; then
    without_service_starts "${APT_INSTALL[@]}" "${missing_servers[@]}"
fi

# Fail loudly when anything is still absent after the install.
still=()
for pkg in "${missing[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        still+=("$pkg")
    fi
done
if [ "${#still[@]}" -ne 0 ]; then
    echo "install-deps: could not install: ${still[*]}" >&2
    exit 1
fi
