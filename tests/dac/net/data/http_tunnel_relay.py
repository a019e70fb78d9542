#!/usr/bin/env python3
"""Tunnel relay for the HTTP tunnel transport tests, on 127.0.0.1:<port>.

Script actions (query "a"): c opens the TCP connection to s:p for connection id "id";
t answers "OK:" relay number LF keep-alive seconds LF; w relays the POST body; r answers
"OK:" and the bytes waiting (waits for the first one); s answers "OK:" when bytes wait,
else "NO:"; l keeps alive; x closes. Every action is logged with its body size.

Control paths: /control?answer=TEXT makes the next w, r, t or l answer TEXT instead;
/control?refuse=N answers the next N starts with "403 Refused by relay";
/control?keepalive=N sets the seconds of the test answer; /control?stream=MODE makes the next t
answer stream on without end, chunked or to the close, after a valid answer (MODE good-chunked,
good-close, for one answer) or after "OK:" alone (MODE bad-chunked, bad-close, for every answer
until stream=none); /log gives the log.
"""
import select
import socket
import sys
import threading
import time

from loopback_server import serve_forever

lock = threading.Lock()
relays = {}
by_id = {}
log = []
settings = {"answer": None, "refuse": 0, "keepalive": 60, "next": 1, "stream": None}


def unquote(text):
    out = bytearray()
    i = 0
    raw = text.encode("latin-1")
    while i < len(raw):
        if raw[i:i + 1] == b"%" and i + 2 < len(raw) + 1:
            out.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8")


def read_request(f):
    line = f.readline(65536)
    if not line:
        return None
    headers = {}
    while True:
        h = f.readline(65536)
        if not h:
            return None
        if h in (b"\r\n", b"\n"):
            break
        k, _, v = h.decode("latin-1").partition(":")
        headers[k.strip().lower()] = v.strip()
    body = f.read(int(headers.get("content-length", "0")))
    method, target, _ = line.decode("latin-1").split(" ", 2)
    path, _, query = target.partition("?")
    params = {}
    for item in query.split("&"):
        if item:
            k, _, v = item.partition("=")
            params[k] = unquote(v)
    return method, path, params, body


def answer(conn, body, code=200, reason="OK"):
    conn.sendall(b"HTTP/1.1 %d %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" %
                 (code, reason.encode(), len(body)) + body)


def note(entry):
    with lock:
        log.append(entry)


def override():
    with lock:
        text = settings["answer"]
        settings["answer"] = None
    return text


def stream_on(conn, mode, valid):
    """A test answer that never ends: the client has to stop reading and drop it."""
    kind, _, framing = mode.partition("-")
    first = valid if kind == "good" else b"OK:"
    filler = b"x" * 65536
    deadline = time.monotonic() + 60
    try:
        if framing == "chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            conn.sendall(b"%X\r\n%s\r\n" % (len(first), first))
            while time.monotonic() < deadline:
                conn.sendall(b"%X\r\n%s\r\n" % (len(filler), filler))
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + first)
            while time.monotonic() < deadline:
                conn.sendall(filler)
    except OSError:
        pass
    note("t streamed")


def act(conn, params, body):
    action = params.get("a")
    if action == "c":
        note("c")
        with lock:
            refuse = settings["refuse"] > 0
            if refuse:
                settings["refuse"] -= 1
        if refuse:
            answer(conn, b"", 403, "Refused by relay")
            return
        target = socket.create_connection((params["s"], int(params["p"])))
        with lock:
            number = settings["next"]
            settings["next"] += 1
            relays[number] = target
            by_id[params["id"]] = number
        answer(conn, b"OK:")
        return
    if action == "t":
        note("t")
        with lock:
            number = by_id.get(params.get("id"))
            seconds = settings["keepalive"]
        if number is None:
            answer(conn, b"", 404, "Unknown connection")
            return
        with lock:
            stream = settings["stream"]
            if stream is not None and stream.startswith("good"):
                settings["stream"] = None
        if stream is not None:
            stream_on(conn, stream, b"OK:%d\n%d\n" % (number, seconds))
            return
        text = override()
        answer(conn, text.encode() if text is not None else b"OK:%d\n%d\n" % (number, seconds))
        return
    with lock:
        target = relays.get(int(params.get("port", "0")))
    if target is None:
        answer(conn, b"ER:unknown relay")
        return
    if action == "s":
        note("s")
        readable, _, _ = select.select([target], [], [], 2)
        answer(conn, b"OK:" if readable else b"NO:")
        return
    if action == "x":
        note("x")
        with lock:
            relays.pop(int(params["port"]), None)
        target.close()
        answer(conn, b"OK:")
        return
    note("%s %d" % (action, len(body)))
    text = override()
    if text is not None:
        answer(conn, text.encode())
        return
    if action == "w":
        target.sendall(body)
        answer(conn, b"OK:")
    elif action == "r":
        select.select([target], [], [], 30)
        data = target.recv(1 << 20)
        answer(conn, b"OK:" + data)
    elif action == "l":
        answer(conn, b"OK:")
    else:
        answer(conn, b"ER:unknown action")


def serve(conn):
    try:
        request = read_request(conn.makefile("rb"))
        if request is None:
            return
        _, path, params, body = request
        if path == "/control":
            with lock:
                if "answer" in params:
                    settings["answer"] = params["answer"]
                if "refuse" in params:
                    settings["refuse"] = int(params["refuse"])
                if "stream" in params:
                    settings["stream"] = None if params["stream"] == "none" else params["stream"]
                if "keepalive" in params:
                    settings["keepalive"] = int(params["keepalive"])
            answer(conn, b"done")
        elif path == "/log":
            with lock:
                text = "\n".join(log)
            answer(conn, text.encode())
        else:
            act(conn, params, body)
    except (OSError, ValueError):
        pass
    finally:
        conn.close()


if __name__ == "__main__":
    serve_forever(int(sys.argv[1]), serve)
