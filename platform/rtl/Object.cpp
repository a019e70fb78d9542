#include "platform/rtl/Object.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace velmora::rtl {

namespace {

struct LiveObjects {
  std::mutex lock;
  std::unordered_map<std::uint64_t, TObject*> byId;
};

LiveObjects& liveObjects() {
  // Never destroyed: objects may outlive static destruction order.
  static auto* objects = new LiveObjects;
  return *objects;
}

std::atomic<std::uint64_t> nextObjectId{1};

}  // namespace

TObject::TObject() : objectId_(nextObjectId.fetch_add(1, std::memory_order_relaxed)) {
  auto& objects = liveObjects();
  std::lock_guard guard(objects.lock);
  objects.byId.emplace(objectId_, this);
}

TObject::~TObject() {
  auto& objects = liveObjects();
  std::lock_guard guard(objects.lock);
  objects.byId.erase(objectId_);
}

TObject* TObject::FindLiveObject(std::uint64_t objectId) {
  auto& objects = liveObjects();
  std::lock_guard guard(objects.lock);
  const auto found = objects.byId.find(objectId);
  return found == objects.byId.end() ? nullptr : found->second;
}

}  // namespace velmora::rtl
