#!/usr/bin/env python3
"""Attacking and probing clients for bench/service-abuse.sh, on loopback only.

  hold PORT IDLE TRICKLING SECONDS   hold idle and trickling connections (one
                                     header line every 3 s), reconnecting any the
                                     server ends, spread over 127.0.1.x source
                                     addresses; ends after SECONDS
  probe PORT PATH COUNT GAP_MS       COUNT fresh-connection requests, GAP_MS
                                     apart; prints the slowest and how many failed
  flood PORT PARALLEL LINES          PARALLEL requests of LINES header lines each;
                                     prints how many bytes each got through
  stall PORT PATH COUNT SECONDS      COUNT connections (from the 20 addresses) that
                                     ask for PATH, read its first bytes and then
                                     nothing more; ends after SECONDS
  guess PORT USER PASSWORD GUESSERS SECONDS
                                     GUESSERS addresses (127.0.2.x) each try a wrong
                                     password for USER once a second while its owner,
                                     from 127.0.3.1, logs in every 3 s; prints how
                                     many of the owner's logins got in at once
Every loop is bounded by a count or a time.
"""
import selectors
import socket
import sys
import threading
import time

SOURCES = [f"127.0.1.{i}" for i in range(1, 21)]  # 20 addresses, at most 30 held each


def connect(port, index):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((SOURCES[index % len(SOURCES)], 0))
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    return s


def hold(port, idle, trickling, seconds):
    sel = selectors.DefaultSelector()
    kinds = ["idle"] * idle + ["trickle"] * trickling
    socks = {}
    reconnects = 0

    def open_one(i):
        s = connect(port, i)
        sel.register(s, selectors.EVENT_READ, i)
        socks[i] = s
        if kinds[i] == "trickle":
            try:
                s.send(b"GET /ktr/update?news=1,rt HTTP/1.1\r\n")
            except OSError:
                pass

    for i in range(len(kinds)):
        open_one(i)
    end = time.monotonic() + seconds
    next_line = time.monotonic() + 3
    while time.monotonic() < end:
        for key, _ in sel.select(timeout=0.2):
            i = key.data
            try:
                data = key.fileobj.recv(4096)
            except OSError:
                data = b""
            if not data:  # the server ended it: come back, as an attacker would
                sel.unregister(key.fileobj)
                key.fileobj.close()
                reconnects += 1
                open_one(i)
        if time.monotonic() >= next_line:
            next_line += 3
            for i, s in socks.items():
                if kinds[i] == "trickle":
                    try:
                        s.send(b"X-Slow: a\r\n")
                    except OSError:
                        pass
    print(f"held {idle} idle and {trickling} trickling for {seconds} s, {reconnects} reconnects")


def probe(port, path, count, gap_ms):
    request = f"GET {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n".encode()
    times, failed = [], 0
    for _ in range(count):
        start = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(request)
                got = b""
                while chunk := s.recv(65536):
                    got += chunk
            if not got.startswith(b"HTTP/1.1 200"):
                failed += 1
        except OSError:
            failed += 1
        times.append((time.monotonic() - start) * 1000)
        time.sleep(gap_ms / 1000)
    times.sort()
    over = sum(1 for t in times if t > 100)
    print(f"probes {count}: slowest {times[-1]:.1f} ms, median {times[len(times) // 2]:.1f} ms, "
          f"over 100 ms {over}, failed {failed}")


def flood(port, parallel, lines):
    block = b"X-Flood: 0123456789\r\n" * 10000
    sent = [0] * parallel

    def one(n):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
                s.sendall(b"GET / HTTP/1.1\r\nHost: bench\r\n")
                for _ in range(lines // 10000):
                    s.sendall(block)
                    sent[n] += len(block)
        except OSError:
            pass  # the server refused the rest

    threads = [threading.Thread(target=one, args=(n,)) for n in range(parallel)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    print(f"flood {parallel} x {lines} lines: bytes taken before the server ended each: {sent}")


def stall(port, path, count, seconds):
    socks = []
    begun = 0
    for i in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((SOURCES[i % len(SOURCES)], 0))
        s.settimeout(10)
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: bench\r\n\r\n".encode())
            if s.recv(16):
                begun += 1
        except OSError:
            pass
        socks.append(s)
    print(f"stall: {count} readers of {path}, {begun} answers begun, then nothing read", flush=True)
    time.sleep(seconds)
    for s in socks:
        s.close()


def login(source, port, user, password):
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20, source_address=(source, 0))
    try:
        conn.request("GET", f"/bin/ktrlogin?login={user}&passwd={password}")
        answer = conn.getresponse()
        return answer.status, answer.read()
    except OSError:
        return 0, b""
    finally:
        conn.close()


def guess(port, user, password, guessers, seconds):
    end = time.monotonic() + seconds
    counts = {"wrong": 0, "busy": 0, "other": 0}
    lock = threading.Lock()

    def guesser(g):
        n = 0
        while time.monotonic() < end:
            start = time.monotonic()
            status, body = login(f"127.0.2.{g + 1}", port, user, f"guess{n}")
            kind = "wrong" if body.startswith(b"Login failed") else "busy" if status == 503 else "other"
            with lock:
                counts[kind] += 1
            n += 1
            time.sleep(max(0.0, 1.0 - (time.monotonic() - start)))

    threads = [threading.Thread(target=guesser, args=(g,)) for g in range(guessers)]
    for t in threads:
        t.start()
    tries = good = 0
    while time.monotonic() < end - 3:
        time.sleep(3)
        status, body = login("127.0.3.1", port, user, password)
        tries += 1
        good += status == 200 and body == b"OK\n"
    for t in threads:
        t.join()
    print(f"{guessers} guessing addresses: the owner got in {good} of {tries} times on the first try;"
          f" guesses {counts['wrong']} answered wrong, {counts['busy']} busy, {counts['other']} other",
          flush=True)


if __name__ == "__main__":
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "hold":
        hold(port, int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
    elif mode == "probe":
        probe(port, sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif mode == "flood":
        flood(port, int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "stall":
        stall(port, sys.argv[3], int(sys.argv[4]), float(sys.argv[5]))
    elif mode == "guess":
        guess(port, sys.argv[3], sys.argv[4], int(sys.argv[5]), float(sys.argv[6]))
