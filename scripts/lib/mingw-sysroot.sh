#!/usr/bin/env bash
# Builds, once per machine, the static x86_64-w64-mingw32 libraries the Windows build links, from
# Debian's own source packages, into a sysroot cached outside the clone. The sysroot's folder name
# is a key of the source versions, the compilers and this script (with the toolchain file it
# builds with), so a second run finds it and does nothing. mingw-sysroot beside it always points
# at the current one; cmake/mingw-w64.cmake reads that path.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
toolchain=$root/cmake/mingw-w64.cmake
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tolvex
current=$cache/mingw-sysroot
versions_file=$cache/mingw-sysroot-sources # the source versions the last build resolved
apt_dir=$cache/apt
work=$cache/mingw-sysroot-build
triplet=x86_64-w64-mingw32
jobs=$(nproc)

# Debian source packages, in build order: each may link those before it.
source_packages=(zlib openssl libidn2 curl libzip brotli libsodium icu)
# What else the build reads: GoogleTest's sources, the JSON library's headers, the compilers.
other_packages=(googletest nlohmann-json3-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)

fail() {
    echo "mingw-sysroot: $*" >&2
    exit 1
}

sysroot_key() {
    local p
    {
        cat "$versions_file"
        for p in "${other_packages[@]}"; do
            echo "$p $(dpkg-query -W -f='${Version}' "$p")"
        done
        cat "${BASH_SOURCE[0]}" "$toolchain"
    } | sha256sum | cut -c1-16
}

# ---- Debian sources, through an apt configuration of our own

apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State=$apt_dir/state" -o "Dir::State::status=$apt_dir/status" -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
)

# Source entries for the suites of this release that the system takes its packages from, the
# release first: where two suites list one version, apt fetches it from the first.
write_source_list() {
    local codename keyring=/usr/share/keyrings/debian-archive-keyring.gpg options="" targets suite
    codename=$(sed -n 's/^VERSION_CODENAME=//p' /etc/os-release)
    [ -f "$keyring" ] && options="[signed-by=$keyring] "
    # shellcheck disable=SC2016 # apt's own placeholders
    targets=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages')
    for suite in "$codename" "$codename-updates" "$codename-security"; do
        awk -v s="$suite" -v o="$options" '$2 == s && $3 == "main" { print "deb-src " o $0 }' <<<"$targets" |
            sort -u
    done >"$apt_dir/sources.list"
    [ -s "$apt_dir/sources.list" ] || fail "no Debian $codename package source is configured"
}

newest_first() {
    local versions=() i j swap
    mapfile -t versions
    for ((i = 0; i < ${#versions[@]}; i++)); do
        for ((j = i + 1; j < ${#versions[@]}; j++)); do
            if dpkg --compare-versions "${versions[j]}" gt "${versions[i]}"; then
                swap=${versions[i]} versions[i]=${versions[j]} versions[j]=$swap
            fi
        done
    done
    printf '%s\n' "${versions[@]}"
}

# Downloads the newest version of each source package that the archive serves (a security
# update's source may be listed and yet not served; the release's own version builds then) and
# records which versions those were.
fetch_sources() {
    rm -rf "$apt_dir/sources.list.d" && mkdir -p "$apt_dir"/{sources.list.d,state,cache} "$work/downloads"
    : >"$apt_dir/status"
    write_source_list
    apt-get "${apt_options[@]}" -qq update
    local package version resolved=()
    for package in "${source_packages[@]}"; do
        local fetched=""
        while read -r version; do
            if (cd "$work/downloads" &&
                apt-get "${apt_options[@]}" -qq source --only-source --download-only "$package=$version" \
                    >>"$work/downloads.log" 2>&1); then
                fetched=$version
                break
            fi
        done < <(apt-cache "${apt_options[@]}" showsrc --only-source "$package" | sed -n 's/^Version: //p' |
            sort -u | newest_first)
        [ -n "$fetched" ] || fail "no source of $package could be downloaded (see $work/downloads.log)"
        resolved+=("$package $fetched")
    done
    printf '%s\n' "${resolved[@]}" >"$versions_file"
}

source_version() {
    awk -v p="$1" '$1 == p { print $2 }' "$versions_file"
}

unpack() {
    local package=$1 version
    version=$(source_version "$package")
    dpkg-source -x "$work/downloads/${package}_${version#*:}.dsc" "$work/src/$package" >/dev/null
}

# ---- the libraries

autotools_options() {
    echo --host=$triplet --prefix="$prefix" --disable-shared --enable-static \
        CC=$triplet-gcc-posix CFLAGS=-O2 CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
}

cmake_library() {
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
}

build_zlib() {
    cd "$work/src/zlib"
    CHOST=$triplet CC=$triplet-gcc-posix CFLAGS=-O2 ./configure --static --prefix="$prefix"
    make -j"$jobs" install
}

build_openssl() {
    cd "$work/src/openssl"
    # OPENSSLDIR is where the library reads its configuration and its default certificates
    # (X509_STORE_set_default_paths): on Windows the folder OpenSSL's own Windows builds use,
    # which only administrators may write. Configure would take a Windows path for a relative one
    # and put it under the prefix, a folder that on Windows any user could create.
    local dirs=(OPENSSLDIR="C:/Program Files/Common Files/SSL" ENGINESDIR="C:/Program Files/Common Files/SSL/engines-3"
        MODULESDIR="C:/Program Files/Common Files/SSL/ossl-modules")
    # Only what TLS clients and servers of today use; nothing is loaded at run time (no engines,
    # modules or shared objects), and no configuration file unasked.
    ./Configure mingw64 --prefix="$prefix" --libdir=lib CC=$triplet-gcc-posix RC=$triplet-windres CFLAGS=-O2 \
        no-shared no-dso no-module no-engine no-legacy no-autoload-config no-tests no-makedepend \
        no-comp no-ct no-dtls no-srp no-srtp no-psk no-ocsp no-cms no-ts no-cmp no-rfc3779 \
        no-nextprotoneg no-ssl-trace no-gost no-ec2m no-idea no-mdc2 no-rc2 no-rc4 no-seed \
        no-sm2 no-sm3 no-sm4 no-whirlpool no-aria no-camellia no-bf no-cast no-md4 no-scrypt \
        no-siv no-ui-console
    make -j"$jobs" "${dirs[@]}" build_libs
    make "${dirs[@]}" install_dev
}

build_libidn2() {
    cd "$work/src/libidn2"
    # shellcheck disable=SC2046 # one word per option
    ./configure $(autotools_options) --disable-doc --disable-nls --disable-rpath \
        --disable-valgrind-tests --disable-gcc-warnings
    make -j"$jobs" -C gl
    make -j"$jobs" -C unistring
    make -j"$jobs" -C lib install
    make install-pkgconfigDATA
}

build_curl() {
    # Only HTTP and HTTPS over OpenSSL, with international domain names; no CA bundle path of
    # the build machine is compiled in.
    cmake_library "$work/src/curl" "$work/build/curl" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DUSE_LIBIDN2=ON -DCURL_USE_LIBPSL=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF \
        -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_WINDOWS_SSPI=OFF -DCURL_DISABLE_NTLM=ON \
        -DENABLE_UNIX_SOCKETS=OFF -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON
    cmake --build "$work/build/curl" -j"$jobs"
    cmake --install "$work/build/curl"
    # Its CMake package says so; its .pc file, made by the same build, does not.
    sed -i 's/^Cflags: .*/& -DCURL_STATICLIB/' "$prefix/lib/pkgconfig/libcurl.pc"
}

build_libzip() {
    # Deflate only: no other compression and no encryption backend.
    cmake_library "$work/src/libzip" "$work/build/libzip" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
        -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF \
        -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    cmake --build "$work/build/libzip" -j"$jobs"
    cmake --install "$work/build/libzip"
}

build_brotli() {
    # Brotli's build always adds shared libraries and its program; only the static libraries are
    # built, installed under the plain names its .pc files link.
    local build=$work/build/brotli name
    cmake_library "$work/src/brotli" "$build" -DBROTLI_DISABLE_TESTS=ON
    cmake --build "$build" -j"$jobs" --target brotlicommon-static brotlidec-static brotlienc-static
    mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
    cp -r "$work/src/brotli/c/include/brotli" "$prefix/include/"
    for name in brotlicommon brotlidec brotlienc; do
        cp "$build/lib$name-static.a" "$prefix/lib/lib$name.a"
        cp "$build/lib$name.pc" "$prefix/lib/pkgconfig/"
    done
}

build_libsodium() {
    cd "$work/src/libsodium"
    autoreconf -fi
    # No stack protector: with it, every program linking the library would need libssp.
    # shellcheck disable=SC2046 # one word per option
    ./configure $(autotools_options) --disable-ssp
    make -j"$jobs" -C src/libsodium install
    make install-pkgconfigDATA
}

# ICU's common library alone, compiled from its own source list: its configure insists on a
# native ICU build for the data tools when cross-compiling, and no data is built. Case mapping
# (UnicodeString::toLower) needs none: its properties are compiled into the common library, so
# the stub stands in for the data library.
build_icu() {
    local source=$work/src/icu/source objects=$work/build/icu version
    mkdir -p "$objects/common" "$objects/stubdata" "$prefix/include/unicode" "$prefix/lib/pkgconfig"
    compile_icu() {
        $triplet-g++-posix -O2 -DNDEBUG -DU_STATIC_IMPLEMENTATION -DU_ATTRIBUTE_DEPRECATED= \
            -DWINVER=0x0601 -D_WIN32_WINNT=0x0601 -I"$source/common" "${@:3}" \
            -c "$source/$1/$2" -o "$objects/$1/${2%.cpp}.o"
    }
    export -f compile_icu
    export source objects triplet
    # shellcheck disable=SC2016 # expanded by the shell that xargs starts
    sed 's/^/common /' "$source/common/sources.txt" |
        xargs -P "$jobs" -L 1 bash -c 'compile_icu "$0" "$1" -DU_COMMON_IMPLEMENTATION'
    compile_icu stubdata stubdata.cpp
    $triplet-ar rcs "$prefix/lib/libicuuc.a" "$objects"/common/*.o
    $triplet-ar rcs "$prefix/lib/libicudata.a" "$objects/stubdata/stubdata.o"
    cp "$source"/common/unicode/*.h "$prefix/include/unicode/"
    version=$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$source/common/unicode/uvernum.h")
    cat >"$prefix/lib/pkgconfig/icu-uc.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: icu-uc
Description: International Components for Unicode: Common library, with the stub data library
Version: $version
Cflags: -I\${includedir} -DU_STATIC_IMPLEMENTATION
Libs: -L\${libdir} -licuuc -licudata
EOF
}

build_googletest() {
    cmake_library /usr/src/googletest "$work/build/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    cmake --build "$work/build/googletest" -j"$jobs"
    cmake --install "$work/build/googletest"
}

# Header-only: the build machine's copy serves, with its CMake package files, which locate the
# headers relative to themselves.
install_nlohmann_json() {
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    cp -r /usr/include/nlohmann "$prefix/include/"
    cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

# Every library here is static, so what a library needs privately is needed by whoever links it:
# pkg-config's plain answers (which CMake's imported targets use) must already include it. Some
# static builds (curl's) already list it there.
make_pc_files_static() {
    local pc
    for pc in "$prefix"/lib/pkgconfig/*.pc; do
        awk '
            function trim(text) { gsub(/^ +| +$/, "", text); return text }
            /^Libs\.private:/ { libs = libs " " substr($0, 15); next }
            /^Requires\.private:/ { requires = requires " " substr($0, 19); next }
            { lines[++n] = $0 }
            END {
                for (i = 1; i <= n; i++) {
                    line = lines[i]
                    if (line ~ /^Libs:/ && index(line, trim(libs)) == 0) line = line libs
                    if (line ~ /^Requires:/) { line = line requires; requires = "" }
                    print line
                }
                if (requires ~ /[^ ]/) print "Requires:" requires
            }' "$pc" >"$pc.static"
        mv "$pc.static" "$pc"
    done
}

# Runs one build in the background and waits for it: in a condition, errexit would not stop it at
# its first failing command.
step() {
    local name=$1 version=$2 started=$SECONDS
    shift 2
    ("$@") >"$work/logs/$name.log" 2>&1 &
    if ! wait $!; then
        tail -n 30 "$work/logs/$name.log" >&2
        fail "building $name failed (the whole log is $work/logs/$name.log)"
    fi
    echo "mingw-sysroot: $name $version in $((SECONDS - started)) s"
}

build_sysroot() {
    local started=$SECONDS package
    echo "mingw-sysroot: building the Windows libraries into $prefix with $jobs jobs"
    rm -rf "$prefix"
    mkdir -p "$work"/{src,build,logs} "$prefix/include"
    # The CMake builds find what the earlier ones installed through the toolchain file.
    export TOLVEX_MINGW_SYSROOT=$prefix
    for package in "${source_packages[@]}"; do
        unpack "$package" 2>>"$work/logs/unpack.log" || fail "cannot unpack $package (see $work/logs/unpack.log)"
    done
    for package in "${source_packages[@]}"; do
        step "$package" "$(source_version "$package")" "build_$package"
    done
    step googletest "$(dpkg-query -W -f='${Version}' googletest)" build_googletest
    install_nlohmann_json
    make_pc_files_static
    rm -rf "${prefix:?}/bin" "$prefix"/lib/*.la "$prefix/share/man" "$prefix/share/doc"
    cp "$versions_file" "$prefix/sources.txt"
    touch "$prefix/.complete"
    echo "mingw-sysroot: done in $((SECONDS - started)) s"
}

main() {
    mkdir -p "$cache"
    # Two clones on one machine share the cache: one builds, the other waits and finds it.
    exec 9>"$cache/mingw-sysroot.lock"
    flock 9
    local key=""
    [ -f "$versions_file" ] && key=$(sysroot_key)
    if [ -z "$key" ] || [ ! -f "$cache/mingw-sysroot-$key/.complete" ]; then
        rm -rf "$work"
        mkdir -p "$work"
        local started=$SECONDS
        fetch_sources
        echo "mingw-sysroot: Debian sources fetched in $((SECONDS - started)) s"
        key=$(sysroot_key)
        prefix=$cache/mingw-sysroot-$key
        [ -f "$prefix/.complete" ] || build_sysroot
        rm -rf "$work"
    fi
    ln -sfn "mingw-sysroot-$key" "$current"
    # Another clone on this machine may still use the build of another key; one that no run has
    # used for a month is of no further use.
    touch "$cache/mingw-sysroot-$key"
    find "$cache" -maxdepth 1 -name 'mingw-sysroot-*' -type d -mtime +30 -exec rm -rf {} +
}

main "$@"
