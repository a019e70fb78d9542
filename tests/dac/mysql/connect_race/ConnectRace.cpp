// A fresh process whose threads make their first connects at the same moment, then each
// insert their rows and read them back. Arguments: the process number, the thread count and
// the rows per thread; the server comes from VELMORA_TEST_MYSQL. Exit status 0 when every
// thread saw all its rows, 1 with the reasons on standard error otherwise.
#include <barrier>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"
#include "tests/support/MariaDb.h"

using namespace velmora;
using namespace velmora::dac;

int main(int argc, char** argv) {
  const auto settings = velmora::testing::MariaDbFromEnvironment();
  if (!settings || argc != 4) {
    std::cerr << "usage: VELMORA_TEST_MYSQL=... connect_race <process> <threads> <rows>\n";
    return 2;
  }
  const int process = std::stoi(argv[1]);
  const int threads = std::stoi(argv[2]);
  const int rows = std::stoi(argv[3]);
  std::barrier start(threads);
  std::mutex errorsLock;
  std::vector<std::string> errors;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      try {
        TMyConnection connection(nullptr);
        connection.SetServer(rtl::UTF8ToString(settings->host));
        connection.SetPort(settings->port);
        connection.SetUsername(rtl::UTF8ToString(settings->user));
        connection.SetPassword(rtl::UTF8ToString(settings->password));
        connection.SetDatabase(u"velmora_test");
        connection.SetLoginPrompt(false);
        start.arrive_and_wait();
        connection.Connect();
        TMyCommand insert(nullptr);
        insert.SetConnection(&connection);
        insert.SQL().SetText(u"INSERT INTO connect_race (process, thread, n) VALUES (:p, :t, :n)");
        TMyQuery select(nullptr);
        select.SetConnection(&connection);
        select.SQL().SetText(u"SELECT COUNT(*) AS c FROM connect_race WHERE process = :p AND thread = :t");
        for (int n = 0; n < rows; ++n) {
          insert.ParamByName(u"p")->SetAsInteger(process);
          insert.ParamByName(u"t")->SetAsInteger(t);
          insert.ParamByName(u"n")->SetAsInteger(n);
          insert.Execute();
          select.ParamByName(u"p")->SetAsInteger(process);
          select.ParamByName(u"t")->SetAsInteger(t);
          select.Open();
          const int seen = select.FieldByName(u"c")->AsInteger();
          select.Close();
          if (seen != n + 1) throw std::runtime_error("row " + std::to_string(n) + " read back " + std::to_string(seen));
        }
      } catch (const rtl::Exception& e) {
        std::lock_guard guard(errorsLock);
        errors.push_back("thread " + std::to_string(t) + ": " + rtl::StringToUTF8(e.Message()));
      } catch (const std::exception& e) {
        std::lock_guard guard(errorsLock);
        errors.push_back("thread " + std::to_string(t) + ": " + e.what());
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& error : errors) std::cerr << error << "\n";
  return errors.empty() ? 0 : 1;
}
