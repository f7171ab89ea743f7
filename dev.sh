#!/usr/bin/env bash
# Set-up, build, run and test of Vellumora Vurevo on Debian.
#   ./dev.sh run    install what is missing, build, start the application
#   ./dev.sh test   install what is missing, build, run every suite
#   ./dev.sh build  install what is missing and build
#   ./dev.sh sanitize  the host built with AddressSanitizer and UndefinedBehaviorSanitizer
#                      in build-sanitize/, and its tests run there
# Every step skips what is already done.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
BUILD=$ROOT/build
# Tools the build brings itself (Node.js, moto), kept out of the system.
TOOLS=$ROOT/.tools
JOBS=$(nproc)

APT_PACKAGES=(
  # build; curl, ca-certificates and openssl fetch and check the pinned Node.js when the system's is too old
  cmake ninja-build g++ pkg-config python3 curl ca-certificates openssl
  # host libraries
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev libssl-dev libbrotli-dev
  libcpp-httplib-dev libasio-dev libexpected-dev libvips-dev libpng-dev libfreetype-dev libfontconfig-dev
  libsecret-1-dev libgtk-3-dev libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev libbenchmark-dev
  # run time and tests
  ffmpeg fonts-noto-cjk gnome-keyring dbus libsecret-tools xvfb xauth x11-utils xdotool openbox chromium
  # the window suite drives the real window through WebKitWebDriver
  webkit2gtk-driver
  imagemagick libvips-tools brotli sqlite3 gstreamer1.0-libav
  # a virtual environment for moto when no moto_server is on PATH
  python3-venv
  # validate the installed launcher entry and metainfo
  desktop-file-utils appstream
  # regenerates the spreadsheet-import fixtures (web/production/fixtures/make_spreadsheets.py)
  python3-openpyxl
)

log() { printf '\033[1m==> %s\033[0m\n' "$*"; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Downloads a URL to a file and keeps it only when its sha512 is the pinned integrity (npm's dist.integrity).
fetch_verified() {
  local url=$1 integrity=$2 file=$3 actual
  curl -fsSL --retry 3 -o "$file.part" "$url"
  actual="sha512-$(openssl dgst -sha512 -binary "$file.part" | base64 -w0)"
  if [ "$actual" != "$integrity" ]; then
    rm -f "$file.part"
    echo "$url is not the pinned download (got $actual, pinned $integrity)" >&2
    exit 1
  fi
  mv "$file.part" "$file"
}

# The loopback S3 server the object-storage tests sign requests against: the one on PATH, or else
# the pinned moto in a virtual environment of the build's own.
MOTO_VERSION=5.2.1
ensure_moto() {
  command -v moto_server >/dev/null && return
  local dir=$TOOLS/moto-$MOTO_VERSION
  if [ ! -x "$dir/bin/moto_server" ]; then
    log "installing moto $MOTO_VERSION into ${dir#"$ROOT"/} (loopback S3 server for the tests)"
    rm -rf "$dir"
    python3 -m venv "$dir/venv"
    "$dir/venv/bin/python" -m pip install --quiet "moto[server]==$MOTO_VERSION"
    # Only moto_server goes on PATH, so the tests' python3 stays the system's.
    mkdir -p "$dir/bin"
    ln -s ../venv/bin/moto_server "$dir/bin/moto_server"
  fi
  export PATH="$dir/bin:$PATH"
}

# Whether the node on PATH runs the web build (vite's engines: ^20.19.0 || >=22.12.0) and has its npm.
node_fits() {
  command -v node >/dev/null && command -v npm >/dev/null && node -e '
    const [major, minor] = process.versions.node.split(".").map(Number);
    process.exit((major === 20 && minor >= 19) || (major === 22 && minor >= 12) || major > 22 ? 0 : 1)'
}

# Node.js release binaries and npm, as the npm registry carries them, for a system without a node that
# fits (Debian 12's is 18). Pinned with their sha512, checked before they are unpacked.
NODE_VERSION=22.24.0
NODE_INTEGRITY_X64=sha512-vZYPlB3Ivt4JXaj4/JyQy3FOgL8BrEwEoNMhjDA5NgzfkuuoYq3alI41jqdAMjOXbTp1Uc4mLtkU4YJFeVkKIw==
NODE_INTEGRITY_ARM64=sha512-+QnrFxw9BR1/ucZqYz0vDhgTJ3twG6NC0w3zzOVRdeJvSGgE09t+FWRzTz2IRL2eNUkYx22WFoA28DKqe9mLHg==
NPM_VERSION=10.9.9
NPM_INTEGRITY=sha512-1g+6jLQvaIuB4zwvHL7yrXuXcWZwDsCtBX8bbWDqbvJSSr9nPiDDWTHNgwXR27iIcTTW7v3A57hDW9RYv2W4Yg==
ensure_node() {
  node_fits && return
  local arch integrity
  case "$(uname -m)" in
    x86_64) arch=x64 integrity=$NODE_INTEGRITY_X64 ;;
    aarch64 | arm64) arch=arm64 integrity=$NODE_INTEGRITY_ARM64 ;;
    *)
      echo "Node.js 20.19 or newer with npm is needed (none is pinned for $(uname -m))" >&2
      exit 1
      ;;
  esac
  local dir=$TOOLS/node-$NODE_VERSION-linux-$arch-npm-$NPM_VERSION
  if [ ! -x "$dir/bin/node" ]; then
    log "bringing Node.js $NODE_VERSION and npm $NPM_VERSION into ${dir#"$ROOT"/} (no node 20.19+ with npm here)"
    local work=$dir.part
    rm -rf "$work"
    mkdir -p "$work/lib/node_modules/npm"
    fetch_verified "https://registry.npmjs.org/node-linux-$arch/-/node-linux-$arch-$NODE_VERSION.tgz" \
      "$integrity" "$work/node.tgz"
    fetch_verified "https://registry.npmjs.org/npm/-/npm-$NPM_VERSION.tgz" \
      "$NPM_INTEGRITY" "$work/npm.tgz"
    tar -xzf "$work/node.tgz" -C "$work" --strip-components=1 --no-same-owner
    tar -xzf "$work/npm.tgz" -C "$work/lib/node_modules/npm" --strip-components=1 --no-same-owner
    rm "$work/node.tgz" "$work/npm.tgz"
    # The layout of Node's own release: npm finds its prefix from these links.
    ln -s ../lib/node_modules/npm/bin/npm-cli.js "$work/bin/npm"
    ln -s ../lib/node_modules/npm/bin/npx-cli.js "$work/bin/npx"
    mv "$work" "$dir"
  fi
  export PATH="$dir/bin:$PATH"
  node_fits || { echo "the Node.js in ${dir#"$ROOT"/} does not run here" >&2; exit 1; }
}

ensure_web() {
  ensure_node
  if [ ! -f web/node_modules/.package-lock.json ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    log "installing npm packages"
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
  fi
  local stamp=web/dist/.built
  if [ ! -f "$stamp" ] || [ -n "$(find web -path web/node_modules -prune -o -path web/dist -prune -o \
      -path web/test-output -prune -o -type f -newer "$stamp" -print -quit)" ]; then
    log "building the web interface"
    (cd web && npm run --silent build)
    touch "$stamp"
  fi
}

build_host() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    log "configuring the host"
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  log "building the host"
  ninja -C "$BUILD" -j "$JOBS"
}

build_all() {
  ensure_packages
  ensure_web
  build_host
}

# Reads "N passed, M failed" counts out of a Vitest JSON report.
vitest_counts() {
  node -e '
    const fs = require("fs");
    try {
      const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
      const failed = r.numFailedTests + (r.success || r.numFailedTests ? 0 : 1);
      console.log(r.numPassedTests, failed);
    } catch { console.log(0, 1); }' "$1"
}

run_tests() {
  local out=$BUILD/test-output
  rm -rf "$out" && mkdir -p "$out"
  local passed=0 failed=0

  # The end-to-end suite spends most of its time waiting on the page and the host, so it runs beside the
  # others; its output is shown when it ends.
  log "end-to-end tests (chromium), beside the other suites"
  (cd web && VZ_HOST_BINARY="$BUILD/vellumora-vurevo" npx vitest run --config vitest.e2e.config.ts \
     --reporter=default --reporter=json --outputFile="$out/vitest-e2e.json") >"$out/e2e.log" 2>&1 &
  local e2e_pid=$!

  log "host tests (ctest)"
  local ctest_status=0
  ctest --test-dir "$BUILD" -j "$JOBS" --output-on-failure --timeout 600 >"$out/ctest.log" 2>&1 || ctest_status=$?
  tail -n 40 "$out/ctest.log"
  local total fails
  total=$(grep -Eo 'tests failed out of [0-9]+' "$out/ctest.log" | grep -Eo '[0-9]+$' || echo 0)
  fails=$(grep -Eo '[0-9]+ tests failed' "$out/ctest.log" | grep -Eo '^[0-9]+' || echo 0)
  if [ "$ctest_status" -ne 0 ] && [ "$fails" -eq 0 ]; then fails=1; fi
  passed=$((passed + total - fails)); failed=$((failed + fails))

  # Two checks: a lint error anywhere counts as one failure, two folders importing each other as another.
  log "web import layers (eslint, then the folder graph)"
  if (cd web && npx eslint --max-warnings 0 . >"$out/eslint.log" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
  tail -n 40 "$out/eslint.log"
  if node tools/web_graph.mjs web >"$out/web-graph.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
  grep -A 12 'both ways' "$out/web-graph.log" | sed '/^$/q'

  log "web unit tests (vitest)"
  (cd web && npx vitest run --reporter=default --reporter=json --outputFile="$out/vitest-unit.json") || true
  read -r p f < <(vitest_counts "$out/vitest-unit.json")
  passed=$((passed + p)); failed=$((failed + f))

  log "end-to-end tests (chromium): waiting for the suite to end"
  wait "$e2e_pid" || true
  cat "$out/e2e.log"
  read -r p f < <(vitest_counts "$out/vitest-e2e.json")
  passed=$((passed + p)); failed=$((failed + f))

  log "window tests (the desktop window through WebKitWebDriver, under Xvfb)"
  (cd web && VZ_HOST_BINARY="$BUILD/vellumora-vurevo" npx vitest run --config vitest.window.config.ts \
     --reporter=default --reporter=json --outputFile="$out/vitest-window.json") || true
  read -r p f < <(vitest_counts "$out/vitest-window.json")
  passed=$((passed + p)); failed=$((failed + f))

  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# The host with AddressSanitizer and UndefinedBehaviorSanitizer in its own build
# folder; any report fails the test that caused it.
sanitize_host() {
  local dir=$ROOT/build-sanitize
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring the sanitizer build"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  fi
  log "building the host with sanitizers"
  ninja -C "$dir" -j "$JOBS"
  log "host tests with sanitizers (ctest)"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}" \
  LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tools/sanitize/lsan.supp:print_suppressions=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 900
}

case "${1:-}" in
  build)
    build_all
    ;;
  run)
    build_all
    shift
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      exec "$BUILD/vellumora-vurevo" "$@"
    else
      exec "$BUILD/vellumora-vurevo" --serve "$@"
    fi
    ;;
  test)
    build_all
    ensure_moto
    run_tests
    ;;
  sanitize)
    ensure_packages
    ensure_web
    ensure_moto
    sanitize_host
    ;;
  *)
    echo "usage: ./dev.sh run | test | build | sanitize" >&2
    exit 2
    ;;
esac
