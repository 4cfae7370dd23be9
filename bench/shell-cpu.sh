#!/usr/bin/env bash
# CPU cost of the scrolling ticker against Debian's `tickr` (apt-get install tickr)
# in the same run: each shows a 2000-byte text at 80 pixels a second in a strip
# 20 pixels high, 600 and then 1900 pixels wide, on a private Xvfb of its own, in
# pairs A B A B. Counted: each program's and its X server's CPU time over the
# window (the scheduler's nanoseconds, summed over their threads: the clock ticks of
# /proc/PID/stat round a tenth of a second of CPU by up to ten per cent), and each
# program's resident memory at its end.
# The goal: ticker and its X server together at most a third of tickr and its.
# KESTRANE_BENCH_SCRIPTS=mixed shows a UTF-8 text instead: headlines half Latin,
# a quarter Japanese and a quarter Arabic, the same characters for both programs.
# With KESTRANE_BENCH_ATSPI=1 both run on a session bus of their own with the
# accessibility bus and registry, Qt's accessibility on, and one client listening
# to every object event (the registry's and the client's own CPU are not counted).
# At scale 2 (KESTRANE_BENCH_SCALES, "1 2" by default) the ticker runs with
# QT_SCALE_FACTOR=2 in a 600 x 20 strip, 1200 x 40 of the server's pixels, at 160
# of them a second, and tickr in a strip of that device size at that speed.
# On sway (headless, when installed) the docked ticker is a 1920 x 24 layer strip,
# and tickr a window of that size on sway's XWayland; "its X server" is then sway
# with its XWayland.
#
# usage: bench/shell-cpu.sh [BUILD_DIR] [SECONDS] [PAIRS]
set -euo pipefail
if [ "${KESTRANE_BENCH_ATSPI:-}" = 1 ] && [ -z "${KESTRANE_BENCH_ON_BUS:-}" ]; then
  KESTRANE_BENCH_ON_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
pairs=${3:-2}
widths=${KESTRANE_BENCH_WIDTHS:-600 1900}
scales=${KESTRANE_BENCH_SCALES:-1 2}
work=$(mktemp -d /tmp/kestrane-shell-cpu-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "${tickr_dir:-}" ] || rm -f "$tickr_dir"/*"$tickr_id" "$tickr_dir"/*"$tickr_id".*
  # Another run's files may be there too: the folder goes only when empty.
  [ "${made_tickr_dir:-0}" = 0 ] || rmdir "$tickr_dir" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
command -v tickr >/dev/null || { echo "tickr: not installed (apt-get install tickr)"; exit 1; }

cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%d", ns }'; }  # time on a CPU
rss_kib() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

start_xvfb() {  # sets xvfb and DISPLAY
  local pipe="$work/displayfd"
  rm -f "$pipe"
  mkfifo "$pipe"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 2048x768x24 3>"$pipe" >/dev/null 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  read -r number <"$pipe"
  export DISPLAY=":$number"
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# The text: quote pairs as the service sends them, 2000 bytes once parsed.
make_answer() {
  local out=$1 text=0 i=0
  printf '\x0eqt' >"$out"
  while [ "$text" -lt 2000 ]; do
    local symbol body
    symbol=$(printf 'SYM%03d' "$i")
    body=$(printf '+%d 1/4' $((i % 97)))
    printf '\x051\x0b%s\x052\x0b%s' "$symbol" "$body" >>"$out"
    text=$((text + ${#symbol} + ${#body} + 2))
    i=$((i + 1))
  done
  echo "$text"
}

# Headlines as a UTF-8 answer carries them, of every script in turn, until the
# parsed text holds 2000 bytes.
make_mixed_answer() {
  local out=$1 text=0 i=0
  local headlines=("Council approves the new riverside park" "Rail line adds late night service"
                   "東京で新しい駅が開業" "مجلس المدينة يوافق على حديقة جديدة")
  printf '\xef\xbb\xbf\x0erw\x051\x0bWorld:' >"$out"
  while [ "$text" -lt 2000 ]; do
    local h=${headlines[$((i % 4))]}
    printf '\x052\x0b%s %d' "$h" "$i" >>"$out"
    text=$((text + $(printf '%s %d' "$h" "$i" | wc -c) + 7))
    i=$((i + 1))
  done
  echo "$text"
}

# A portable install of its own: the program with its cached answer beside it. It
# starts with "R" (the cache at once) and a data server that refuses, so the text
# stays the cached one.
mkdir -p "$work/program" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
cp "$build/bin/ticker" "$build/bin/ticker-http" "$work/program/"
if [ "${KESTRANE_BENCH_SCRIPTS:-}" = mixed ]; then
  bytes=$(make_mixed_answer "$work/program/News.Dat")
else
  bytes=$(make_answer "$work/program/News.Dat")
fi
plain=$(sed '1s/^\xef\xbb\xbf//' "$work/program/News.Dat" | tr -d '\000-\037' | head -c 4000)
printf '%s\n' "$plain" | head -c "$bytes" >"$work/text.txt"
export TICKER_REGISTRY="$work/registry.sqlite" XDG_RUNTIME_DIR="$work/runtime"
reg="$build/bin/ticker-reg"
"$reg" add Ticker "Stock Quotes" dword 1
"$reg" add Ticker "Dock in Taskbar" dword 1
"$reg" add Ticker "Ticker Speed" dword 2
"$reg" add Ticker "Motion" dword 1  # Scroll, whatever the desktop prefers: scrolling is compared
"$reg" add Ticker "Data Server" sz "http://127.0.0.1:1/ktr/update"

# tickr reads its settings from ~/.tickr of the passwd entry, whatever $HOME says;
# an instance id of its own keeps the user's tickr settings apart, and the files
# made here are removed at the end.
tickr_dir=$(getent passwd "$(id -u)" | cut -d: -f6)/.tickr
tickr_id=$(($$ % 90 + 10))  # 10 to 99, as tickr takes them: runs side by side keep apart
made_tickr_dir=0
[ -d "$tickr_dir" ] || { mkdir -p "$tickr_dir"; made_tickr_dir=1; }
tickr_files() {  # before each start: another run ending may have taken the folder
  mkdir -p "$tickr_dir"
  echo "*file://$work/text.txt" >"$tickr_dir/tickr-url-list$tickr_id"  # "*": selected
}

run_ticker() {  # width scale; starts the ticker, sets program
  # The captionless window has a 3-pixel sizing border round the strip; the
  # placement is in the toolkit's pixels.
  "$reg" add Ticker "Ticker X" dword 20 >/dev/null
  "$reg" add Ticker "Ticker Y" dword 100 >/dev/null
  "$reg" add Ticker "Ticker Width" dword $(($1 + 6)) >/dev/null
  "$reg" add Ticker "Ticker Height" dword 26 >/dev/null
  HOME="$work/home" QT_SCALE_FACTOR="$2" "$work/program/ticker" R >/dev/null 2>&1 &
  program=$!
}

run_tickr() {  # width scale; starts tickr at the same device pixels and speed, sets program
  local w=$(($1 * $2)) h=$((20 * $2)) shift=$((4 * $2))
  tickr_files
  printf 'delay=50\nshiftsize=%d\nwin_x=20\nwin_y=300\nwin_w=%d\nwin_h=%d\nwindec=n\nclock=n\nrssrefresh=0\n' \
    "$shift" "$w" "$h" >"$tickr_dir/tickr-conf$tickr_id"
  tickr -instance-id=$tickr_id -delay=50 -shiftsize="$shift" -win_x=20 -win_y=300 -win_w="$w" -win_h="$h" \
    "$work/text.txt" >/dev/null 2>&1 &
  program=$!
}

measure() {  # name width scale; one run on a fresh X server, appended to $work/runs
  local name=$1 width=$2 scale=$3 p0 x0 p1 x1 rss
  start_xvfb
  "run_$name" "$width" "$scale"
  pids+=("$program")
  sleep 5  # the ticker's hand-off takes about 2 s
  p0=$(cpu_ns "$program"); x0=$(cpu_ns "$xvfb")
  sleep "$seconds"
  p1=$(cpu_ns "$program"); x1=$(cpu_ns "$xvfb")
  rss=$(rss_kib "$program")
  stop "$program"
  stop "$xvfb"
  # The width column is the server's pixels.
  echo "$name $((width * scale))x$scale $((p1 - p0)) $((x1 - x0)) $rss" >>"$work/runs"
  awk -v n="$name" -v w="$((width * scale)) px at $scale" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v r="$rss" \
    -v unit=1000000000 -v s="$seconds" \
    'BEGIN { printf "  %-6s %s: program %5.2f%%  X server %5.2f%%  RSS %5.1f MiB\n",
                    n, w, 100 * p / unit / s, 100 * x / unit / s, r / 1024 }'
}

# The docked strip as a layer surface of sway (headless, its pixman renderer), and
# tickr beside it on that sway's XWayland at the same 1920 x 24 and speed; counted
# against each: the program and the compositor with its XWayland. Root runs sway as
# nobody in a mount and network namespace of its own, so that its XWayland's display
# is private; the programs run inside those namespaces.
start_sway() {  # sets sway, compositor_env and in_sway
  local dir="$work/sway"
  rm -rf "$dir"
  mkdir -p "$dir/runtime" "$dir/home"
  chmod 711 "$work"  # sway's user passes through to its own folders only
  chmod 755 "$dir"
  chmod 700 "$dir/runtime"
  # Every X11 window floats at its own size: tickr's strip is not tiled across the output.
  printf 'output HEADLESS-1 resolution 1920x1080 position 0 0 scale 1\nxwayland enable\n%s\n' \
    'for_window [class=".*"] floating enable' >"$dir/config"
  local as=()
  if [ "$(id -u)" = 0 ]; then
    chown nobody "$dir/runtime" "$dir/home"
    as=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  fi
  unshare -mn --propagation private sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && exec "$@"' sh \
    "${as[@]}" env -i HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman PATH=/usr/local/bin:/usr/bin:/bin \
    sway -c "$dir/config" >"$dir/log" 2>&1 &
  sway=$!
  pids+=("$sway")
  local socket="" ipc="" display=""
  for _ in $(seq 1 600); do  # 30 s on a busy machine
    socket=$(find "$dir/runtime" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' | head -n1) || true
    ipc=$(find "$dir/runtime" -maxdepth 1 -name 'sway-ipc.*' | head -n1) || true
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    kill -0 "$sway" 2>/dev/null || { echo "sway did not start:"; tail -5 "$dir/log"; exit 1; }
    sleep 0.05
  done
  [ -n "$socket" ] && [ -n "$ipc" ] || { echo "sway gave no Wayland socket"; exit 1; }
  # Its XWayland admits sway's user only: root, running the programs, is let in too.
  mkdir -p "$dir/shared"
  chmod 777 "$dir/shared"
  for _ in $(seq 1 200); do
    swaymsg -s "$ipc" -t get_version >/dev/null 2>&1 && break
    sleep 0.05
  done
  swaymsg -s "$ipc" exec "xhost +si:localuser:root >/dev/null && printenv DISPLAY >$dir/shared/display" \
    >"$dir/swaymsg.out" 2>&1 || { echo "sway does not answer on $ipc:"; cat "$dir/swaymsg.out"; exit 1; }
  for _ in $(seq 1 200); do
    display=$(cat "$dir/shared/display" 2>/dev/null) || true
    [ -n "$display" ] && break
    sleep 0.05
  done
  [ -n "$display" ] || { echo "sway's XWayland gave no display"; exit 1; }
  compositor_env=(WAYLAND_DISPLAY="$dir/runtime/$socket" DISPLAY="$display")
  in_sway=(nsenter -t "$sway" -m -n --)
}

compositor_ns() {  # the CPU time of sway and its XWayland
  local ns
  ns=$(cpu_ns "$sway")
  for child in $(cat /proc/"$sway"/task/*/children 2>/dev/null); do ns=$((ns + $(cpu_ns "$child"))); done
  echo "$ns"
}

run_layer_ticker() {  # starts the docked ticker on sway, sets program
  "$reg" add Ticker "Dock in Taskbar" dword 0 >/dev/null
  "${in_sway[@]}" env "${compositor_env[@]}" HOME="$work/home" "$work/program/ticker" R >/dev/null 2>&1 &
  program=$!
}

run_layer_tickr() {  # starts tickr on sway's XWayland in a strip of the same size, sets program
  tickr_files
  printf 'delay=50\nshiftsize=4\nwin_x=0\nwin_y=1056\nwin_w=1920\nwin_h=24\nwindec=n\nclock=n\nrssrefresh=0\n' \
    >"$tickr_dir/tickr-conf$tickr_id"
  "${in_sway[@]}" env "${compositor_env[@]}" HOME="$work/home" tickr -instance-id=$tickr_id -delay=50 -shiftsize=4 \
    -win_x=0 -win_y=1056 -win_w=1920 -win_h=24 "$work/text.txt" >/dev/null 2>&1 &
  program=$!
}

measure_on_sway() {  # name; one run on a fresh sway, appended to $work/runs
  local name=$1 p0 x0 p1 x1 rss
  start_sway
  "run_layer_$name"
  pids+=("$program")
  sleep 5
  p0=$(cpu_ns "$program"); x0=$(compositor_ns)
  sleep "$seconds"
  p1=$(cpu_ns "$program"); x1=$(compositor_ns)
  rss=$(rss_kib "$program")
  stop "$program"
  stop "$sway"
  echo "$name 1920x1-sway $((p1 - p0)) $((x1 - x0)) $rss" >>"$work/runs"
  awk -v n="$name" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v r="$rss" -v unit=1000000000 -v s="$seconds" \
    'BEGIN { printf "  %-6s 1920 px on sway: program %5.2f%%  sway %5.2f%%  RSS %5.1f MiB\n",
                    n, 100 * p / unit / s, 100 * x / unit / s, r / 1024 }'
}

if [ -n "${KESTRANE_BENCH_ON_BUS:-}" ]; then
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  /usr/bin/python3 -c '
import pyatspi
pyatspi.Registry.registerEventListener(lambda event: None, "object:", "focus:", "window:")
pyatspi.Registry.start()' >/dev/null 2>&1 &
  pids+=("$!")
  echo "on a session bus with the accessibility registry and one listening client"
fi
echo "text: $bytes bytes; strip W x 20 at scale 1 (80 pixels a second), 600 x 20 at scale 2;" \
  "$pairs pairs of $seconds s per strip"
for scale in $scales; do
  # At scale 2 the 600-pixel strip alone: 3800 would not fit the server's screen.
  [ "$scale" = 1 ] && these=$widths || these=600
  for width in $these; do
    for _ in $(seq "$pairs"); do
      measure ticker "$width" "$scale"
      measure tickr "$width" "$scale"
    done
  done
done
# The layer strip on sway (KESTRANE_BENCH_SWAY=0 leaves it out).
if [ "${KESTRANE_BENCH_SWAY:-1}" = 1 ] && command -v sway >/dev/null; then
  for _ in $(seq "$pairs"); do
    measure_on_sway ticker
    measure_on_sway tickr
  done
fi

echo
echo "| device px x scale | program | CPU | its X server | together | RSS |"
echo "|---|---|---|---|---|---|"
awk -v unit=1000000000 -v s="$seconds" '
  { key = $2 " " $1; p[key] += $3; x[key] += $4; n[key]++; if ($5 > r[key]) r[key] = $5; w[$2] = 1 }
  END {
    for (width in w) {
      for (i = 0; i < 2; i++) {
        name = i == 0 ? "ticker" : "tickr"; key = width " " name; t = n[key] * unit * s
        share[name] = 100 * (p[key] + x[key]) / t
        printf "| %s | %s | %.2f%% | %.2f%% | %.2f%% of a core | %.1f MiB |\n",
               width, name, 100 * p[key] / t, 100 * x[key] / t, share[name], r[key] / 1024
      }
      printf "| %s | ratio | | | %.2f | |\n", width, share["ticker"] / share["tickr"]
    }
  }' "$work/runs" | sort -t'|' -k2,2 -s
