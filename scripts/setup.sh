#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and builds one
# variant into build/<variant>:
#   plain    optimised, warnings as errors
#   thread   ThreadSanitizer
#   address  AddressSanitizer with UndefinedBehaviorSanitizer
#   fuzz     the libFuzzer targets, with clang
#   windows  the Windows programs and their tests, cross-built with mingw-w64 (the tests run
#            under Wine: scripts/wine.sh)
#   web      the engine, the emulator and the page as WebAssembly with emscripten (their tests
#            run under Node)
#   kernel   the test machine of the kernel's USB MIDI stack (Debian's own kernel, unpacked, and
#            an initramfs) in build/kernel, for tests/kernel/kernel_test.sh with a plain build;
#            PipeWire, which that machine runs beside the sequencer
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
variant=${1:-plain}

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev qt6-base-dev fonts-dejavu-core xvfb
          xauth librtmidi-dev libasound2-dev libjack-jackd2-dev jackd2 clang libclang-rt-14-dev
          libbenchmark-dev zlib1g-dev time xdotool dbus-daemon clang-tidy ccache libsystemd-dev
          libcli11-dev)
if [ "$variant" = windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 zip unzip nsis)
fi
if [ "$variant" = web ]; then
  packages+=(emscripten nodejs chromium firefox-esr python3 zip)
fi
if [ "$variant" = kernel ]; then
  packages=(qemu-system-x86 busybox-static cpio kmod alsa-utils pipewire wireplumber pipewire-jack)
fi
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# apt-get, waiting while another program holds the package manager's lock (a machine just
# booted often runs its automatic upgrades then): one line says so, and the wait is bounded
# ($WQJ5_APT_LOCK_WAIT seconds, by default 900).
apt_get() {
  local wait=${WQJ5_APT_LOCK_WAIT:-900} errors holder said=0 rc
  local deadline=$((SECONDS + wait))
  errors=$(mktemp)
  while :; do
    rc=0
    $sudo env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || rc=$?
    if [ "$rc" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to (acquire|lock)' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$rc"
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      rm -f "$errors"
      echo "setup.sh: the package manager's lock is still held after ${wait} s; run this again once the other program has finished" >&2
      return 1
    fi
    if [ "$said" = 0 ]; then
      holder=$(sed -n 's/.*held by process \([0-9]*\) (\([A-Za-z0-9._-]*\)).*/\2, process \1/p' "$errors" | head -1)
      echo "setup.sh: another program${holder:+ ($holder)} holds the package manager's lock; waiting for it, up to ${wait} s"
      said=1
    fi
    sleep 5
  done
}
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq "${missing[@]}"
fi

if [ "$variant" = kernel ]; then
  exec "$root/tests/kernel/make_image.sh" "$root/build/kernel"
fi

case "$variant" in
  plain) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  thread) args=(-DCMAKE_BUILD_TYPE=Debug -DWQJ5_SANITIZE=thread) ;;
  address) args=(-DCMAKE_BUILD_TYPE=Debug -DWQJ5_SANITIZE=address) ;;
  windows|web)
    # The images are embedded, and the resources written, by tools that run while building:
    # built for this machine first.
    cmake -S "$root" -B "$root/build/host-tools" -G Ninja -DWQJ5_TOOLS_ONLY=ON \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/host-tools" --target wqj5-image-tool wqj5-resource-tool
    if [ "$variant" = web ]; then
      # Debian's emscripten: its Node glue predates Node's own fetch, and its tools find their
      # Node modules (acorn) where Debian puts them, whichever Node runs them.
      export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
      args=(-DCMAKE_BUILD_TYPE=Release
            -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
            "-DCMAKE_CROSSCOMPILING_EMULATOR=$(command -v node);--no-experimental-fetch")
    else
      args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake")
    fi
    args+=(-DWQJ5_HOST_IMAGE_TOOL="$root/build/host-tools/tools/image_tool/wqj5-image-tool"
           -DWQJ5_HOST_RESOURCE_TOOL="$root/build/host-tools/tools/resource_tool/wqj5-resource-tool") ;;
  fuzz) args=(-DCMAKE_BUILD_TYPE=Debug -DWQJ5_FUZZ=ON -DCMAKE_C_COMPILER=clang
              -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_ASM_COMPILER=clang) ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$variant" -G Ninja -DWQJ5_WERROR=ON "${args[@]}" >/dev/null
cmake --build "$root/build/$variant"

# The page's tests drive headless Chromium with puppeteer-core, as pinned in the lock file.
if [ "$variant" = web ]; then
  if ! command -v npm >/dev/null; then
    apt_get install -y -qq npm
  fi
  tests_web="$root/tests/web"
  if ! cmp -s "$tests_web/package-lock.json" "$tests_web/node_modules/.installed-lock.json"; then
    (cd "$tests_web" && npm ci --no-audit --no-fund --loglevel=error &&
       cp package-lock.json node_modules/.installed-lock.json)
  fi
fi
