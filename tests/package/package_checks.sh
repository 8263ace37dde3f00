#!/usr/bin/env bash
# One check of the Debian package. Usage: package_checks.sh CHECK SOURCE_DIR BUILD_DIR OUT_DIR
# Exit status 77 means the check was skipped (a tool or the package is missing).
set -euo pipefail
check=$1 src=$2 build=$3 out=$4

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
need() { for t in "$@"; do command -v "$t" >/dev/null || skip "$t is not installed"; done; }

# The package that package.build made.
the_deb() {
  local deb
  deb=$(cat "$out/deb-path" 2>/dev/null) || skip "no package was built (see package.build)"
  [ -f "$deb" ] || skip "no package was built (see package.build)"
  echo "$deb"
}

program_version() { "$CHRONODE_BINARY" --version | awk '{print $2}'; }

case "$check" in
build)
  need dpkg-buildpackage dh dpkg-parsechangelog
  rm -rf "$out"; mkdir -p "$out"
  # Prebuilt binaries; no debug symbol package: the suite has no use for it.
  DEB_BUILD_OPTIONS="noautodbgsym" "$src/scripts/package" --prebuilt "$build" --out "$out" \
    >"$out/package.log" 2>&1 || { cat "$out/package.log"; fail "scripts/package failed"; }
  deb=$(tail -n 1 "$out/package.log")
  [ -f "$deb" ] || { cat "$out/package.log"; fail "scripts/package named $deb, which is not there"; }
  echo "$deb" >"$out/deb-path"
  # The package's version is the program's.
  [ "$(dpkg-deb -f "$deb" Version)" = "$(program_version)" ] ||
    fail "package version $(dpkg-deb -f "$deb" Version) differs from chronode --version $(program_version)"
  echo "built $deb"
  ;;

lintian)
  need lintian
  deb=$(the_deb)
  # Errors fail; warnings are listed for the reader.
  lintian --fail-on error --display-info "$deb" | tee "$out/lintian.txt"
  ;;

contents)
  deb=$(the_deb)
  list=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's,^\./,/,')
  echo "$list"
  for path in /usr/bin/chronode /usr/bin/chronode-skin \
      /usr/share/applications/chronode.desktop \
      /usr/share/icons/hicolor/scalable/apps/chronode.svg \
      /usr/share/icons/hicolor/16x16/apps/chronode.png \
      /usr/share/icons/hicolor/48x48/apps/chronode.png \
      /usr/share/metainfo/chronode.metainfo.xml \
      /usr/share/man/man1/chronode.1.gz /usr/share/man/man1/chronode-skin.1.gz \
      /usr/share/doc/chronode/copyright /usr/share/doc/chronode/changelog.gz; do
    grep -qx -- "$path" <<<"$list" || fail "$path is not in the package"
  done
  grep -qE '^/(usr/)?lib/systemd/system/chronode\.service$' <<<"$list" ||
    fail "the systemd unit is not in the package"
  # The package does not ship the autostart entry: the program writes it.
  if grep -q autostart <<<"$list"; then fail "the package ships an autostart entry"; fi
  # Dependencies come from the binaries (shlibdeps), so the Qt and capability libraries appear.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libqt6widgets6 libqt6core6 libcap2 zlib1g libc6 libcap2-bin; do
    grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
  done
  ;;

scratch_root)
  need dpkg
  deb=$(the_deb)
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  # Folders that a system has before any package of ours: they stay after a purge.
  mkdir -p "$root/var/lib/systemd" "$root/var/cache/private" "$root/etc"
  listing() { (cd "$root" && find . -mindepth 1 ! -path './var/lib/dpkg/*' ! -path './shims*' | sort); }
  before=$(listing)
  # The maintainer scripts run here, outside a chroot, with DPKG_ROOT naming the scratch
  # root: they must touch nothing outside it, least of all this machine's services.
  # Stand-ins for the service manager's commands note any call but debhelper's own
  # daemon-reload after a removal, which only rereads the units.
  shims="$root/shims"
  mkdir -p "$shims"
  for tool in systemctl deb-systemd-invoke; do
    printf '#!/bin/sh\n[ "$*" = "--system daemon-reload" ] || echo "%s $*" >>"%s/service-calls"\n' \
      "$tool" "$root" >"$shims/$tool"
    chmod +x "$shims/$tool"
  done
  export PATH="$shims:$PATH"
  dpkg=(dpkg --root="$root" --force-script-chrootless --force-depends --force-bad-path
        --log=/dev/null)
  "${dpkg[@]}" -i "$deb" 2>&1 | tee "$out/install.log"
  [ -x "$root/usr/bin/chronode" ] || fail "the binary is not installed"
  got=$("$root/usr/bin/chronode" --version)
  echo "$got"
  [ "$got" = "chronode $(dpkg-deb -f "$deb" Version)" ] || fail "--version said '$got'"
  XDG_RUNTIME_DIR="$root" "$root/usr/bin/chronode-skin" --list builtin | grep -q '^Objects: ' ||
    fail "the installed chronode-skin cannot list its built-in skin"
  if [ "$(id -u)" = 0 ] && command -v getcap >/dev/null; then
    caps=$(getcap "$root/usr/bin/chronode")
    echo "$caps"
    # (Inside a user namespace getcap adds the namespace's root as "[rootid=N]".)
    grep -qE 'cap_net_bind_service,cap_sys_time=p( \[rootid=[0-9]+\])?$' <<<"$caps" ||
      fail "the binary lacks its permitted capabilities: '$caps'"
    grep -q 'gave /usr/bin/chronode the permitted capabilities' "$out/install.log" ||
      fail "the maintainer script did not say that it set the capabilities"
  else
    echo "capabilities not checked: setcap needs root"
  fi

  # The autostart entry as the installed program writes it (here under a folder of the
  # test's, naming the program's place in the scratch root), moved to where it would be.
  config=$(mktemp -d)
  trap 'rm -rf "$root" "$config"' EXIT
  safe=(--headless --no-set-clock --sntp-host 127.0.0.1 --sntp-port 9 --time-host 127.0.0.1
        --time-port 9 --serve-port 0 --visit-port 0)
  if "$root/usr/bin/chronode" --help | grep -q -- --ntp-serve-port; then safe+=(--ntp-serve-port 0); fi
  XDG_CONFIG_DIRS="$config/xdg" XDG_CONFIG_HOME="$config/home" XDG_RUNTIME_DIR="$config" \
    "$root/usr/bin/chronode" "${safe[@]}" </dev/null >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q '^Exec=' "$config/xdg/autostart/chronode.desktop" 2>/dev/null && break
    sleep 0.1
  done
  kill -TERM "$pid"; wait "$pid" || fail "the installed program did not end cleanly on SIGTERM"
  [ -f "$config/xdg/autostart/chronode.desktop" ] || fail "the installed program wrote no autostart entry"
  mkdir -p "$root/etc/xdg/autostart"
  sed "s|$root/usr/bin/chronode|/usr/bin/chronode|" "$config/xdg/autostart/chronode.desktop" \
    >"$root/etc/xdg/autostart/chronode.desktop"
  cat "$root/etc/xdg/autostart/chronode.desktop"
  "${dpkg[@]}" -r chronode >"$out/remove.log" 2>&1 || { cat "$out/remove.log"; fail "removal failed"; }
  [ ! -e "$root/etc/xdg/autostart/chronode.desktop" ] ||
    fail "removal left the program's autostart entry"
  [ ! -e "$root/usr/bin/chronode" ] || fail "removal left the binary"

  "${dpkg[@]}" -i "$deb" >/dev/null 2>&1 || fail "installing again failed"
  mkdir -p "$root/etc/xdg/autostart"
  printf '[Desktop Entry]\nExec="/opt/other/chronode"\n' >"$root/etc/xdg/autostart/chronode.desktop"
  "${dpkg[@]}" -r chronode >/dev/null 2>&1 || fail "the second removal failed"
  [ -e "$root/etc/xdg/autostart/chronode.desktop" ] ||
    fail "removal deleted an autostart entry of another copy of the program"
  rm -f "$root/etc/xdg/autostart/chronode.desktop"
  rmdir "$root/etc/xdg/autostart" "$root/etc/xdg"

  # A service that ran leaves its cache; purge takes it away with everything else.
  "${dpkg[@]}" -i "$deb" >/dev/null 2>&1 || fail "installing again failed"
  mkdir -p "$root/var/cache/private/chronode/fontconfig"
  ln -s private/chronode "$root/var/cache/chronode"
  "${dpkg[@]}" --purge chronode >"$out/purge.log" 2>&1 || { cat "$out/purge.log"; fail "purge failed"; }
  if [ -e "$root/service-calls" ]; then
    cat "$root/service-calls"; fail "a maintainer script called the service manager of this machine"
  fi
  left=$(comm -13 <(echo "$before") <(listing))
  [ -z "$left" ] || fail "purge left: $left"
  echo "install, remove and purge in a scratch root: nothing left behind"
  ;;

unit)
  need systemd-analyze
  deb=$(the_deb)
  root=$(mktemp -d)
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"
  unit=$(find "$root" -name chronode.service -path '*/systemd/system/*' | head -n 1)
  [ -n "$unit" ] || fail "the package has no chronode.service"
  # verify loads the unit as systemd would, checks that ExecStart's program exists and
  # that Documentation= names a manual page: here those of the extracted package.
  copy="$root/chronode.service"
  sed "s|/usr/bin/chronode|$root/usr/bin/chronode|g" "$unit" >"$copy"
  log=$(MANPATH="$root/usr/share/man" systemd-analyze verify "$copy" 2>&1) ||
    { echo "$log"; fail "systemd-analyze verify failed"; }
  if [ -n "$log" ]; then echo "$log"; fail "systemd-analyze verify reported the above"; fi
  echo "systemd-analyze verify: no complaint"
  grep -qx 'ExecStart=/usr/bin/chronode --headless --no-autostart' "$unit" ||
    fail "the unit does not run the program headless without autostart"
  # The hardening as systemd rates it: exposure 0 to 10, lower is better; above 3.0 fails.
  if systemd-analyze security --help 2>&1 | grep -q -- '--offline'; then
    systemd-analyze security --offline=true --threshold=30 "$copy" | tail -n 1
  fi
  ;;

manpages)
  need man
  for page in chronode.1 chronode-skin.1; do
    # groff's warnings (-ww) and man-db's go to standard error; a page must have none.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
      man --warnings -E UTF-8 -l -Tutf8 -Z "$src/doc/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; fail "$page renders with warnings"; }
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$src/doc/$page" 2>&1)
    grep -q '^NAME' <<<"$text" || fail "$page has no NAME section"
    grep -q "^\.TH .* \"chronode $(program_version)\"" "$src/doc/$page" ||
      fail "$page does not name version $(program_version) in its title line"
  done
  # chronode(1) covers every option that --help lists, and every headless command.
  text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$src/doc/chronode.1" 2>/dev/null)
  options=$("$CHRONODE_BINARY" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u)
  for option in $options; do
    grep -q -- "$option" <<<"$text" || fail "chronode(1) does not describe $option"
  done
  for command in 校时 香港天文台校时 自动校时启动 10分钟 20分钟 30分钟 隐藏窗体 显示 清空 关于 退出 \
      '分钟 N' '小时 N' 'server HOST'; do
    grep -q -- "$command" <<<"$text" || fail "chronode(1) does not describe the command $command"
  done
  for section in 'EXIT STATUS' FILES PORTS; do
    grep -q "^$section" <<<"$text" || fail "chronode(1) has no $section section"
  done
  echo "both pages render without warnings; chronode(1) covers $(wc -w <<<"$options") options"
  ;;

appstream)
  need appstreamcli
  # The ID stays the desktop entry's name ("chronode"), which software centres match
  # on; a reverse-domain ID needs a domain of the project's own.
  appstreamcli validate --no-net --explain --override=cid-desktopapp-is-not-rdns=info \
    "$src/assets/chronode.metainfo.xml"
  grep -q "<release version=\"$(program_version)\"" "$src/assets/chronode.metainfo.xml" ||
    fail "the AppStream metadata has no release $(program_version)"
  if command -v desktop-file-validate >/dev/null; then
    # Hints count too: they end in the menu as the entry listed twice and the like.
    log=$(desktop-file-validate "$src/assets/icons/chronode.desktop" 2>&1) ||
      { echo "$log"; fail "the menu entry is not valid"; }
    if [ -n "$log" ]; then echo "$log"; fail "desktop-file-validate reported the above"; fi
    echo "menu entry: valid"
  fi
  ;;

*) fail "unknown check $check" ;;
esac
