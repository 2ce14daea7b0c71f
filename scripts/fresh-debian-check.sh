#!/usr/bin/env bash
# Checks the README's promise on a brand-new Debian 12: builds a minimal
# Debian 12 root with debootstrap from this machine's own apt sources, clones
# the project into it as committed, runs the README's two commands there
# (scripts/demo.sh, then scripts/test.sh) as root and prints how long each
# took and how it ended. Then it installs the packages that test.sh built on
# a second clean root, the command line first, and shows that it brings no
# GTK or WebKit. Not part of CI: it builds everything from nothing (most of
# an hour).
# Usage (as root): scripts/fresh-debian-check.sh [FOLDER]
#   FOLDER holds the roots and the logs (default /var/tmp/larkbox-fresh-debian;
#   emptied first). LARKBOX_FRESH_REF: the commit to clone (default HEAD);
#   LARKBOX_FRESH_COMMANDS: which of "demo test" to run (default both);
#   LARKBOX_FRESH_KEEP=1 keeps the roots afterwards for a look inside.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian-check: debootstrap and chroot need root; run it as root." >&2
  exit 1
fi
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "${LARKBOX_FRESH_REF:-HEAD}^{commit}")
top=$(realpath -m "${1:-/var/tmp/larkbox-fresh-debian}")
commands=${LARKBOX_FRESH_COMMANDS:-demo test}
export DEBIAN_FRONTEND=noninteractive

if ! command -v debootstrap >/dev/null; then
  echo "fresh-debian-check: installing debootstrap"
  apt-get install -y -qq debootstrap >/dev/null
fi

# This machine's Debian 12 entries (the release, its updates and security
# suites), one "URI SUITE COMPONENTS" a line, from both source file formats.
# Other repositories (a newer Node.js, say) stay out: the root must be what a
# fresh Debian 12 is.
debian_sources() {
  python3 - /etc/apt/sources.list /etc/apt/sources.list.d/* <<'PY'
import re, sys
wanted = re.compile(r"^bookworm(-updates|-security)?$")
seen = []
def add(uris, suites, components):
    for uri in uris:
        for suite in suites:
            if wanted.match(suite) and (uri, suite) not in [s[:2] for s in seen]:
                seen.append((uri, suite, " ".join(components) or "main"))
for name in sys.argv[1:]:
    try:
        text = open(name, encoding="utf-8").read()
    except OSError:
        continue
    if name.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = {}
            for line in stanza.splitlines():
                if line.startswith("#") or ":" not in line or line[0].isspace():
                    continue
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = value.split()
            if "deb" in fields.get("types", []) and fields.get("enabled", ["yes"])[0].lower() != "no":
                add(fields.get("uris", []), fields.get("suites", []), fields.get("components", []))
    elif name.endswith(".list"):
        for line in text.splitlines():
            words = re.sub(r"\[[^\]]*\]", " ", line.split("#", 1)[0]).split()
            if len(words) >= 3 and words[0] == "deb":
                add([words[1]], [words[2]], words[3:])
for uri, suite, components in seen:
    print(uri, suite, components)
PY
}
mapfile -t sources < <(debian_sources)
mirror=
for entry in "${sources[@]}"; do
  read -r uri suite _ <<<"$entry"
  if [ "$suite" = bookworm ]; then mirror=$uri; break; fi
done
if [ -z "$mirror" ]; then
  echo "fresh-debian-check: no Debian 12 (bookworm) mirror in /etc/apt/sources.list*; add one first." >&2
  exit 1
fi

# Mounts and processes of every root made here; the trap undoes them, and a
# root is deleted only once nothing is mounted inside it.
mounted=()
mount_root() {
  local root=$1
  mount -t proc proc "$root/proc" && mounted+=("$root/proc")
  mount --bind /sys "$root/sys" && mounted+=("$root/sys")
  mount --bind /dev "$root/dev" && mounted+=("$root/dev")
  mount --bind /dev/pts "$root/dev/pts" && mounted+=("$root/dev/pts")
  mount --bind /dev/shm "$root/dev/shm" && mounted+=("$root/dev/shm")
  # Nothing mounted below these (a test's own) may reach the machine's.
  local target
  for target in "$root/sys" "$root/dev" "$root/dev/pts" "$root/dev/shm"; do
    mount --make-rslave "$target" 2>/dev/null || true
  done
}
# Programs a command left running inside a root (a stand-in service, Xvfb)
# would keep its mounts busy: they are ended by their process ids.
stop_root_processes() {
  local root=$1 pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    if [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  sleep 1
}
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
}
remove_root() {
  local root=$1
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "fresh-debian-check: $root still has mounts; left in place" >&2
    return 1
  fi
  rm -rf "$root"
}
roots=()
cleanup() {
  local root
  for root in "${roots[@]}"; do stop_root_processes "$root"; done
  unmount_all
  if [ "${LARKBOX_FRESH_KEEP:-0}" != 1 ]; then
    for root in "${roots[@]}"; do remove_root "$root" || true; done
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for old in "$top"/pristine "$top"/root "$top"/packages; do
  remove_root "$old" || exit 1
done
mkdir -p "$top"

# Runs a command as root inside a root, with a clean environment as on a new
# machine's login.
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$*"
}

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

echo "== debootstrap: Debian 12 (minbase) from $mirror"
start=$SECONDS
roots+=("$top/pristine")
debootstrap --variant=minbase bookworm "$top/pristine" "$mirror" >"$top/debootstrap.log" 2>&1 || {
  tail -n 20 "$top/debootstrap.log"
  echo "fresh-debian-check: debootstrap failed (log: $top/debootstrap.log)" >&2
  exit 1
}
# What the machine itself needs to reach its mirror and the npm registry:
# the same sources, name resolution, apt's date checks and the certificate
# authorities it added locally (Debian's ca-certificates takes them in when
# it is installed).
printf 'deb %s\n' "${sources[@]}" >"$top/pristine/etc/apt/sources.list"
cp /etc/resolv.conf /etc/hosts "$top/pristine/etc/"
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
  mkdir -p "$top/pristine/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$top/pristine/usr/local/share/ca-certificates/"
fi
apt-config dump | grep -E '^Acquire::Check-(Valid-Until|Date) ' >"$top/pristine/etc/apt/apt.conf.d/99machine-checks" || true
echo "   $(minutes $((SECONDS - start))), $(in_root "$top/pristine" "dpkg-query -W | wc -l") packages"

echo "== cloning $commit"
root=$top/root
roots+=("$root")
cp -a "$top/pristine" "$root"
git clone --quiet --no-hardlinks "$repo" "$root/root/larkbox"
git -C "$root/root/larkbox" checkout --quiet --detach "$commit"
mount_root "$root"
echo "   apt sources in the root:"
sed 's/^/   /' "$root/etc/apt/sources.list"

results=()
for command in $commands; do
  log=$top/$command.log
  echo "== bash scripts/$command.sh (log: $log)"
  start=$SECONDS
  status=0
  in_root "$root" "cd /root/larkbox && bash scripts/$command.sh" >"$log" 2>&1 </dev/null || status=$?
  took=$(minutes $((SECONDS - start)))
  tail -n 25 "$log" | sed 's/^/   | /'
  packages=$(in_root "$root" "dpkg-query -W | wc -l")
  if [ "$status" -eq 0 ]; then
    results+=("$(printf '%-24s passed in %s (%s packages in the root afterwards)' "scripts/$command.sh" "$took" "$packages")")
  else
    results+=("$(printf '%-24s FAILED (status %d) after %s (%s packages in the root afterwards)' "scripts/$command.sh" "$status" "$took" "$packages")")
  fi
  echo "   ${results[-1]}"
done
node_version=$(in_root "$root" "command -v node >/dev/null && node --version && dpkg-query -W -f='\${Package} \${Version}' nodejs" 2>/dev/null | tr '\n' ' ' || true)

# The packages test.sh built, on a second clean root: the command line alone
# first, as a user of it would install it.
debs=("$root"/root/larkbox/build-release/larkbox_*_amd64.deb)
desktop_debs=("$root"/root/larkbox/build-release/larkbox-desktop_*_amd64.deb)
if [ -f "${debs[0]}" ] && [ -f "${desktop_debs[0]}" ]; then
  echo "== the packages on a clean root"
  unmount_all
  packages_root=$top/packages
  roots+=("$packages_root")
  cp -a "$top/pristine" "$packages_root"
  cp "${debs[0]}" "${desktop_debs[0]}" "$packages_root/root/"
  mount_root "$packages_root"
  cli=$(basename "${debs[0]}")
  desktop=$(basename "${desktop_debs[0]}")
  before=$(in_root "$packages_root" "dpkg-query -W | wc -l")
  status=0
  in_root "$packages_root" "apt-get update -qq && apt-get install -y -qq ./root/$cli" >"$top/packages.log" 2>&1 || status=$?
  after=$(in_root "$packages_root" "dpkg-query -W | wc -l")
  gui=$(in_root "$packages_root" "dpkg-query -W -f='\${Package}\n' | grep -E 'gtk|webkit' | tr '\n' ' '" || true)
  check=$(in_root "$packages_root" "larkbox --version && MANPAGER=cat man larkbox | grep -q 'larkbox manage list' &&
    echo 'and man larkbox shows the commands'" 2>&1 | tr '\n' ' ' || true)
  if [ "$status" -eq 0 ] && [ -z "$gui" ]; then
    results+=("$(printf '%-24s installs: %d new packages, no GTK or WebKit; %s' "$cli" $((after - before)) "$check")")
  else
    results+=("$(printf '%-24s FAILED (status %d; GTK/WebKit packages: %s) log: %s' "$cli" "$status" "${gui:-none}" "$top/packages.log")")
  fi
  echo "   ${results[-1]}"
  before=$after
  status=0
  in_root "$packages_root" "apt-get install -y -qq ./root/$desktop && apt-get install -y -qq --reinstall ./root/$cli ./root/$desktop" \
    >>"$top/packages.log" 2>&1 || status=$?
  after=$(in_root "$packages_root" "dpkg-query -W | wc -l")
  check=$(in_root "$packages_root" "larkbox-desktop --check" 2>&1 | tr '\n' ' ' || true)
  if [ "$status" -eq 0 ]; then
    results+=("$(printf '%-24s installs: %d new packages, reinstalls; %s' "$desktop" $((after - before)) "$check")")
  else
    results+=("$(printf '%-24s FAILED (status %d) log: %s' "$desktop" "$status" "$top/packages.log")")
  fi
  echo "   ${results[-1]}"
fi

echo
echo "== fresh Debian 12 ($mirror), commit $commit, Node.js in the root: ${node_version:-none}"
printf '   %s\n' "${results[@]}"
! printf '%s\n' "${results[@]}" | grep -q FAILED
