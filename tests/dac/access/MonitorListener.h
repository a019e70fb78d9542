/*
 * Runs a python3 child process as the receiving end for a monitor client and lets a test wait for
 * what arrived. The output file is the only channel back: the child appends lines to it, and each
 * query reads the whole file again. Lines survive Stop and Start, so a test that restarts the
 * listener has to remember how many there were. Waiting works by polling, with a time limit, so a
 * missing message ends in a false result and not in a hang.
 */
#pragma once
// A python3 stand-in for the outside TCP monitor program: it listens on a loopback port,
// decodes the client's frames and prints each as one JSON line (with the frame's bytes in
// hexadecimal) to a file the test reads.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"

// posix_spawn wants the environment passed explicitly, and POSIX leaves declaring this variable to
// the program.
extern char** environ;

namespace velmora::dac::testing {

// Numbers are 4 bytes, big-endian, and strings carry their byte length in front. Type 6 is a bare
// type number; types 1, 2, 4 and 5 share process id, event and description. The raw bytes are
// reset for each frame, so "hex" covers exactly one, type included. Connections are served one
// after another, and an unknown type ends the process with an uncaught ValueError. SO_REUSEADDR
// lets a restarted listener bind the same port at once.
inline const char* const kMonitorListenerScript = R"PY(
import json, socket, struct, sys
port, out = int(sys.argv[1]), open(sys.argv[2], "a", buffering=1)
def emit(obj): out.write(json.dumps(obj, separators=(",", ":")) + "\n")
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port)); server.listen(4)
emit({"listening": port})
class Reader:
    def __init__(self, conn): self.conn, self.raw = conn, b""
    def take(self, n):
        data = b""
        while len(data) < n:
            chunk = self.conn.recv(n - len(data))
            if not chunk: raise EOFError
            data += chunk
        self.raw += data
        return data
    def int(self): return struct.unpack(">i", self.take(4))[0]
    def card(self): return struct.unpack(">I", self.take(4))[0]
    def str(self): return self.take(self.int()).decode("utf-8")
    def params(self): return [[self.str() for _ in range(4)] for _ in range(self.int())]
def event_fields(r, m):
    m["pid"], m["event"], m["desc"] = r.int(), r.int(), r.str()
conn_no = 0
while True:
    conn, _ = server.accept(); conn_no += 1
    emit({"conn": conn_no, "open": True})
    r = Reader(conn)
    try:
        while True:
            r.raw = b""
            m = {"conn": conn_no, "type": r.int()}
            t = m["type"]
            if t in (1, 2, 4, 5): event_fields(r, m)
            if t == 2: m["exe"] = r.str()
            elif t == 4:
                m["id"], m["time"], m["objid"], m["objname"] = r.int(), r.card(), r.int(), r.str()
                m["objtype"], m["objtypename"], m["parentid"], m["parentname"] = r.int(), r.str(), r.int(), r.str()
                m["parenttype"], m["parenttypename"], m["sql"] = r.int(), r.str(), r.str()
                m["params"] = r.params(); m["stack"] = [r.str() for _ in range(r.int())]
            elif t == 5:
                m["id"], m["time"], m["failed"], m["error"] = r.int(), r.card(), r.int(), r.str()
                m["params"] = r.params(); m["rows"] = r.int()
            elif t not in (1, 6): raise ValueError("unknown message type %d" % t)
            m["hex"] = r.raw.hex().upper()
            emit(m)
    except (EOFError, ConnectionError):
        emit({"conn": conn_no, "closed": True})
    conn.close()
)PY";

class MonitorListener {
 public:
  explicit MonitorListener(int port) : port_(port) {}
  ~MonitorListener() { Stop(); }
  // A copy would hold the same process id and stop the child a second time.
  MonitorListener(const MonitorListener&) = delete;
  MonitorListener& operator=(const MonitorListener&) = delete;

  // Starts the listener and waits until it listens; false when it did not come up.
  bool Start() {
    // A running child still holds the port, so it has to go first; this also makes Start usable as
    // a restart.
    Stop();
    const std::string outPath = output_.Path();
    std::vector<std::string> args{"/usr/bin/python3", script_.Path(), std::to_string(port_), outPath};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn. The null after them marks the end of the list.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Counted before the spawn, so that a "listening" line from an earlier run cannot pass for the
    // new one: with 5 old lines, at least a sixth is needed.
    const std::size_t before = Lines().size();
    // After a failed spawn the id is unspecified, so it is reset to keep Stop from signalling some
    // other process.
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    return pid_ > 0 && WaitForLine([&](const std::vector<std::string>& lines) {
             return lines.size() > before && lines.back().find("\"listening\"") != std::string::npos;
           });
  }

  void Stop() {
    // Beyond skipping a child that never started, this keeps kill from getting 0 or -1, which
    // address whole groups of processes.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(velmora::testing::ReadFileBytes(output_.Path()));
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

  // Lines holding all the given pieces.
  std::vector<std::string> Matching(std::initializer_list<std::string> pieces) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      bool all = true;
      for (const std::string& piece : pieces) all = all && line.find(piece) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  }

  // Polls the output until the condition holds or ten seconds pass.
  bool WaitForLine(const std::function<bool(const std::vector<std::string>&)>& condition) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition(Lines())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look for a line that came during the final sleep. A condition with side effects may
    // therefore run once more after the deadline.
    return condition(Lines());
  }
  bool WaitFor(std::initializer_list<std::string> pieces) const {
    return WaitForLine([&](const std::vector<std::string>&) { return !Matching(pieces).empty(); });
  }

 private:
  int port_;
  // Both files last as long as the object, so each Start reuses them. The destructor stops the
  // child before these members are destroyed.
  velmora::testing::TempFile script_{kMonitorListenerScript, ".py"};
  velmora::testing::TempFile output_{"", ".jsonl"};
  pid_t pid_ = -1;
};

}  // namespace velmora::dac::testing
