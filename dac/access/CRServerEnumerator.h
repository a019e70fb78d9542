#pragma once
// Server lists for the login dialog: the abstract server enumerator a provider specializes,
// and the process-wide network manager that lists computers and services and finds the
// computers running a matching database service.
//
// This platform has no service control manager and no network browse list: service and
// computer listings are empty, and reading a service's status, starting and stopping one
// raise "<what> is not supported on this platform". The keyword search still runs its
// threads and cache over those listings.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Threads.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

using rtl::String;

inline constexpr const char16_t* SServiceStatusNotSupported = u"Service status is not supported on this platform";
inline constexpr const char16_t* SServiceStartNotSupported = u"Starting a service is not supported on this platform";
inline constexpr const char16_t* SServiceStopNotSupported = u"Stopping a service is not supported on this platform";

class TCRServerEnumerator : public rtl::TObject {
 public:
  TCRServerEnumerator() = default;
  // No property id is known here: an assertion with the id, then False.
  virtual bool SetProp(rtl::Integer Prop, const rtl::Variant& Value);
  virtual bool GetProp(rtl::Integer Prop, rtl::Variant& Value);
  // Clears List; a provider lists its servers.
  virtual void GetServerList(rtl::TStrings& List);
};

template <class T>
std::unique_ptr<TCRServerEnumerator> ServerEnumeratorClassOf() {
  return std::make_unique<T>();
}

enum TCRServiceStatus {
  ssStopped,
  ssStartPending,
  ssStopPending,
  ssRunning,
  ssContinuePending,
  ssPausePending,
  ssPaused
};

struct TCRServiceInfo {
  String ServiceName;
  String DisplayName;
  TCRServiceStatus Status = ssStopped;
};
using TCRServicesInfo = std::vector<TCRServiceInfo>;

class TCRNetManager : public rtl::TObject {
 public:
  TCRNetManager() = default;
  // Waits for the searches still running, then clears the cache.
  ~TCRNetManager() override;
  TCRNetManager(const TCRNetManager&) = delete;
  TCRNetManager& operator=(const TCRNetManager&) = delete;

  // Every service of the computer; empty here.
  static TCRServicesInfo GetServiceNames(const String& Server);
  static TCRServiceStatus GetServiceStatus(const String& Server, const String& ServiceName);
  static void ServiceStart(const String& Server, const String& ServiceName, const String& ParamStr = String());
  static void ServiceStop(const String& Server, const String& ServiceName);
  // The computers of the local network; empty here.
  static void GetServerList(rtl::TStrings& List);

  // The computers running a service whose name holds one of the Keywords lines (lower
  // case). A refresh (more than CacheTimeout seconds after the last) lists the computers
  // and "localhost" and searches them on threads, waiting at most Timeout seconds; the
  // answer is the cache for Keywords once one exists, else the refreshed computers.
  void GetServerList(rtl::TStrings& List, const String& Keywords, rtl::Cardinal Timeout, rtl::Cardinal CacheTimeout);
  void ClearCachedServerList();

  // The tick count of the last refresh; 0 before the first.
  rtl::Cardinal LastTickCount() const { return FLastTickCount; }

 private:
  friend class TCRServiceNamesThread;
  friend class TCRServicesThread;

  // Records Server under the Keywords text.
  void cacheServer(const String& Keywords, const String& Server);
  void searchStarted();
  void searchEnded();

  rtl::TCriticalSection FServicesCS;
  std::unique_ptr<rtl::TStringList> FCachedServerList;
  rtl::Cardinal FLastTickCount = 0;
  std::mutex searchesLock_;
  std::condition_variable searchesEnded_;
  int searches_ = 0;
};

// The process-wide manager.
TCRNetManager& CRNetManager();

}  // namespace velmora::dac
