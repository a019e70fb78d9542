/*
 * Checks how TPersistent copies between objects. Assign() on the target leads to AssignTo() on the
 * source, so the source's class decides which targets it accepts, and a target it does not know
 * goes on to the base, which raises EConvertError naming both classes. The two settings families
 * differ only in how strict that decision is.
 */
#include "platform/rtl/Persistent.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/rtl/Exceptions.h"

namespace velmora::rtl {
namespace {

// The proxy settings copy only into their exact class; the HTTP options copy into any
// descendant. Both fall back to the base, which refuses.
class TProxySettings : public TPersistent {
  VELMORA_CLASS(TProxySettings, TPersistent)
 public:
  String Host;

 protected:
  void AssignTo(TPersistent* dest) override {
    // The null test must come first, since typeid on a null pointer's target throws
    // std::bad_typeid. typeid gives the target's real class, so a TDerivedProxySettings does not
    // match.
    if (dest != nullptr && typeid(*dest) == typeid(TProxySettings)) {
      static_cast<TProxySettings*>(dest)->Host = Host;
      return;
    }
    TPersistent::AssignTo(dest);
  }
};

class TDerivedProxySettings : public TProxySettings {
  VELMORA_CLASS(TDerivedProxySettings, TProxySettings)
};

class THttpSettings : public TPersistent {
  VELMORA_CLASS(THttpSettings, TPersistent)
 public:
  String Url;

 protected:
  void AssignTo(TPersistent* dest) override {
    // dynamic_cast accepts descendants and turns null into null, so a null target also falls
    // through to the base.
    if (auto* http = dynamic_cast<THttpSettings*>(dest)) {
      http->Url = Url;
      return;
    }
    TPersistent::AssignTo(dest);
  }
};

class TDerivedHttpSettings : public THttpSettings {
  VELMORA_CLASS(TDerivedHttpSettings, THttpSettings)
};

TEST(Assign, ExactClassAndDescendantRules) {
  TProxySettings proxy;
  proxy.Host = u"gate";
  TProxySettings sameClass;
  sameClass.Assign(&proxy);
  EXPECT_EQ(sameClass.Host, u"gate");

  TDerivedProxySettings derivedProxy;
  try {
    derivedProxy.Assign(&proxy);
    FAIL() << "no exception";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), u"Cannot assign a TProxySettings to a TDerivedProxySettings");
  }
  // A refused copy leaves the target as it was.
  EXPECT_EQ(derivedProxy.Host, u"");

  THttpSettings http;
  http.Url = u"http://order";
  TDerivedHttpSettings derivedHttp;
  derivedHttp.Assign(&http);
  EXPECT_EQ(derivedHttp.Url, u"http://order");
}

TEST(Assign, UnrelatedClassesAndNilAreRefused) {
  struct Case {
    TPersistent* source;
    const char16_t* message;
  };
  THttpSettings http;
  TProxySettings proxy;
  // A null source has no AssignTo() to call, so the target's side must refuse it, with nil in
  // place of a class name.
  const Case cases[] = {{&http, u"Cannot assign a THttpSettings to a TProxySettings"},
                        {nullptr, u"Cannot assign a nil to a TProxySettings"}};
  for (const auto& c : cases) {
    try {
      proxy.Assign(c.source);
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
}

}  // namespace
}  // namespace velmora::rtl
