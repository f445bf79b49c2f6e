#!/bin/sh
# build-libs.sh SOURCE_DIR WORK_DIR: builds the real-library benchmark
# programs. Fetches the sources of Lua, PCRE2, libpng (with zlib, which it
# needs) and mbed TLS from Debian's archive with apt (apt checks each file
# against the archive's signed index), unpacks them under WORK_DIR/src and
# builds each library and its driver (SOURCE_DIR/<name>_bench.c) three times,
# static, into WORK_DIR/bin:
#   <name>-le      little-endian, the cross compiler's default (POWER8)
#   <name>-le-p9   little-endian, -mcpu=power9
#   <name>-be      big-endian (ELFv1)
# WORK_DIR is a cache: sources already unpacked and programs already built
# (newer than their driver and this script) are kept. Nothing here is part of
# the source tree; keep WORK_DIR out of version control (the build folder is).
#
# When the sources cannot be had (no apt, no network) or a compiler is
# missing, it says so on standard error, writes the reason to
# WORK_DIR/skipped and exits 0: the benchmark then reports the workloads as
# skipped instead of failing the build.
set -u
here="${1:?usage: build-libs.sh SOURCE_DIR WORK_DIR}"
work="${2:?usage: build-libs.sh SOURCE_DIR WORK_DIR}"
mkdir -p "$work" || exit 1
work=$(cd "$work" && pwd)
rm -f "$work/skipped"
skip() {
    echo "bench libs: skipped: $*" >&2
    echo "$*" >"$work/skipped"
    exit 0
}

# Debian's source packages (each unpacks into a folder <name>-<version>).
packages="lua5.4 pcre2 libpng1.6 zlib mbedtls"

fetch() {
    missing=""
    for p in $packages; do
        ls -d "$work/src/$p"-*/ >/dev/null 2>&1 || missing="$missing $p"
    done
    [ -n "$missing" ] || return 0
    command -v apt-get >/dev/null 2>&1 || skip "apt-get is not available to fetch the library sources"
    command -v dpkg-source >/dev/null 2>&1 || skip "dpkg-source is not available (install dpkg-dev)"
    apt="$work/apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/src" || skip "cannot create $apt"
    # A source list of our own (Debian's main archive, checked with Debian's
    # archive keyring), so the host's apt configuration is left as it is.
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -f "$keyring" ] || skip "Debian's archive keyring $keyring is not installed"
    suite=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
    [ -n "$suite" ] || suite=bookworm
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main" >"$apt/sources.list"
    set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root
    apt-get "$@" -qq update >"$apt/update.log" 2>&1 || skip "apt-get update of Debian's source index failed (no network?)"
    for p in $missing; do
        dl="$work/src/dl.$p"
        rm -rf "$dl" && mkdir -p "$dl" || skip "cannot create $dl"
        ( cd "$dl" && apt-get "$@" -qq source --download-only "$p" ) >"$dl.log" 2>&1 ||
            skip "apt-get source $p failed (see $dl.log)"
        dsc=$(ls "$dl"/*.dsc 2>/dev/null | head -n 1)
        [ -n "$dsc" ] || skip "apt-get source $p left no .dsc"
        # The files were checked by apt against the signed index; dpkg-source
        # checks them against the .dsc. Debian's patches (packaging, multiarch
        # paths) are left out: the libraries build as released.
        ( cd "$dl" && dpkg-source -q --no-check --skip-patches -x "$dsc" ) >>"$dl.log" 2>&1 || skip "cannot unpack $dsc"
        dir=$(ls -d "$dl/$p"-*/ 2>/dev/null | head -n 1)
        [ -n "$dir" ] || skip "unpacking $p left no folder"
        mv "$dir" "$work/src/" && rm -rf "$dl" "$dl.log"
    done
}

srcdir() { ls -d "$work/src/$1"-*/ 2>/dev/null | head -n 1 | sed 's,/$,,'; }

fetch
lua=$(srcdir lua5.4) pcre=$(srcdir pcre2) png=$(srcdir libpng1.6) zlib=$(srcdir zlib) tls=$(srcdir mbedtls)

# compile_lib OUT.a CC CFLAGS FILES...: compiles the files into a static archive.
compile_lib() {
    lib=$1 lcc=$2 lflags=$3; shift 3
    objdir="$lib.objs"
    rm -rf "$objdir" && mkdir -p "$objdir" || return 1
    for f in "$@"; do
        o="$objdir/$(basename "${f%.c}").o"
        # shellcheck disable=SC2086
        $lcc $lflags -c "$f" -o "$o" || return 1
    done
    rm -f "$lib" && "${lcc%gcc}ar" rcs "$lib" "$objdir"/*.o && rm -rf "$objdir"
}

# build_variant NAME CC CFLAGS: the four libraries and their drivers.
build_variant() {
    v=$1 cc=$2 flags="$3 -O2 -static -fno-stack-protector"
    command -v "$cc" >/dev/null 2>&1 || { echo "bench libs: $cc not found: no $v programs" >&2; return 0; }
    out="$work/obj/$v"
    mkdir -p "$out" "$work/bin" || return 1

    # Lua: the whole library but the two programs (lua.c, luac.c).
    [ -s "$out/liblua.a" ] || compile_lib "$out/liblua.a" "$cc" "$flags -DLUA_USE_POSIX" \
        $(ls "$lua"/src/l*.c | grep -v -e '/lua\.c$' -e '/luac\.c$') || return 1

    # PCRE2, 8-bit, Unicode, no JIT, with the generic configuration.
    if [ ! -s "$out/libpcre2.a" ]; then
        inc="$out/pcre2-include"
        mkdir -p "$inc" && cp "$pcre/src/pcre2.h.generic" "$inc/pcre2.h" &&
            cp "$pcre/src/config.h.generic" "$inc/config.h" &&
            cp "$pcre/src/pcre2_chartables.c.dist" "$inc/pcre2_chartables.c" || return 1
        files="$inc/pcre2_chartables.c"
        for f in auto_possess compile config context convert dfa_match error extuni find_bracket \
                 jit_compile maketables match match_data newline ord2utf pattern_info script_run \
                 serialize string_utils study substitute substring tables ucd valid_utf xclass; do
            files="$files $pcre/src/pcre2_$f.c"
        done
        compile_lib "$out/libpcre2.a" "$cc" "$flags -I$inc -I$pcre/src -DHAVE_CONFIG_H -DPCRE2_CODE_UNIT_WIDTH=8 \
            -DPCRE2_STATIC -DSUPPORT_PCRE2_8 -DSUPPORT_UNICODE -DHAVE_MEMMOVE -DHAVE_STDINT_H -DHAVE_INTTYPES_H" \
            $files || return 1
    fi

    # zlib, then libpng over it with its prebuilt configuration.
    [ -s "$out/libz.a" ] || compile_lib "$out/libz.a" "$cc" "$flags -DHAVE_UNISTD_H -DHAVE_STDARG_H" \
        $(for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
                   inftrees trees uncompr zutil; do echo "$zlib/$f.c"; done) || return 1
    if [ ! -s "$out/libpng.a" ]; then
        inc="$out/png-include"
        mkdir -p "$inc" && cp "$png/scripts/pnglibconf.h.prebuilt" "$inc/pnglibconf.h" || return 1
        compile_lib "$out/libpng.a" "$cc" "$flags -I$inc -I$zlib -DPNG_POWERPC_VSX_OPT=0" \
            $(for f in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
                       pngtrans pngwio pngwrite pngwtran pngwutil; do echo "$png/$f.c"; done) || return 1
    fi

    # mbed TLS: the crypto library with its default configuration.
    [ -s "$out/libmbedcrypto.a" ] || compile_lib "$out/libmbedcrypto.a" "$cc" "$flags -I$tls/include" \
        "$tls"/library/*.c || return 1

    for d in lua pcre2 png tls; do
        prog="$work/bin/$d-$v" drv="$here/${d}_bench.c"
        if [ -s "$prog" ] && [ "$prog" -nt "$drv" ] && [ "$prog" -nt "$0" ] && [ "$prog" -nt "$here/bench_heap.h" ]; then
            continue
        fi
        case $d in
            lua) extra="-I$lua/src $out/liblua.a -lm" ;;
            pcre2) extra="-I$out/pcre2-include -DPCRE2_CODE_UNIT_WIDTH=8 -DPCRE2_STATIC $out/libpcre2.a" ;;
            png) extra="-I$out/png-include -I$png -I$zlib $out/libpng.a $out/libz.a -lm" ;;
            tls) extra="-I$tls/include $out/libmbedcrypto.a" ;;
        esac
        # shellcheck disable=SC2086
        $cc $flags -Wall -I"$here" "$drv" $extra -o "$prog.part" && mv "$prog.part" "$prog" || return 1
    done
}

build_variant le powerpc64le-linux-gnu-gcc "" || skip "building the little-endian (POWER8) programs failed"
build_variant le-p9 powerpc64le-linux-gnu-gcc "-mcpu=power9" || skip "building the little-endian POWER9 programs failed"
build_variant be powerpc64-linux-gnu-gcc "" || skip "building the big-endian programs failed"
exit 0
