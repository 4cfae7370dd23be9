#!/usr/bin/env bash
# Makes resources/screenshot.png, the README's picture: the ticker docked in a tint2
# panel under openbox, and floating in its own window, both showing the sample
# service's content. Runs everything on a private Xvfb with a temporary home, from
# the build tree (cmake --build build --target ticker ticker-service ticker-reg).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bin="$repo/build/bin"
out="$repo/resources/screenshot.png"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/runtime" TICKER_REGISTRY="$work/registry.sqlite"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

exec 3<> "$work/displayfd"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x500x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/displayfd" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/displayfd")"
xsetroot -solid '#3a6ea5'
openbox >/dev/null 2>&1 &
pids+=($!)
tint2 >/dev/null 2>&1 &
pids+=($!)

"$bin/ticker-service" --listen 127.0.0.1 --port 0 2>"$work/service.log" &
pids+=($!)
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "make-screenshot: the service did not start" >&2; exit 1; }

# The first-run content (quotes, weather, headlines) from the local service; a
# browser that opens nothing.
reg() { "$bin/ticker-reg" "$@" >/dev/null; }
reg add Ticker "Data Server" sz "http://127.0.0.1:$port/ktr/update"
reg add 'HKEY_LOCAL_MACHINE\SOFTWARE\Classes\http\shell\open\command' "" sz /bin/true

shoot() {  # shoot NAME GEOMETRY: the screen's area WxH+X+Y to NAME.png
  import -window root -crop "$2" +repage "$work/$1.png"
}

"$bin/ticker" >/dev/null 2>&1 &
pids+=($!)
sleep 10
eval "$(xdotool search --sync --class tint2 getwindowgeometry --shell | sed 's/^/PANEL_/')"
shoot docked "${PANEL_WIDTH}x${PANEL_HEIGHT}+${PANEL_X}+${PANEL_Y}"

# The second ticker takes over from the first and floats at a place of its own.
reg add Ticker "Dock in Taskbar" dword 1
reg add Ticker "Ticker X" dword 150
reg add Ticker "Ticker Y" dword 150
reg add Ticker "Ticker Width" dword 560
reg add Ticker "Ticker Height" dword 31
"$bin/ticker" >/dev/null 2>&1 &
pids+=($!)
sleep 10
eval "$(xdotool search --sync --class SSBar getwindowgeometry --shell)"
shoot floating "$((WIDTH + 40))x$((HEIGHT + 60))+$((X - 20))+$((Y - 40))"

convert "$work/floating.png" -background '#3a6ea5' -gravity center -extent 800x"$((HEIGHT + 80))" \
  "$work/docked.png" -append -strip "$out"
echo "make-screenshot: wrote $out"
