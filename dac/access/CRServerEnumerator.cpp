// Server enumerator base and the network manager's keyword search with its cache.
#include "dac/access/CRServerEnumerator.h"

#include "dac/core/MemData.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"

namespace velmora::dac {

using namespace velmora::rtl;

// ---- TCRServerEnumerator ----

bool TCRServerEnumerator::SetProp(Integer Prop, const Variant&) {
  VELMORA_ASSERT(false, IntToStr(Prop));
  return false;
}

bool TCRServerEnumerator::GetProp(Integer Prop, Variant&) {
  VELMORA_ASSERT(false, IntToStr(Prop));
  return false;
}

void TCRServerEnumerator::GetServerList(TStrings& List) { List.Clear(); }

// ---- the search threads ----

// Looks for the keywords among the services of one computer; every failure only means the
// computer is not recorded.
class TCRServiceNamesThread : public TThread {
 public:
  TCRServiceNamesThread(TCRNetManager& Manager, const String& Server, const String& Keywords)
      : manager_(Manager), FServer(Server), FKeywords(Keywords) {
    SetPriority(tpHighest);
  }

 protected:
  // Each keyword line is looked for as a substring of the lower-cased service and display names,
  // but is itself compared unchanged: "db" finds "MyDbService", "Db" finds nothing.
  void Execute() override {
    try {
      FServiceNames = TCRNetManager::GetServiceNames(FServer);
      TStringList keywords;
      keywords.SetText(FKeywords);
      for (const TCRServiceInfo& service : FServiceNames) {
        const String name = LowerCase(service.ServiceName);
        const String display = LowerCase(service.DisplayName);
        for (Integer i = 0; i < keywords.Count(); ++i) {
          const String keyword = keywords.Strings(i);
          if (name.find(keyword) != String::npos || display.find(keyword) != String::npos) {
            // The key is the whole Keywords text, not the line that matched, because GetServerList
            // looks the answer up by that same text. One hit settles the computer.
            manager_.cacheServer(FKeywords, FServer);
            return;
          }
        }
      }
    } catch (const std::exception&) {
      // A computer that cannot be asked is left out of the cache.
    }
  }

 private:
  TCRNetManager& manager_;
  String FServer;
  String FKeywords;
  TCRServicesInfo FServiceNames;
};

// Asks every computer at once and waits for all; frees itself at the end and signals Done.
class TCRServicesThread : public TThread {
 public:
  TCRServicesThread(TCRNetManager& Manager, const TStrings& List, const String& Keywords,
                    std::shared_ptr<TSimpleEvent> Done)
      : manager_(Manager), FKeywords(Keywords), done_(std::move(Done)) {
    // Copied because the caller's list is a local that may be gone after a time-out while this
    // thread still runs.
    FList.Assign(const_cast<TStrings*>(&List));
  }

 protected:
  void Execute() override {
    std::vector<std::unique_ptr<TCRServiceNamesThread>> threads;
    try {
      for (Integer i = 0; i < FList.Count(); ++i) {
        threads.push_back(std::make_unique<TCRServiceNamesThread>(manager_, FList.Strings(i), FKeywords));
        threads.back()->Start();
      }
    } catch (const std::exception&) {
      // Computers whose thread could not start are not searched.
    }
    // The search threads use the manager too, so they must all have ended before searchEnded lets
    // its destructor go on.
    for (auto& thread : threads) thread->WaitFor();
    threads.clear();
    done_->SetEvent();
    // Must stay the last use of the manager: once the count is 0, a waiting destructor may finish.
    manager_.searchEnded();
  }

 private:
  TCRNetManager& manager_;
  TStringList FList;
  String FKeywords;
  std::shared_ptr<TSimpleEvent> done_;
};

// ---- TCRNetManager ----

TCRNetManager::~TCRNetManager() {
  // A search can outlive the call that started it and still write to the cache, so destruction
  // blocks until the count is 0, however long the computers take to answer.
  std::unique_lock<std::mutex> lock(searchesLock_);
  searchesEnded_.wait(lock, [this] { return searches_ == 0; });
  lock.unlock();
  ClearCachedServerList();
}

TCRServicesInfo TCRNetManager::GetServiceNames(const String&) { return {}; }

TCRServiceStatus TCRNetManager::GetServiceStatus(const String&, const String&) {
  throw Exception(SServiceStatusNotSupported);
}

void TCRNetManager::ServiceStart(const String&, const String&, const String&) {
  throw Exception(SServiceStartNotSupported);
}

void TCRNetManager::ServiceStop(const String&, const String&) { throw Exception(SServiceStopNotSupported); }

void TCRNetManager::GetServerList(TStrings& List) { List.Clear(); }

void TCRNetManager::searchStarted() {
  std::lock_guard<std::mutex> lock(searchesLock_);
  ++searches_;
}

void TCRNetManager::searchEnded() {
  std::lock_guard<std::mutex> lock(searchesLock_);
  --searches_;
  // Notifying with the lock held keeps the woken destructor from destroying the condition variable
  // during this call.
  searchesEnded_.notify_all();
}

void TCRNetManager::cacheServer(const String& Keywords, const String& Server) {
  std::lock_guard<TCriticalSection> lock(FServicesCS);
  if (FCachedServerList == nullptr) {
    FCachedServerList = std::make_unique<TStringList>();
    FCachedServerList->SetCaseSensitive(false);
    FCachedServerList->SetSorted(true);
  }
  Integer index = 0;
  // Two levels: the outer list maps a Keywords text to its own sorted list of servers, made at the
  // first hit. Find works on sorted lists, and both ignore case, so "HOST1" and "host1" are one
  // entry.
  if (!FCachedServerList->Find(Keywords, index)) {
    auto* servers = new TStringList;
    servers->SetCaseSensitive(false);
    servers->SetSorted(true);
    index = FCachedServerList->AddObject(Keywords, servers);
  }
  auto* servers = static_cast<TStringList*>(FCachedServerList->Objects(index));
  Integer at = 0;
  if (!servers->Find(Server, at)) servers->Add(Server);
}

void TCRNetManager::ClearCachedServerList() {
  std::lock_guard<TCriticalSection> lock(FServicesCS);
  if (FCachedServerList == nullptr) return;
  // The inner lists were created with new in cacheServer and are owned through these object
  // pointers, so they go before the outer list.
  for (Integer i = 0; i < FCachedServerList->Count(); ++i) delete FCachedServerList->Objects(i);
  FCachedServerList.reset();
}

// Refreshes the cache when it is too old, then answers from it. With CacheTimeout 5, a call 5000
// ms after the last refresh still reuses the cache and one at 5001 ms searches again. A Timeout of
// 0 gives an empty list without a search or a look at the cache.
void TCRNetManager::GetServerList(TStrings& List, const String& Keywords, Cardinal Timeout, Cardinal CacheTimeout) {
  if (Timeout == 0) {
    List.Clear();
    return;
  }
  NotifyBusyBegin();
  TStringList found;
  found.SetCaseSensitive(false);
  found.SetSorted(true);
  try {
    // Unsigned subtraction stays right across the counter's wrap.
    if (GetTickCount() - FLastTickCount > static_cast<UInt64>(CacheTimeout) * 1000) {
      GetServerList(found);
      found.Add(u"localhost");
      // Shared with the thread, which may signal it long after this call has timed out and
      // returned.
      auto done = std::make_shared<TSimpleEvent>();
      auto thread = std::make_unique<TCRServicesThread>(*this, found, Keywords, done);
      // Counted before the start, so even a thread that ends at once finds its search counted. If
      // Start fails, Execute never runs and the count is taken back here.
      searchStarted();
      try {
        thread->Start();
      } catch (...) {
        searchEnded();
        throw;
      }
      // The search goes on after a time-out and still fills the cache.
      TThread::Detach(std::move(thread));
      done->WaitFor(Timeout * 1000);
      // Taken after the wait and also after a time-out, so the cache period starts here and a slow
      // search is not started again by the next call.
      FLastTickCount = GetTickCount();
    }
    // Late search threads may still be adding servers, so the lock covers both the lookup and the
    // copy.
    std::lock_guard<TCriticalSection> lock(FServicesCS);
    if (FCachedServerList != nullptr) {
      // Once any cache exists, keywords without an entry give an empty answer. With no cache, the
      // computers listed by the refresh stay in the result, which on this platform is just
      // "localhost".
      found.Clear();
      Integer index = 0;
      if (FCachedServerList->Find(Keywords, index))
        found.AddStrings(static_cast<TStringList*>(FCachedServerList->Objects(index)));
    }
  } catch (...) {
    NotifyBusyEnd();
    throw;
  }
  List.Assign(&found);
  NotifyBusyEnd();
}

TCRNetManager& CRNetManager() {
  static TCRNetManager manager;
  return manager;
}

}  // namespace velmora::dac
