#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what arrives there: the programs run, the
# manual pages render without a warning, the icons have their sizes, the desktop entry and the
# metainfo pass their validators, the completion script is bash.
# Usage: check_install.sh BUILD_DIR WITH_GUI(0|1)
set -euo pipefail
build=$1
gui=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expect=(bin/kvtool share/man/man1/kvtool.1.gz share/bash-completion/completions/kvtool
        share/doc/kalmovik-toolkit/copyright share/doc/kalmovik-toolkit/changelog.gz)
if [ "$gui" = 1 ]; then
  expect+=(bin/kalmovik-toolkit bin/kv-logger-sim share/man/man1/kalmovik-toolkit.1.gz
           share/man/man1/kv-logger-sim.1.gz share/applications/org.kalmovik.Toolkit.desktop
           share/metainfo/org.kalmovik.Toolkit.metainfo.xml
           share/icons/hicolor/scalable/apps/org.kalmovik.Toolkit.svg
           share/icons/hicolor/48x48/apps/org.kalmovik.Toolkit.png
           share/icons/hicolor/128x128/apps/org.kalmovik.Toolkit.png)
fi
for f in "${expect[@]}"; do
  [ -f "$prefix/$f" ] || fail "$f was not installed"
done

"$prefix/bin/kvtool" --version | grep -qx "kvtool [0-9][0-9.]*" || fail "installed kvtool --version"
if [ "$gui" = 1 ]; then
  "$prefix/bin/kalmovik-toolkit" --help | grep -q "^usage: kalmovik-toolkit" || fail "installed kalmovik-toolkit --help"
fi

# The manual pages as lintian reads them: no warning from groff, and the version put in.
version=$("$prefix/bin/kvtool" --version | cut -d' ' -f2)
for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  zcat "$page" | grep -q "^\.TH .*KalmoVik Toolkit $version" || fail "$(basename "$page") does not carry version $version"
done

if [ "$gui" = 1 ]; then
  for size in 48 128; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/org.kalmovik.Toolkit.png"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file -b "$png")"
  done
  desktop-file-validate "$prefix/share/applications/org.kalmovik.Toolkit.desktop"
  appstreamcli validate --no-net "$prefix/share/metainfo/org.kalmovik.Toolkit.metainfo.xml" >/dev/null
  grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.kalmovik.Toolkit.metainfo.xml" ||
    fail "the metainfo names another release than $version"
fi
bash -n "$prefix/share/bash-completion/completions/kvtool"
echo "check_install: all in place under a temporary prefix"
