#!/bin/sh
# Installs the Debian packages the build and the tests need. Does nothing when
# everything is already there.
set -e
PKGS="cmake ninja-build g++ clang lld llvm tcl8.6-dev zlib1g-dev libbz2-dev libgtest-dev libmpfr-dev \
ccache clang-format expect gcc-powerpc64-linux-gnu gcc-powerpc64le-linux-gnu g++-powerpc64-linux-gnu \
g++-powerpc64le-linux-gnu gcc-powerpc-linux-gnu qemu-user \
binutils-powerpc64-linux-gnu binutils-powerpc64le-linux-gnu device-tree-compiler"
missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
echo "install-deps: installing$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
