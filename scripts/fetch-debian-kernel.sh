#!/bin/sh
# fetch-debian-kernel.sh DIR
# Fetches Debian's current ppc64el kernel package (linux-image-*-powerpc64le)
# with apt, which checks it against the signed archive index, extracts its
# vmlinux into DIR and prints the file's path. DIR is a cache: a vmlinux
# already there is used as it is. Keep DIR out of version control (the build
# folder is).
#
# Exit status: 0 with the path printed; 77 when the package cannot be had
# here (no apt, no ppc64el architecture and no root to add it, no network),
# with the reason on standard error.
set -u
dir="${1:?usage: fetch-debian-kernel.sh DIR}"
skip() { echo "fetch-debian-kernel: $*" >&2; exit 77; }

if [ -s "$dir/vmlinux" ]; then
    echo "$dir/vmlinux"
    exit 0
fi
command -v apt-get >/dev/null 2>&1 || skip "apt-get is not available"
command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not available"

if ! dpkg --print-foreign-architectures | grep -qx ppc64el; then
    [ "$(id -u)" -eq 0 ] || skip "the ppc64el architecture is not configured (as root: dpkg --add-architecture ppc64el; apt-get update)"
    dpkg --add-architecture ppc64el || skip "cannot add the ppc64el architecture"
    apt-get update -qq >/dev/null 2>&1 || skip "apt-get update failed (no network?)"
fi

# The versioned image package the meta package depends on.
package=$(apt-cache depends linux-image-powerpc64le:ppc64el 2>/dev/null |
          sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-powerpc64le\)\(:ppc64el\)\{0,1\}$/\1/p' |
          head -n 1)
if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >/dev/null 2>&1 || skip "apt-get update failed (no network?)"
    package=$(apt-cache depends linux-image-powerpc64le:ppc64el 2>/dev/null |
              sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-powerpc64le\)\(:ppc64el\)\{0,1\}$/\1/p' |
              head -n 1)
fi
[ -n "$package" ] || skip "no linux-image-*-powerpc64le package is known to apt"

mkdir -p "$dir" || skip "cannot create $dir"
work=$(mktemp -d "$dir/fetch.XXXXXX") || skip "cannot create a work folder in $dir"
trap 'rm -rf "$work"' EXIT
# apt-get download checks the package against the archive's signed index.
( cd "$work" && apt-get download -q "$package:ppc64el" >/dev/null 2>&1 ) ||
    skip "apt-get download $package:ppc64el failed (no network?)"
deb=$(ls "$work"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || skip "the download left no package"
mkdir "$work/x"
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/x" --wildcards './boot/vmlinux-*' ||
    skip "cannot unpack the kernel from $deb"
image=$(ls "$work"/x/boot/vmlinux-* 2>/dev/null | head -n 1)
[ -n "$image" ] || skip "$package holds no boot/vmlinux-*"
mv "$image" "$dir/vmlinux.part" && mv "$dir/vmlinux.part" "$dir/vmlinux" || skip "cannot store the kernel in $dir"
basename "$deb" > "$dir/vmlinux.package"
echo "$dir/vmlinux"
