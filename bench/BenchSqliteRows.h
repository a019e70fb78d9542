#pragma once
// The SQLite file of 1,000,000 five-column rows the record set and dataset benchmarks read,
// made once per process and removed at exit.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::bench {

inline const char* const kBenchRowsSelect = "SELECT id, qty, price, name, note FROM bench_rows";

inline const std::string& BenchRowsFile() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string file = std::string(folder && *folder ? folder : "/tmp") + "/velmora-bench-XXXXXX.db";
    const int fd = ::mkstemps(file.data(), 3);
    if (fd >= 0) ::close(fd);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name VARCHAR(40), "
                 "note VARCHAR(20));"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                 "INSERT INTO bench_rows SELECT i, i % 17, i / 100.0, 'meal ' || i, 'note' FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    static const std::string removeAtExit = file;
    std::atexit([] { std::remove(removeAtExit.c_str()); });
    return file;
  }();
  return path;
}

}  // namespace velmora::bench
