#!/usr/bin/env bash
# CPU cost of the scrolling ticker: the ticker process plus the X server over 30 s,
# showing a 2000-byte text at speed 2 (80 pixels a second) in a 600 x 20 floating
# window on a private Xvfb. For comparison, in the same run, Debian's `tickr`
# (apt-get install tickr) shows the same text at the same pixels per second in a
# window of the same size. The goal for the ticker is below 1% of one core.
#
# usage: bench/shell-cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
work=$(mktemp -d /tmp/kestrane-shell-cpu-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ticks() {  # utime + stime of a process, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

measure() {  # label, pid of the program; prints the share of one core
  local label=$1 pid=$2
  local p0 x0 p1 x1 hz
  hz=$(getconf CLK_TCK)
  p0=$(ticks "$pid"); x0=$(ticks "$xvfb")
  sleep "$seconds"
  p1=$(ticks "$pid"); x1=$(ticks "$xvfb")
  awk -v l="$label" -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" -v s="$seconds" 'BEGIN {
    printf "%-8s program %5.2f%%  X server %5.2f%%  together %5.2f%% of one core\n",
           l, 100 * p / hz / s, 100 * x / hz / s, 100 * (p + x) / hz / s }'
}

start_xvfb() {
  local pipe="$work/displayfd"
  mkfifo "$pipe"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 3>"$pipe" >/dev/null 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  read -r number <"$pipe"
  export DISPLAY=":$number"
}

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

start_xvfb

# A portable install of its own: the program with its cached answer beside it.
mkdir -p "$work/program" "$work/runtime"
chmod 700 "$work/runtime"
cp "$build/bin/ticker" "$work/program/ticker"
bytes=$(make_answer "$work/program/News.Dat")
plain=$(tr -d '\000-\037' <"$work/program/News.Dat" | head -c 4000)

export TICKER_REGISTRY="$work/registry.sqlite" XDG_RUNTIME_DIR="$work/runtime"
reg="$build/bin/ticker-reg"
"$reg" add Ticker "Stock Quotes" dword 1
"$reg" add Ticker "Dock in Taskbar" dword 1
"$reg" add Ticker "Ticker Speed" dword "${KESTRANE_BENCH_SPEED:-2}"
# The captionless window has a 3-pixel sizing border round the 600 x 20 strip.
"$reg" add Ticker "Ticker X" dword 100
"$reg" add Ticker "Ticker Y" dword 100
"$reg" add Ticker "Ticker Width" dword 606
"$reg" add Ticker "Ticker Height" dword 26

echo "text: $bytes bytes; window 600 x 20; 80 pixels a second; $seconds s each"
"$work/program/ticker" >/dev/null 2>&1 &
ticker=$!
pids+=("$ticker")
sleep 4  # the hand-off takes about 2 s
measure ticker "$ticker"
kill "$ticker"; wait "$ticker" 2>/dev/null || true

if command -v tickr >/dev/null; then
  printf '%s\n' "$plain" | head -c "$bytes" >"$work/text.txt"
  # tickr reads its settings from ~/.tickr of the passwd entry, whatever $HOME
  # says; an instance id of its own keeps the user's tickr settings apart, and
  # the files made here are removed at the end.
  tickr_dir=$(getent passwd "$(id -u)" | cut -d: -f6)/.tickr
  made_dir=0
  [ -d "$tickr_dir" ] || { mkdir -p "$tickr_dir"; made_dir=1; }
  id=97
  printf 'delay=50\nshiftsize=4\nwin_x=100\nwin_y=300\nwin_w=600\nwin_h=20\nwindec=n\nclock=n\nrssrefresh=0\n' \
    >"$tickr_dir/tickr-conf$id"
  echo "*file://$work/text.txt" >"$tickr_dir/tickr-url-list$id"  # "*": selected
  cleanup_tickr() {
    rm -f "$tickr_dir"/*"$id" "$tickr_dir"/*"$id".*
    [ "$made_dir" = 0 ] || rm -rf "$tickr_dir"
  }
  tickr -instance-id=$id -delay=50 -shiftsize=4 -win_x=100 -win_y=300 -win_w=600 -win_h=20 \
    "$work/text.txt" >/dev/null 2>&1 &
  tickr_pid=$!
  pids+=("$tickr_pid")
  sleep 4
  measure tickr "$tickr_pid"
  [ -z "${KESTRANE_BENCH_SHOT:-}" ] || import -window root "$KESTRANE_BENCH_SHOT"
  kill "$tickr_pid"; wait "$tickr_pid" 2>/dev/null || true
  cleanup_tickr
else
  echo "tickr: not installed (apt-get install tickr)"
fi
