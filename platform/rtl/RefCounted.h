#pragma once
// Intrusive reference counting for objects shared by several holders.

#include <atomic>
#include <utility>

#include "platform/rtl/Object.h"

namespace velmora::rtl {

// The one reference-counting base: Ref holders, by-reference Variants and the record
// store's shared values all count through it. Starts with no holder unless a descendant
// says its creator holds the first reference. The count is atomic because holders on
// different threads (pools, receive threads) release independently.
class TInterfacedObject : public TObject {
  VELMORA_CLASS(TInterfacedObject, TObject)

 public:
  TInterfacedObject() = default;

  int AddRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Frees the object when the last reference goes; returns the count left. Releasing an
  // object that has no reference left raises EAssertionFailed.
  int Release() { return dropReference(u"Release"); }
  int RefCount() const { return refCount_.load(std::memory_order_acquire); }

 protected:
  explicit TInterfacedObject(int initialReferences) : refCount_(initialReferences) {}
  // Release under the name a descendant gives it, which the assertion text shows.
  int dropReference(const char16_t* operation);

 private:
  std::atomic<int> refCount_{0};
};

// Holds one reference to any T with AddRef() and Release().
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes a new reference.
  Ref(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  // Takes over a reference the caller already holds (an object created with count 1).
  static Ref Adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  Ref(const Ref& other) : Ref(other.object_) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(other.get()) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace velmora::rtl
