#!/usr/bin/env bash
# Installs the library from a fresh build, static and then shared, and builds
# the example program of examples/library_use against it twice: through the
# CMake package (find_package(Talwick), Talwick::core) and through pkg-config,
# and finds every program's manual page.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
work=${1:-build-install}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  build="$work/$kind/build"
  prefix="$work/$kind/prefix"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALWICK_TESTS=OFF -DTALWICK_PYTHON=OFF -DTALWICK_WERROR=ON \
    -DBUILD_SHARED_LIBS=$shared >/dev/null
  cmake --build "$build" -j"$jobs" >/dev/null
  cmake --install "$build" --prefix "$prefix" >/dev/null
  # A manual page for every program, found by man on MANPATH.
  for program in "$prefix"/bin/talwick*; do
    MANPATH="$prefix/share/man" man -w "$(basename "$program")" >/dev/null
  done

  # The CMake package.
  cmake -S examples/library_use -B "$work/$kind/use-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/$kind/use-cmake" >/dev/null
  LD_LIBRARY_PATH="$prefix/lib" "$work/$kind/use-cmake/library_use" |
    grep -q "P = \[0.65 0.35; 0.15 0.85\]"

  # pkg-config.
  libdir=$(ls -d "$prefix"/lib*/pkgconfig | head -n 1)
  flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs talwick)
  # shellcheck disable=SC2086
  g++ -std=c++20 -Wall -Wextra -Werror examples/library_use/library_use.cpp $flags \
    -o "$work/$kind/library_use_pc"
  LD_LIBRARY_PATH="$(dirname "$libdir")" "$work/$kind/library_use_pc" |
    grep -q "P = \[0.65 0.35; 0.15 0.85\]"

  if [ "$kind" = shared ]; then
    # Only the library's own routines are exported (with the vtable and type
    # information of its error type, which a program must catch).
    so=$(ls "$(dirname "$libdir")"/libtalwick_core.so | head -n 1)
    own='^[0-9a-f]* [A-Za-z] ((vtable|typeinfo|typeinfo name) for )?talwick::'
    if nm -D --defined-only -C "$so" | grep -Ev "$own" | grep -q .; then
      echo "shared library exports symbols outside namespace talwick:" >&2
      nm -D --defined-only -C "$so" | grep -Ev "$own" | head >&2
      exit 1
    fi
  fi
  echo "installed $kind library: CMake package and pkg-config ok"
done
