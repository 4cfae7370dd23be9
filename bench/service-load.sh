#!/usr/bin/env bash
# Load benchmark of ticker-service: serves the bundled sample on a free loopback
# port, drives the cached content answer with wrk, and reports requests per second
# and the service's resident memory before and after 100000 requests.
#   bench/service-load.sh [path/to/ticker-service]
set -euo pipefail
cd "$(dirname "$0")/.."
service=${1:-build/bin/ticker-service}
[ -x "$service" ] || { echo "service-load: no $service (build it first)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "service-load: wrk is not installed (apt-get install wrk)" >&2; exit 1; }

work=$(mktemp -d)
log="$work/service.log"
"$service" --listen 127.0.0.1 --port 0 2>"$log" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT

port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^ticker-service: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "service-load: the service did not start:" >&2; cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "service-load: no port after 10 s" >&2; exit 1; }

url="http://127.0.0.1:$port/ktr/update?stocks=^DJI,^SPC,^IXIC,^XAM,IBM,INTC,MSFT&weather=f,JFK,SFO,LAX&news=10,rt,rb,rc,"
rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
run_wrk() { wrk -t 2 -c 8 -d "$1" "$url"; }

run_wrk 2s >/dev/null            # warm-up: threads, buffers, first answers
before=$(rss)
total=0
rates=()
for _ in $(seq 1 20); do          # bounded: at most 20 rounds of 5 s
  out=$(run_wrk 5s)
  requests=$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' <<<"$out")
  rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<<"$out")
  errors=$(grep -c "Non-2xx\|Socket errors" <<<"$out" || true)
  [ "$errors" -eq 0 ] || { echo "service-load: errors during the run:" >&2; echo "$out" >&2; exit 1; }
  total=$((total + requests))
  rates+=("$rate")
  [ "$total" -ge 100000 ] && break
done
after=$(rss)

echo "ticker-service load (wrk -t 2 -c 8, 127.0.0.1:$port, cached answer)"
echo "  requests/s per 5 s round: ${rates[*]}"
echo "  requests in total:        $total"
echo "  RSS before:               ${before} kB"
echo "  RSS after:                ${after} kB"
