#!/usr/bin/env python3
"""HTTP/1.1 peer for the client tests, on 127.0.0.1:<port>.

GET/POST /echo            200, body = the raw request head and body bytes as received
/data?n=N&mode=M          N pattern bytes; M = length | chunked | close; header X-Sha256
/chain?n=N                302 to /chain?n=N-1 until 0, then the echo
/a/b/abs                  302 to "/target/exact?x=1"
/rel/dir/page             302 to "next" (relative)
/self                     302 to this very address
/other                    302 to http://localhost:<port>/echo
/status?code=C            that status, no body; /305 carries a Location
/retry?key=K&after=S      503 with "Retry-After: S" the first time per key, then the echo
/busy                     503 without Retry-After, body "busy"
/bad?key=K&fails=N        502 N times per key, then the echo
/missing                  404 with the body "missing here"
/drop                     the echo, then the connection is closed
/postdrop                 reads the body, counts it, closes without an answer
/badversion               counts itself, answers "HTTP/1 200 OK" and closes
/stats                    "connections=<n> postdrops=<n> badversions=<n>"
"""
import hashlib
import socket
import sys
import threading
import time

from loopback_server import serve_forever

lock = threading.Lock()
state = {"connections": 0, "postdrops": 0, "badversions": 0}
counters = {}


def pattern(n):
    block = bytes((i * 7 + i // 251) & 0xFF for i in range(65536))
    out = bytearray()
    while len(out) < n:
        out += block[: n - len(out)]
    return bytes(out)


def read_line(f):
    line = f.readline(70000)
    return line


def read_request(f, conn=None):
    head = b""
    line = read_line(f)
    if not line:
        return None
    head += line
    headers = {}
    while True:
        line = read_line(f)
        if not line:
            return None
        head += line
        if line in (b"\r\n", b"\n"):
            break
        k, _, v = line.decode("latin-1").partition(":")
        headers[k.strip().lower()] = v.strip()
    # The client may wait for this before its body; the final answer follows the body.
    if conn is not None and headers.get("expect", "").lower() == "100-continue":
        conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    body = b""
    raw_body = b""
    if headers.get("transfer-encoding", "").lower() == "chunked":
        while True:
            size_line = read_line(f)
            raw_body += size_line
            size = int(size_line.split(b";")[0].strip(), 16)
            if size == 0:
                raw_body += read_line(f)
                break
            chunk = f.read(size)
            body += chunk
            raw_body += chunk + f.read(2)
    elif "content-length" in headers:
        body = f.read(int(headers["content-length"]))
        raw_body = body
    method, target, _ = head.split(b"\r\n")[0].decode("latin-1").split(" ", 2)
    return method, target, headers, head, raw_body, body


def respond(conn, code, reason, body=b"", extra=None, mode="length"):
    lines = ["HTTP/1.1 %d %s" % (code, reason)]
    for k, v in (extra or []):
        lines.append("%s: %s" % (k, v))
    if mode == "length":
        lines.append("Content-Length: %d" % len(body))
    elif mode == "chunked":
        lines.append("Transfer-Encoding: chunked")
    elif mode == "close":
        lines.append("Connection: close")
    data = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
    if mode == "chunked":
        conn.sendall(data)
        for i in range(0, len(body), 32768):
            piece = body[i:i + 32768]
            conn.sendall(b"%X\r\n" % len(piece) + piece + b"\r\n")
        conn.sendall(b"0\r\n\r\n")
    else:
        conn.sendall(data + body)


def query_of(target):
    path, _, query = target.partition("?")
    params = dict(p.partition("=")[::2] for p in query.split("&") if p)
    return path, params


def serve(conn):
    with lock:
        state["connections"] += 1
    f = conn.makefile("rb")
    try:
        while True:
            request = read_request(f, conn)
            if request is None:
                return
            method, target, headers, head, raw_body, body = request
            path, params = query_of(target)
            echo = head + raw_body
            host = headers.get("host", "")
            if path == "/data":
                n = int(params["n"])
                data = pattern(n)
                mode = params.get("mode", "length")
                respond(conn, 200, "OK", data, [("X-Sha256", hashlib.sha256(data).hexdigest())], mode)
                if mode == "close":
                    return
            elif path == "/chain":
                n = int(params["n"])
                if n == 0:
                    respond(conn, 200, "OK", echo)
                else:
                    respond(conn, 302, "Found", b"", [("Location", "/chain?n=%d" % (n - 1))])
            elif path == "/a/b/abs":
                respond(conn, 302, "Found", b"", [("Location", "/target/exact?x=1")])
            elif path == "/rel/dir/page":
                respond(conn, 302, "Found", b"", [("Location", "next")])
            elif path == "/self":
                respond(conn, 302, "Found", b"", [("Location", "http://%s/self" % host)])
            elif path == "/other":
                port = host.rpartition(":")[2]
                respond(conn, 302, "Found", b"", [("Location", "http://localhost:%s/echo" % port)])
            elif path == "/status":
                code = int(params["code"])
                extra = [("Location", "http://127.0.0.1:1/")] if code == 305 else []
                if code == 304:
                    conn.sendall(b"HTTP/1.1 304 Not Modified\r\nContent-Length: 20\r\n\r\n")
                else:
                    respond(conn, code, "Status", b"", extra)
            elif path == "/retry":
                with lock:
                    seen = counters.get(params["key"], 0)
                    counters[params["key"]] = seen + 1
                if seen == 0:
                    respond(conn, 503, "Service Unavailable", b"later", [("Retry-After", params["after"])])
                else:
                    respond(conn, 200, "OK", echo)
            elif path == "/busy":
                respond(conn, 503, "Service Unavailable", b"busy")
            elif path == "/bad":
                with lock:
                    seen = counters.get(params["key"], 0)
                    counters[params["key"]] = seen + 1
                if seen < int(params["fails"]):
                    respond(conn, 502, "Bad Gateway", b"")
                else:
                    respond(conn, 200, "OK", str(seen).encode())
            elif path == "/missing":
                respond(conn, 404, "Not Found", b"missing here")
            elif path == "/drop":
                respond(conn, 200, "OK", echo)
                return
            elif path == "/postdrop":
                with lock:
                    state["postdrops"] += 1
                return
            elif path == "/badversion":
                with lock:
                    state["badversions"] += 1
                conn.sendall(b"HTTP/1 200 OK\r\n\r\n")
                return
            elif path == "/interim":
                # Interim answers nobody asked for, then the answer: in one send or one by one.
                heads = [b"HTTP/1.1 100 Continue\r\n\r\n",
                         b"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"]
                final = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(echo) + echo
                if params.get("split") == "1":
                    for part in heads:
                        conn.sendall(part)
                        time.sleep(0.05)
                    conn.sendall(final)
                else:
                    conn.sendall(b"".join(heads) + final)
            elif path == "/stats":
                with lock:
                    text = "connections=%d postdrops=%d badversions=%d" % (
                        state["connections"], state["postdrops"], state["badversions"])
                respond(conn, 200, "OK", text.encode())
            else:
                respond(conn, 200, "OK", echo)
    except (ConnectionError, ValueError):
        return
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


if __name__ == "__main__":
    serve_forever(int(sys.argv[1]), serve)
