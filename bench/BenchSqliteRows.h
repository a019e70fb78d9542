#pragma once
// SQLite files for the benchmarks: the 1,000,000 five-column rows the record set and dataset
// benchmarks read, made once per process, and empty files of a given schema; all removed at exit.

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmora::bench {

inline const char* const kBenchRowsSelect = "SELECT id, qty, price, name, note FROM bench_rows";

// A new SQLite file under TMPDIR holding Schema, removed at exit.
inline std::string TempSqliteFile(const char* Schema) {
  const char* folder = std::getenv("TMPDIR");
  std::string file = std::string(folder && *folder ? folder : "/tmp") + "/velmora-bench-XXXXXX.db";
  const int fd = ::mkstemps(file.data(), 3);
  if (fd >= 0) ::close(fd);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, Schema, nullptr, nullptr, nullptr);
  sqlite3_close(db);
  static std::vector<std::string> made;
  if (made.empty())
    std::atexit([] {
      for (const std::string& path : made) std::remove(path.c_str());
    });
  made.push_back(file);
  return file;
}

inline const std::string& BenchRowsFile() {
  static const std::string path = TempSqliteFile(
      "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name VARCHAR(40), "
      "note VARCHAR(20));"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
      "INSERT INTO bench_rows SELECT i, i % 17, i / 100.0, 'meal ' || i, 'note' FROM n;");
  return path;
}

}  // namespace velmora::bench
