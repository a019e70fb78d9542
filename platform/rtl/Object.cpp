/*
 * Gives objects process-wide ids and finds living objects by them, and holds the out-of-line half
 * of class references. An object enters the shared table when registerLive first numbers it and
 * leaves it in ~TObject; both of these and FindLiveObject take the table's lock. Class references
 * compare names along their parent_ chain and create instances through a stored function.
 */
#include "platform/rtl/Object.h"

#include <mutex>
#include <unordered_map>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

struct LiveObjects {
  std::mutex lock;
  std::unordered_map<std::uint64_t, TObject*> byId;
  // Starts at 1 because 0 in objectId_ means that no id has been given yet.
  std::uint64_t nextId = 1;
};

LiveObjects& liveObjects() {
  // Never destroyed: objects may outlive static destruction order.
  static auto* objects = new LiveObjects;
  return *objects;
}

}  // namespace

namespace detail {
void raiseInvalidCast() { throw EInvalidCast(u"Invalid class typecast"); }
}  // namespace detail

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
  // A class without a DefinePublished of its own inherits its parent's static member, so both hold
  // the same pointer; nullptr then keeps the parent's properties from being published a second
  // time.
  return parent_ != nullptr && parent_->publish_ == publish_ ? nullptr : publish_;
}

detail::MethodsFunction TClassInfo::OwnMethods() const {
  return parent_ != nullptr && parent_->methods_ == methods_ ? nullptr : methods_;
}

const TClassInfo& TObject::StaticClass() {
  static const TClassInfo info(u"TObject", nullptr, detail::createFunctionFor<TObject>());
  return info;
}

TObject::~TObject() {
  const std::uint64_t id = objectId_.load(std::memory_order_acquire);
  if (id == 0) return;
  auto& objects = liveObjects();
  std::lock_guard guard(objects.lock);
  objects.byId.erase(id);
}

std::uint64_t TObject::registerLive() const {
  auto& objects = liveObjects();
  std::lock_guard guard(objects.lock);
  // Two threads may hand the same object out at once: the first one names it.
  std::uint64_t id = objectId_.load(std::memory_order_relaxed);
  if (id != 0) return id;
  id = objects.nextId++;
  objects.byId.emplace(id, const_cast<TObject*>(this));
  // Stored after the entry exists, and with release order, so a thread that reads the id without
  // the lock can already find the object.
  objectId_.store(id, std::memory_order_release);
  return id;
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
