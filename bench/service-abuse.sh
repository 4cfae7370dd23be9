#!/usr/bin/env bash
# Abuse benchmark of ticker-service on loopback, beside nginx serving the same
# bytes from a file:
#   1. plain rate at 64 keep-alive connections (wrk), service and nginx, and the
#      service's rate for a small fixed page
#   2. the same while 500 idle and 100 trickling connections are held, with
#      fresh-connection probes every 100 ms
#   3. resident memory under a header flood of 8 parallel 3,000,000-line requests
#   4. content latency while a login flood runs
#   5. resident memory while 200 readers of a 20 MB update file read nothing
#   6. whether an account's owner gets in while 1, then 40, addresses guess at it
# Everything runs on free loopback ports, in a temporary directory that is also
# the service's home, and stops by itself (about three minutes).
#   bench/service-abuse.sh [path/to/ticker-service]
set -euo pipefail
cd "$(dirname "$0")/.."
service=${1:-build/bin/ticker-service}
clients="python3 bench/service-abuse-clients.py"
[ -x "$service" ] || { echo "service-abuse: no $service (build it first)" >&2; exit 1; }
for tool in wrk nginx python3 curl; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "service-abuse: $tool is not installed (scripts/setup)" >&2; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The service: the bundled sample, its users file and state in the temporary home.
mkdir -p "$work/home" "$work/sample"
cp -r "$(dirname "$service")/service-sample/." "$work/sample/" 2>/dev/null || cp -r src/service/sample/. "$work/sample/"
mkdir -p "$work/sample/updates"
head -c $((20 * 1024 * 1024)) /dev/urandom >"$work/sample/updates/ticker.ex_"
export HOME="$work/home" XDG_STATE_HOME="$work/home/state" XDG_CONFIG_HOME="$work/home/config"
printf 'wrong-horse\n' | "$service" adduser "$work/sample/users.txt" bench >/dev/null 2>&1
printf 'owners-horse\n' | "$service" adduser "$work/sample/users.txt" owner >/dev/null 2>&1
"$service" --config "$work/sample/service.conf" --listen 127.0.0.1 --port 0 2>"$work/service.log" &
pid=$!
pids+=("$pid")
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^ticker-service: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.log")
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "service-abuse: the service did not start:" >&2; cat "$work/service.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "service-abuse: no port after 10 s" >&2; exit 1; }
path="/ktr/update?stocks=^DJI,^SPC,^IXIC,^XAM,IBM,INTC,MSFT&weather=f,JFK,SFO,LAX&news=10,rt,rb,rc,"
url="http://127.0.0.1:$port$path"

# nginx: the same bytes from a file, as many workers as the service has threads,
# logging each request as the service does.
threads=$(( $(nproc) < 2 ? 2 : ($(nproc) > 4 ? 4 : $(nproc)) ))
mkdir -p "$work/www" "$work/nginx"
chmod 711 "$work"; chmod 755 "$work/www"   # nginx's workers run as another user
curl -s -o "$work/www/answer.txt" "$url"
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $threads;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 2048; }
http {
  access_log $work/nginx/access.log;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { root $work/www; default_type text/plain; try_files /answer.txt =404; }
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
pids+=("$!")
for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/x" && break; sleep 0.1; done
cmp -s "$work/www/answer.txt" <(curl -s "http://127.0.0.1:$nginx_port$path") ||
  { echo "service-abuse: nginx does not serve the same bytes" >&2; exit 1; }

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }
peak() { awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status"; }
# wrk's figures: requests/s, p99 latency, and errors (non-2xx, socket errors).
measure() {
  local out
  out=$(wrk -t 4 -c "$1" -d "$2" --latency "$3")
  local rate p99 errors
  rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<<"$out")
  p99=$(sed -n 's/^ *99% *\([0-9.]*[a-z]*\).*/\1/p' <<<"$out")
  errors=$(grep -E "Non-2xx|Socket errors" <<<"$out" | tr -s ' ' | paste -sd';' || true)
  echo "$rate $p99 ${errors:-no-errors}"
}

wrk -t 4 -c 64 -d 2s "$url" >/dev/null   # warm-up
wrk -t 4 -c 64 -d 2s "http://127.0.0.1:$nginx_port$path" >/dev/null
read -r plain plain_p99 plain_errors <<<"$(measure 64 10s "$url")"
read -r nginx nginx_p99 nginx_errors <<<"$(measure 64 10s "http://127.0.0.1:$nginx_port$path")"
# The server layer alone: a small fixed page, so the answer's building cost is left out.
read -r small small_p99 small_errors <<<"$(measure 64 5s "http://127.0.0.1:$port/partner/")"

$clients hold "$port" 500 100 16 >"$work/hold.txt" &
holder=$!
pids+=("$holder")
sleep 3                                   # every held connection open
$clients probe "$port" "$path" 100 100 >"$work/probe.txt" &
prober=$!
read -r held held_p99 held_errors <<<"$(measure 64 10s "$url")"
wait "$prober"
wait "$holder"

echo 5 >"/proc/$pid/clear_refs" 2>/dev/null || true   # the peak starts again here
flood_before=$(rss)
$clients flood "$port" 8 3000000 >"$work/flood.txt" &
flooder=$!
pids+=("$flooder")
flood_max=$flood_before
while kill -0 "$flooder" 2>/dev/null; do
  now=$(rss); [ "$now" -gt "$flood_max" ] && flood_max=$now
  sleep 0.05
done
flood_peak=$(peak)

wrk -t 2 -c 20 -d 12s "http://127.0.0.1:$port/bin/ktrlogin?login=bench&passwd=guess" >"$work/login.txt" &
flood_login=$!
pids+=("$flood_login")
sleep 1
read -r during_login login_p99 login_errors <<<"$(measure 8 10s "$url")"
wait "$flood_login"
login_rate=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' "$work/login.txt")

stall_before=$(rss)
$clients stall "$port" /ion/ticker.ex_ 200 4 >"$work/stall.txt" &
staller=$!
pids+=("$staller")
for _ in $(seq 1 300); do [ -s "$work/stall.txt" ] && break; sleep 0.1; done  # every answer begun
stall_rss=$(rss)
wait "$staller"

$clients guess "$port" owner owners-horse 1 30 >"$work/guess1.txt"
$clients guess "$port" owner owners-horse 40 30 >"$work/guess40.txt"

ratio=$(awk -v a="$plain" -v b="$nginx" 'BEGIN { printf "%.2f", a / b }')
held_ratio=$(awk -v a="$held" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')
echo "ticker-service abuse benchmark (loopback, $threads server threads, nginx $threads workers, wrk -t 4)"
echo "  1. plain, 64 keep-alive connections:"
echo "       ticker-service  $plain req/s, p99 $plain_p99 ($plain_errors)"
echo "       nginx (file)    $nginx req/s, p99 $nginx_p99 ($nginx_errors)"
echo "       ratio           $ratio x nginx   (goal >= 0.5, p99 < 10 ms)"
echo "       a small fixed page  $small req/s, p99 $small_p99 ($small_errors): the server layer without the answer's cost"
echo "  2. while 500 idle and 100 trickling connections are held:"
echo "       ticker-service  $held req/s, p99 $held_p99 ($held_errors); $held_ratio x the plain rate (goal >= 0.5)"
echo "       $(cat "$work/probe.txt")   (goal: all within 100 ms)"
echo "       $(cat "$work/hold.txt")"
echo "  3. header flood, 8 parallel requests of 3,000,000 lines:"
echo "       RSS before $flood_before kB, highest sampled $flood_max kB, peak (VmHWM) $flood_peak kB   (goal < 65536 kB)"
echo "       $(cat "$work/flood.txt")"
echo "  4. content at 8 connections while 20 connections flood the login ($login_rate logins/s):"
echo "       ticker-service  $during_login req/s, p99 $login_p99 ($login_errors)   (goal p99 < 100 ms)"
echo "  5. 200 readers of the 20 MB update file that read nothing:"
echo "       RSS before $stall_before kB, with them $stall_rss kB   (goal < 65536 kB)"
echo "       $(cat "$work/stall.txt")"
echo "  6. guesses at one account, one a second from each address, for 30 s (goal: the owner always gets in):"
echo "       $(cat "$work/guess1.txt")"
echo "       $(cat "$work/guess40.txt")"
echo "  the service is still up: $(curl -s -o /dev/null -w '%{http_code}' "$url")"
