#!/usr/bin/env bash
# CI, and the README's test command. Installs what is missing, then:
#   sanitized  one build with the address and undefined-behaviour sanitizers
#              and warnings as errors, running every test (desktop included);
#   package    the optimised build of the shipped programs, its two Debian
#              packages (larkbox, larkbox-desktop), installed with apt and
#              checked from the installed paths, and an install into a fresh
#              prefix;
#   threads    the concurrent parts and their tests under ThreadSanitizer;
#   fuzz       a bounded fuzz run.
# Prints how long each phase took, also when one fails.
# Usage: scripts/test.sh   (LARKBOX_QUICK=1: a Debug build running every test,
#        nothing else, for developers; LARKBOX_BUILD_DIR,
#        LARKBOX_ASAN_BUILD_DIR, LARKBOX_RELEASE_BUILD_DIR set the folders)
set -euo pipefail
cd "$(dirname "$0")/.."

summary_dir=$(mktemp -d)
timings=()
current=
report() {
  local status=$?
  [ -n "$current" ] && timings+=("$(printf '%-12s %5d s  (failed)' "$current" $((SECONDS - current_start)))")
  if [ ${#timings[@]} -gt 0 ]; then
    echo "== time per phase:"
    printf '   %s\n' "${timings[@]}"
    printf '   %-12s %5d s\n' total "$SECONDS"
  fi
  # "N passed, N failed" over every CTest run.
  if ls "$summary_dir"/*.txt >/dev/null 2>&1; then
    cat "$summary_dir"/*.txt | sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' |
      awk '{failed += $1; total += $2} END {printf "tests: %d passed, %d failed\n", total - failed, failed}'
  fi
  rm -rf "$summary_dir"
  exit "$status"
}
trap report EXIT

# Runs one phase and records its time; a failure ends the script (and the
# report above still gives the times).
phase() {
  current=$1
  current_start=$SECONDS
  shift
  echo "== $current"
  "$@"
  timings+=("$(printf '%-12s %5d s' "$current" $((SECONDS - current_start)))")
  current=
}

# CTest over one build; the tee keeps the summary line for the report.
run_ctest() {
  local name=$1
  shift
  ctest --output-on-failure -j"$(nproc)" "$@" | tee "$summary_dir/$name.txt"
  return "${PIPESTATUS[0]}"
}

quick() {
  local dir=${LARKBOX_BUILD_DIR:-build}
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKBOX_WERROR=ON
  cmake --build "$dir"
  run_ctest debug --test-dir "$dir"
}

sanitized() {
  local dir=${LARKBOX_ASAN_BUILD_DIR:-build-asan}
  # Line tables (-g1) are all a sanitizer's report needs, and cost far less
  # to compile and link than full debug information.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARKBOX_WERROR=ON -DLARKBOX_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1
  cmake --build "$dir"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Everything but the desktop with leak checks; GTK and WebKit keep their
  # one-time allocations to the end on purpose, so the desktop's tests run
  # without them (the other checks stay on).
  local status=0
  # The 150 MB attachment of the hostile account spends minutes in xz alone:
  # by hand (ctest -L '^hostile_large$'), not in every run.
  ASAN_OPTIONS=detect_leaks=1 run_ctest sanitized --test-dir "$dir" -LE '^(desktop|hostile_large)$' || status=$?
  ASAN_OPTIONS=detect_leaks=0 run_ctest sanitized-desktop --test-dir "$dir" -L '^desktop$' || status=$?
  return "$status"
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Fails the phase, saying what is wrong, when TEXT has no line matching PATTERN.
expect_line() {
  local pattern=$1 text=$2 what=$3
  grep -Eq "$pattern" <<<"$text" || { echo "test: $what" >&2; return 1; }
}

package() {
  local dir=${LARKBOX_RELEASE_BUILD_DIR:-build-release}
  LARKBOX_RELEASE_BUILD_DIR=$dir bash scripts/release-build.sh
  rm -f "$dir"/larkbox_*.deb "$dir"/larkbox-desktop_*.deb
  (cd "$dir" && cpack -G DEB)
  local cli desktop version
  cli=$(realpath "$dir"/larkbox_*_amd64.deb)
  desktop=$(realpath "$dir"/larkbox-desktop_*_amd64.deb)
  version=$(dpkg-deb -f "$cli" Version)
  dpkg-deb -f "$cli" Package Version Installed-Size Depends Recommends
  dpkg-deb -f "$desktop" Package Version Installed-Size Depends Recommends
  # A command-line user gets no window toolkit.
  if dpkg-deb -f "$cli" Depends | grep -Eiq 'gtk|webkit'; then
    echo "test: the larkbox package depends on GTK or WebKit: $(dpkg-deb -f "$cli" Depends)" >&2
    return 1
  fi
  expect_line "larkbox \(= $version\)" "$(dpkg-deb -f "$desktop" Depends)" \
    "larkbox-desktop does not depend on larkbox (= $version)"
  # Debian's layout: the manual page gzipped, copyright and changelog per package.
  local deb package listing
  for deb in "$cli" "$desktop"; do
    package=$(dpkg-deb -f "$deb" Package)
    listing=$(dpkg-deb -c "$deb")
    expect_line " \./usr/share/doc/$package/copyright$" "$listing" "$package has no copyright file"
    expect_line " \./usr/share/doc/$package/changelog\.gz$" "$listing" "$package has no changelog.gz"
  done
  expect_line ' \./usr/share/man/man1/larkbox\.1\.gz$' "$(dpkg-deb -c "$cli")" "larkbox has no gzipped manual page"
  # The packages hold programs that look for their CA list under /usr.
  local refused
  if refused=$(cd "$dir" && cpack -G DEB -D CPACK_PACKAGING_INSTALL_PREFIX=/opt/larkbox 2>&1); then
    echo "test: cpack made packages for /opt/larkbox" >&2
    return 1
  fi
  expect_line "The Debian packages install into /usr" "$refused" "cpack refused /opt/larkbox without saying why: $refused"
  echo "== installing $cli $desktop"
  # --reinstall: a rebuilt package keeps its version number.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --reinstall "$cli" "$desktop"
  # From the installed paths, not the build folder.
  /usr/bin/larkbox --version
  /usr/bin/larkbox --help >/dev/null
  if ! man -w larkbox >/dev/null; then
    echo "test: the package's manual page is not installed; is /usr/share/man excluded by dpkg (/etc/dpkg/dpkg.cfg.d/)?" >&2
    return 1
  fi
  expect_line "larkbox manage list" "$(MANPAGER=cat MANWIDTH=80 man larkbox)" "man larkbox does not show the commands"
  bash -c 'source /usr/share/bash-completion/completions/larkbox && complete -p larkbox' >/dev/null
  test -f /usr/share/doc/larkbox/copyright && test -f /usr/share/doc/larkbox-desktop/changelog.gz
  local check
  check=$(/usr/bin/larkbox-desktop --check)
  echo "$check"
  grep -qx "page: file:///usr/share/larkbox/frontend/dist/index.html" <<<"$check"
  grep -qx "CA list: /usr/share/larkbox/cacert.pem" <<<"$check"
  # Any prefix: the desktop program finds its page beside its own bin folder.
  local prefix
  prefix=$(mktemp -d)
  cmake --install "$dir" --prefix "$prefix" >/dev/null
  check=$("$prefix/bin/larkbox-desktop" --check)
  rm -rf "$prefix"
  grep -qx "page: file://$prefix/share/larkbox/frontend/dist/index.html" <<<"$check"
}

phase install-deps bash scripts/install-deps.sh --tests
if [ "${LARKBOX_QUICK:-0}" = 1 ]; then
  phase debug quick
else
  phase sanitized sanitized
  # The thread tests start the sanitized build's larkbox and stand-in.
  phase threads env LARKBOX_BUILD_DIR="${LARKBOX_ASAN_BUILD_DIR:-build-asan}" bash scripts/tsan.sh
  phase package package
  phase fuzz bash scripts/fuzz.sh
fi
