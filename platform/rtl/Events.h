#pragma once
// Method pointers: an event is an (object, member function) pair that callers can test,
// compare and clear, so a handler can be removed again by the same pair it was set with.
//
// How a class offers an event, in every layer: a public data member of an Event type,
// named as the event (OnClick, BeforeOpen), assigned as `object.OnClick = handler;` and
// published with VELMORA_EVENT. An event that is published has a named type, declared
// with VELMORA_EVENT_TYPE, so that stored handlers are checked against it by name. Where
// assigning a handler must act at once (a timer starts a fresh period), the member is a
// HookedEvent that tells its owner; callers still just assign it. Accessor pairs for
// events are not used.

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
            typename = std::enable_if_t<!std::is_base_of_v<Event, std::decay_t<F>> &&
                                        !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                                        std::is_invocable_r_v<R, F&, Args...>>>
  Event(F&& function) {
    // A null function pointer leaves the event unassigned, as a nil handler would.
    if constexpr (std::is_pointer_v<std::decay_t<F>>)
      if (function == nullptr) return;
    function_ = std::make_shared<std::function<R(Args...)>>(std::forward<F>(function));
    invoke_ = &invokeFunction;
  }

  // The plain event type, also for members of a derived event type such as HookedEvent.
  using EventType = Event;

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

// An event member whose owner acts on every assignment. The owner passes the hook when it
// constructs the member; an assignment runs the hook instead of storing, and the hook
// stores the handler with Store, so the owner can act before and after. The hook must not
// outlive the owner, which is why such members cannot be copied with their owner.
template <typename Signature>
class HookedEvent : public Event<Signature> {
 public:
  using Hook = std::function<void(Event<Signature> handler)>;
  explicit HookedEvent(Hook assign) : assign_(std::move(assign)) {}
  HookedEvent(const HookedEvent&) = delete;

  HookedEvent& operator=(Event<Signature> handler) {
    assign_(std::move(handler));
    return *this;
  }
  HookedEvent& operator=(const HookedEvent& other) {
    return *this = static_cast<const Event<Signature>&>(other);
  }
  // For the owner's hook: stores without running the hook.
  void Store(Event<Signature> handler) { Event<Signature>::operator=(std::move(handler)); }

 private:
  Hook assign_;
};

// Declares an event type that can be published: an alias of Event<Signature> and the
// name the type information gives it. Type information finds the name through the
// signature's parameter types, so place the declaration in the namespace of one of them
// (rtl for signatures made of rtl types only). One name per signature: a second name for
// the same signature does not compile.
#define VELMORA_EVENT_TYPE(Name, ...)                          \
  using Name = ::velmora::rtl::Event<__VA_ARGS__>;             \
  inline const char16_t* EventTypeName(Name*) { return u"" #Name; }

VELMORA_EVENT_TYPE(TNotifyEvent, void(TObject* sender))
using TThreadMethod = Event<void()>;

}  // namespace velmora::rtl
