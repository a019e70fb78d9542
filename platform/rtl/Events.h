#pragma once
// Method pointers: an event is an (object, member function) pair that callers can test,
// compare and clear, so a handler can be removed again by the same pair it was set with.

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/rtl/Exceptions.h"

namespace velmora::rtl {

class TObject;

template <typename Signature>
class Event;

template <typename R, typename... Args>
class Event<R(Args...)> {
 public:
  Event() = default;
  Event(std::nullptr_t) {}

  // Equal to another event made from the same object and the same member function.
  template <typename T>
  Event(T* object, R (T::*method)(Args...)) : object_(object), invoke_(&invokeMember<T, decltype(method)>) {
    storeMethod(method);
  }
  template <typename T>
  Event(const T* object, R (T::*method)(Args...) const)
      : object_(const_cast<T*>(object)), invoke_(&invokeMember<const T, decltype(method)>) {
    storeMethod(method);
  }

  // A free function or lambda. Copies of this event compare equal to it; an event made
  // separately from the same lambda does not, as two lambdas cannot be told apart.
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Event> &&
                                        !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                        std::is_invocable_r_v<R, F&, Args...>>>
  Event(F&& function) {
    // A null function pointer leaves the event unassigned, as a nil handler would.
    if constexpr (std::is_pointer_v<std::decay_t<F>>)
      if (function == nullptr) return;
    function_ = std::make_shared<std::function<R(Args...)>>(std::forward<F>(function));
    invoke_ = &invokeFunction;
  }

  explicit operator bool() const { return invoke_ != nullptr; }

  R operator()(Args... args) const {
    VELMORA_ASSERT(invoke_ != nullptr, u"Call of an unassigned event");
    return invoke_(*this, std::forward<Args>(args)...);
  }

  // The object the handler runs on; nullptr for a function or an unassigned event.
  void* Data() const { return object_; }

  friend bool operator==(const Event& a, const Event& b) {
    return a.invoke_ == b.invoke_ && a.object_ == b.object_ && a.method_ == b.method_ &&
           a.function_ == b.function_;
  }

 private:
  // Member function pointers of any class fit in two words on this ABI.
  using MethodBytes = std::array<unsigned char, 2 * sizeof(void*)>;
  using Invoker = R (*)(const Event&, Args&&...);

  template <typename Method>
  void storeMethod(Method method) {
    static_assert(sizeof(Method) <= sizeof(MethodBytes));
    std::memcpy(method_.data(), &method, sizeof(Method));
  }

  template <typename T, typename Method>
  static R invokeMember(const Event& self, Args&&... args) {
    Method method;
    std::memcpy(&method, self.method_.data(), sizeof(Method));
    return (static_cast<T*>(self.object_)->*method)(std::forward<Args>(args)...);
  }

  static R invokeFunction(const Event& self, Args&&... args) {
    return (*self.function_)(std::forward<Args>(args)...);
  }

  void* object_ = nullptr;
  MethodBytes method_{};
  std::shared_ptr<std::function<R(Args...)>> function_;
  Invoker invoke_ = nullptr;
};

using TNotifyEvent = Event<void(TObject* sender)>;
using TThreadMethod = Event<void()>;

}  // namespace velmora::rtl
