#include "platform/rtl/Object.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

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

namespace detail {
void raiseInvalidOwner() { throw EInvalidCast(u"Invalid class typecast"); }
}  // namespace detail

bool TClassInfo::InheritsFrom(const TClassInfo* ancestor) const {
  for (const TClassInfo* info = this; info != nullptr; info = info->parent_) {
    if (info == ancestor) return true;
  }
  return false;
}

bool TClassInfo::InheritsFrom(const String& ancestorName) const {
  for (const TClassInfo* info = this; info != nullptr; info = info->parent_) {
    if (SameText(info->name_, ancestorName)) return true;
  }
  return false;
}

bool TClassInfo::IsInstance(const TObject* object) const {
  return object != nullptr && object->ClassType()->InheritsFrom(this);
}

TObject* TClassInfo::Create(TObject* owner) const {
  if (create_ == nullptr) throw EAbstractError(u"Cannot create an instance of the abstract class " + name_);
  return create_(owner);
}

detail::PublishFunction TClassInfo::OwnPublished() const {
  return parent_ != nullptr && parent_->publish_ == publish_ ? nullptr : publish_;
}

detail::MethodsFunction TClassInfo::OwnMethods() const {
  return parent_ != nullptr && parent_->methods_ == methods_ ? nullptr : methods_;
}

const TClassInfo& TObject::StaticClass() {
  static const TClassInfo info(u"TObject", nullptr, detail::createFunctionFor<TObject>());
  return info;
}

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

void TObject::Free(TObject* object) {
  if (object == nullptr) return;
  object->BeforeDestruction();
  delete object;
}

TObject* TObject::FindLiveObject(std::uint64_t objectId) {
  auto& objects = liveObjects();
  std::lock_guard guard(objects.lock);
  const auto found = objects.byId.find(objectId);
  return found == objects.byId.end() ? nullptr : found->second;
}

}  // namespace velmora::rtl
