#!/usr/bin/env bash
# Installs the Debian packages the build needs and cross-builds the static
# x86_64-w64-mingw32 dependencies into a cached prefix outside the clone.
# Prints the prefix folder as its last line.
#   usage: third_party/build-deps.sh            (install + build, print prefix)
#          third_party/build-deps.sh --prefix   (only print where the prefix lives)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=$(nproc)
log() { printf '[deps] %s\n' "$*" >&2; }

# --- 1. Debian packages -----------------------------------------------------
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  cmake make g++ pkg-config dpkg-dev
  protobuf-compiler libprotobuf-dev libboost-dev nlohmann-json3-dev libgtest-dev
  wine64 xvfb xauth libgl1-mesa-dri libglx-mesa0 libgl1
  imagemagick libfreetype-dev fonts-dejavu-core libvorbis-dev libogg-dev
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    log "packages: all present"
    return
  fi
  log "packages: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}" >&2
}

# Source entries are derived from the machine's own binary entries, so no
# mirror address is written down here.
ensure_deb_src() {
  local target=/etc/apt/sources.list.d/thornwick-deb-src
  if apt-cache showsrc luajit 2>/dev/null | grep -q '^Package:'; then return; fi
  log "apt: adding deb-src entries derived from the machine's sources"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  local tmp; tmp=$(mktemp)
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    for f in /etc/apt/sources.list.d/*.sources; do
      case "$f" in *thornwick-deb-src*) continue ;; esac
      grep -qi 'debian' "$f" || continue
      sed -e 's/^Types:.*$/Types: deb-src/' "$f" >>"$tmp"
      printf '\n' >>"$tmp"
    done
    if [ -s "$tmp" ]; then $sudo cp "$tmp" "$target.sources"; fi
  fi
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' >"$tmp" || true
    if [ -s "$tmp" ]; then $sudo cp "$tmp" "$target.list"; fi
  fi
  rm -f "$tmp"
  $sudo apt-get update -q >&2
}

# --- 2. cache key -----------------------------------------------------------
sources=(luajit protobuf libogg libvorbis curl tinyxml pugixml luabind pcre2)
cross_cxx=x86_64-w64-mingw32-g++-posix
# The compiler's "--version" names only the major release ("12-posix"), so
# the installed versions of the toolchain and of the googletest sources
# built from /usr/src go into the key as well.
key_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libgtest-dev)

src_version() { apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2; exit}'; }
pkg_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
# "1:3.21.12-3+deb12u1" -> "3.21.12": the upstream release a source package
# ships, without Debian's epoch, revision or repack suffix ("+dfsg", "+ds").
upstream_version() { local v=${1#*:}; v=${v%-*}; v=${v%%+dfsg*}; echo "${v%%+ds*}"; }

# Everything that shapes the built prefix: the files beside this script and the
# CMake toolchain, the cross compiler and the source package versions. Anything
# missing would give a key no real build computes, so it is an error instead.
key_material() {
  local top v
  top=$(cd "$here/.." && pwd)
  # Paths relative to the clone, sorted bytewise: every clone on the machine
  # computes the same key and shares the prefix.
  (cd "$top" && find third_party cmake -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) || return 1
  v=$("$cross_cxx" --version 2>/dev/null | head -n 1) || true
  [ -n "$v" ] || { log "cache key: $cross_cxx is not installed (run this script without --prefix once)"; return 1; }
  echo "compiler=$v"
  for p in "${key_packages[@]}"; do
    v=$(pkg_version "$p") || true
    [ -n "$v" ] || { log "cache key: package $p is not installed (run this script without --prefix once)"; return 1; }
    echo "package $p=$v"
  done
  for s in "${sources[@]}"; do
    v=$(src_version "$s")
    [ -n "$v" ] || { log "cache key: no source version for $s (apt has no deb-src entries yet; run this script without --prefix once)"; return 1; }
    echo "source $s=$v"
  done
}

prefix_for_key() {
  local material key
  material=$(key_material) || exit 1
  key=$(printf '%s\n' "$material" | sha256sum | cut -c1-16)
  echo "${THORNWICK_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/thornwick-deps}/$key"
}

# Generated .pb.h files refuse to compile against a runtime of another release,
# and the mismatch shows up only deep inside the project's build.
check_protoc() {
  local host want
  host=$(protoc --version 2>/dev/null | awk '{print $2}') || true
  want=$(upstream_version "$(src_version protobuf)")
  if [ "$host" != "$want" ]; then
    log "protoc: the host's protoc is '${host:-missing}' but the cross-built protobuf runtime is $want;"
    log "protoc: install protobuf-compiler $want (the same release as the protobuf source package)"
    exit 1
  fi
}

if [ "${1:-}" = "--prefix" ]; then prefix_for_key; exit 0; fi

install_packages
ensure_deb_src
check_protoc
prefix=$(prefix_for_key)
mkdir -p "$(dirname "$prefix")"
# One build at a time per prefix: a second caller waits, then finds it done.
exec 9>"$prefix.lock"
if ! flock -n 9; then
  log "dependencies: another build of $prefix is running, waiting for it"
  flock 9
fi
if [ -f "$prefix/.complete" ]; then
  log "dependencies: cached in $prefix"
  echo "$prefix"
  exit 0
fi

log "dependencies: building into $prefix"
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib"
toolchain="$here/../cmake/mingw-w64-x86_64.cmake"
cross=x86_64-w64-mingw32-
cc=${cross}gcc-posix

# Upstream source as Debian ships it; Debian's packaging patches target its
# own native build and are not applied to the cross build.
fetch() {
  log "$1: fetching source $(src_version "$1")"
  # The version the cache key names: a newer entry the mirror lists may be
  # missing from it (seen for a security update's source).
  (cd "$work" && apt-get source -q --download-only "$1=$(src_version "$1")" >/dev/null 2>&1 &&
    dpkg-source -x --skip-patches "$(ls "$1"_*.dsc | head -n1)" "$1-src" >/dev/null 2>&1) ||
    { log "$1: could not fetch the source package"; exit 1; }
  echo "$work/$1-src"
}

cmake_dep() { # name srcdir extra-args...
  local name=$1 src=$2; shift 2
  log "$name: building"
  cmake -S "$src" -B "$work/$name-build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DTHORNWICK_DEPS_PREFIX="$prefix" "$@" >"$work/$name.log" 2>&1 || { tail -40 "$work/$name.log" >&2; exit 1; }
  cmake --build "$work/$name-build" -j "$jobs" >>"$work/$name.log" 2>&1 || { tail -40 "$work/$name.log" >&2; exit 1; }
  cmake --install "$work/$name-build" >>"$work/$name.log" 2>&1 || { tail -40 "$work/$name.log" >&2; exit 1; }
}

# LuaJIT: the Lua 5.1 API, static.
src=$(fetch luajit)
log "luajit: building"
make -C "$src/src" -j "$jobs" HOST_CC=gcc CROSS="$cross" STATIC_CC="${cc}" DYNAMIC_CC="${cc}" \
  TARGET_LD="${cc}" TARGET_SYS=Windows BUILDMODE=static libluajit.a >"$work/luajit.log" 2>&1 || { tail -40 "$work/luajit.log" >&2; exit 1; }
mkdir -p "$prefix/include/luajit"
cp "$src/src/libluajit.a" "$prefix/lib/"
for h in lua.h lualib.h lauxlib.h luaconf.h lua.hpp luajit.h; do cp "$src/src/$h" "$prefix/include/luajit/"; done

# protobuf runtime (protoc itself is the host's, same version).
src=$(fetch protobuf)
cmake_dep protobuf "$src" -Dprotobuf_BUILD_TESTS=OFF -Dprotobuf_BUILD_PROTOC_BINARIES=OFF \
  -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_EXAMPLES=OFF

src=$(fetch libogg)
cmake_dep libogg "$src" -DBUILD_SHARED_LIBS=OFF -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
src=$(fetch libvorbis)
cmake_dep libvorbis "$src" -DBUILD_SHARED_LIBS=OFF -DOGG_ROOT="$prefix" -DBUILD_TESTING=OFF

src=$(fetch curl)
cmake_dep curl "$src" -DBUILD_SHARED_LIBS=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
  -DBUILD_CURL_EXE=OFF -DCURL_ZLIB=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBPSL=OFF -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF

src=$(fetch pugixml)
cmake_dep pugixml "$src" -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF

# PCRE2 (8-bit): the regular-expression matcher with match and depth limits,
# whose backtracking state lives on the heap rather than the stack. Users
# define PCRE2_STATIC and PCRE2_CODE_UNIT_WIDTH=8.
src=$(fetch pcre2)
cmake_dep pcre2 "$src" -DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF \
  -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_JIT=OFF \
  -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF

# Header-only parts get their own include folders: never /usr/include whole.
mkdir -p "$prefix/include/hostonly"
ln -sfn /usr/include/boost "$prefix/include/hostonly/boost"
ln -sfn /usr/include/nlohmann "$prefix/include/hostonly/nlohmann"

# TinyXML and luabind have no usable build system for this; the small CMake
# projects beside this script compile them.
src=$(fetch tinyxml)
cmake_dep tinyxml "$here/tinyxml" -DTINYXML_SOURCE="$src"
src=$(fetch luabind)
cmake_dep luabind "$here/luabind" -DLUABIND_SOURCE="$src"

# GoogleTest from the sources libgtest-dev ships.
cmake_dep googletest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF

touch "$prefix/.complete"
rm -rf "$work"
log "dependencies: done"
echo "$prefix"
