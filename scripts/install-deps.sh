#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent and non-interactive: packages already present are left alone, and
# the package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
    # toolchain
    g++ cmake ninja-build pkg-config ccache make
    # Qt 5.15
    qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtquickcontrols2-5-dev qtmultimedia5-dev
    libqt5websockets5-dev libqt5webview5-dev libqt5sensors5-dev qtpositioning5-dev libqt5svg5-dev
    qttools5-dev qttools5-dev-tools
    libqt5sql5-sqlite libqt5sql5-mysql libqt5multimedia5-plugins
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls2
    qml-module-qtquick-templates2 qml-module-qtmultimedia qml-module-qttest qml-module-qtwebview
    # libraries
    libssl-dev openssl libsqlite3-dev sqlite3 libmosquittopp-dev libmosquitto-dev libqrencode-dev libqzxing-dev
    libcpp-httplib-dev libboost-dev liblinphone-dev zlib1g-dev
    # test and tooling
    mosquitto kamailio sip-tester xvfb clang-format
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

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
