// Host classes: published properties through the reflection registry, members served by
// call handlers, constructors, and script procedures bound to host events.
#include <gtest/gtest.h>

#include "platform/rtl/Component.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "script/fsInterpreter.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::script {

// Scripts see the ordinal, not the name: saBottom prints as 2, and assigning 1 gives saTop.
enum TScriptAlign { saNone, saTop, saBottom };
VELMORA_ENUM_TYPE(TScriptAlign, saNone, saTop, saBottom)

class TScriptHost : public rtl::TComponent {
  VELMORA_CLASS(TScriptHost, TComponent)

 public:
  using TComponent::TComponent;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  TScriptAlign Align() const { return align_; }
  void SetAlign(TScriptAlign value) { align_ = value; }
  const String& Caption() const { return caption_; }
  void SetCaption(const String& value) { caption_ = value; }
  double Ratio() const { return ratio_; }
  void SetRatio(double value) { ratio_ = value; }
  rtl::Int64 Big() const { return big_; }
  void SetBig(rtl::Int64 value) { big_ = value; }
  rtl::Variant Tag() const { return tag_; }
  void SetTag(const rtl::Variant& value) { tag_ = value; }
  // A plain reference: the host neither owns nor frees the linked component.
  rtl::TComponent* Link() const { return link_; }
  void SetLink(rtl::TComponent* value) { link_ = value; }
  const rtl::TNotifyEvent& OnFire() const { return onFire_; }
  void SetOnFire(const rtl::TNotifyEvent& value) { onFire_ = value; }
  // The event is empty until a script binds it and again after unbinding, so firing must tolerate
  // that.
  void Fire() {
    if (onFire_) onFire_(this);
  }

  // Publishes the accessor pairs under the names scripts use. OnFire needs more than this: the
  // fixture also registers an adapter for it with AddEvent.
  static void DefinePublished(rtl::TPublishedTable& table) {
    VELMORA_PROPERTY(table, TScriptHost, Enabled);
    VELMORA_PROPERTY(table, TScriptHost, Align);
    VELMORA_PROPERTY(table, TScriptHost, Caption);
    VELMORA_PROPERTY(table, TScriptHost, Ratio);
    VELMORA_PROPERTY(table, TScriptHost, Big);
    VELMORA_PROPERTY(table, TScriptHost, Tag);
    VELMORA_PROPERTY(table, TScriptHost, Link);
    VELMORA_PROPERTY(table, TScriptHost, OnFire);
  }

 private:
  bool enabled_ = true;
  TScriptAlign align_ = saBottom;
  String caption_ = u"host";
  double ratio_ = 0.25;
  // Too large for 32 bits, whose signed maximum is 2147483647, so a narrowing step on the way to
  // the script would show.
  rtl::Int64 big_ = 5000000000;
  rtl::Variant tag_ = 7;
  rtl::TComponent* link_ = nullptr;
  rtl::TNotifyEvent onFire_;
};

namespace {

using rtl::Variant;

// The adapter of a notify event: the sender is the procedure's one argument.
class NotifyAdapter : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  // Runs the bound script procedure with the sender wrapped as an object Variant; the argument
  // list must match ArgumentCount.
  void DoEvent(rtl::TObject* sender) { CallHandler({Variant::FromObject(sender)}); }
  // The any holds exactly an rtl::TNotifyEvent, so whoever unpacks it must ask for that type. The
  // event points at this adapter and must be unbound before the adapter is destroyed.
  std::any GetMethod() override { return std::any(rtl::TNotifyEvent(this, &NotifyAdapter::DoEvent)); }
  // A procedure with another number of parameters is refused when bound, as TwoArgs shows below.
  int ArgumentCount() const override { return 1; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler) {
    return std::make_unique<NotifyAdapter>(instance, handler);
  }
};

// A script with a small class tree and one live host object. The host and link are created under
// owner and not deleted here. The script is inherited, so it is destroyed after owner and must
// cope with the host being gone first.
struct HostScript : PrintingScript {
  rtl::TComponent owner{nullptr};
  TScriptHost* host = new TScriptHost(&owner);
  rtl::TComponent* link = new rtl::TComponent(&owner);
  std::vector<std::pair<String, Variant>> listCalls;
  rtl::TObject* constructed = nullptr;

  HostScript() {
    link->SetName(u"Partner");
    host->SetLink(link);
    // Classes are added ancestor first, because the later calls name their parent; TObject has
    // none and passes an empty name.
    TfsClassVariable* object = script.AddClass(&rtl::TObject::StaticClass(), u"");
    object->AddMethod(u"procedure Free", [](rtl::TObject* instance, const rtl::TClassInfo*, const String&, Variant&) {
      rtl::TObject::Free(instance);
      return Variant();
    });
    TfsClassVariable* component = script.AddClass(&rtl::TComponent::StaticClass(), u"TObject");
    // Registered on TComponent but called as Host.Tagline, which shows that methods are inherited
    // through the parent name given to AddClass.
    component->AddMethod(u"function Tagline: String", [](rtl::TObject* instance, const rtl::TClassInfo*, const String&, Variant&) {
      return Variant(u"component " + static_cast<rtl::TComponent*>(instance)->Name());
    });
    TfsClassVariable* hostClass = script.AddClass(&TScriptHost::StaticClass(), u"TComponent");
    hostClass->AddEvent(u"OnFire", &NotifyAdapter::Make);
    TfsClassVariable* list = script.AddClass(&rtl::TStringList::StaticClass(), u"TObject");
    // There is no object yet when a constructor handler runs, so instance is null and the class
    // info says what to create. The result is kept so that a test can see the handler was reached.
    list->AddConstructor(u"constructor Create", [this](rtl::TObject* instance, const rtl::TClassInfo* cls, const String&, Variant&) {
      EXPECT_EQ(instance, nullptr);
      constructed = cls->Create();
      return Variant::FromObject(constructed);
    });
    // One handler serves reading and writing, told apart by the name it receives, ITEMS.GET or
    // ITEMS.SET. It stores nothing and answers a fixed text, so a read shows the handler's value
    // and not one written before.
    list->AddIndexProperty(u"Items", u"Integer", u"String",
                           [this](rtl::TObject*, const rtl::TClassInfo*, const String& name, Variant& params) {
                             listCalls.emplace_back(name, params);
                             return Variant(u"item");
                           });
    host->SetName(u"Host");
    // This is what makes the identifier Host known to scripts; the component name set above is
    // what Tagline reports.
    script.AddObject(u"Host", host);
  }
};

TEST(fsHostClasses, PublishedPropertiesOfEveryKind) {
  HostScript h;
  // The first reads show the initial values of the fields; the assignments then go back through
  // the setters, checked on the C++ side below. Using Enabled as a condition shows that it arrives
  // as a real Boolean.
  EXPECT_EQ(h.run(u"begin\n"
                  u"  Print(Host.Enabled); Print(Host.Align); Print(Host.Caption); Print(Host.Ratio);\n"
                  u"  Print(Host.Big); Print(Host.Tag); Print(Host.Link.Name); Print(Host.Tagline);\n"
                  u"  if Host.Enabled then Print('boolean');\n"
                  u"  Host.Enabled := False; Host.Align := 1; Host.Caption := 'set'; Host.Ratio := 1.5;\n"
                  u"  Host.Big := 6000000000; Host.Tag := 'text'; Host.Link := nil;\n"
                  u"end."),
            "True\n2\nhost\n0.25\n5000000000\n7\nPartner\ncomponent Host\nboolean\n");
  EXPECT_FALSE(h.host->Enabled());
  EXPECT_EQ(h.host->Align(), saTop);
  EXPECT_EQ(h.host->Caption(), u"set");
  EXPECT_EQ(h.host->Ratio(), 1.5);
  EXPECT_EQ(h.host->Big(), 6000000000);
  EXPECT_EQ(h.host->Tag(), Variant(u"text"));
  // The script's nil reaches the setter as a null pointer.
  EXPECT_EQ(h.host->Link(), nullptr);
}

TEST(fsHostClasses, ConstructorsAndIndexedProperties) {
  HostScript h;
  EXPECT_EQ(h.run(u"var L: TStringList;\nbegin\n  L := TStringList.Create;\n  L.Items[3] := 'v';\n"
                  u"  Print(L.Items[3]);\n  L.Free;\nend."),
            "item\n");
  ASSERT_NE(h.constructed, nullptr);
  ASSERT_EQ(h.listCalls.size(), 2u);
  EXPECT_EQ(h.listCalls[0].first, u"ITEMS.SET");
  // A write passes the index first and the assigned value after it, here 3 and 'v'; for the read,
  // element 0 is again the index.
  EXPECT_EQ(rtl::VarArrayGet(h.listCalls[0].second, {0}), Variant(3));
  EXPECT_EQ(rtl::VarArrayGet(h.listCalls[0].second, {1}), Variant(u"v"));
  EXPECT_EQ(h.listCalls[1].first, u"ITEMS.GET");
  EXPECT_EQ(rtl::VarArrayGet(h.listCalls[1].second, {0}), Variant(3));
}

// The handlers of AddPropertyEx get the helper that called them; without a set handler the
// property is read-only.
TEST(fsHostClasses, PropertyHandlersReceiveTheirHelper) {
  HostScript h;
  // The properties are added to the class the fixture registered, before the script using them is
  // compiled.
  TfsClassVariable* hostClass = h.script.FindClass(u"TScriptHost");
  std::vector<std::pair<String, TfsPropertyHelper*>> calls;
  // Width is backed by the caption's length: writing 4 stores "wwww" and reading gives 4 back. The
  // handlers hold calls by reference, so they may run only while that vector exists.
  TfsPropertyHelper* width = hostClass->AddPropertyEx(
      u"Width", u"Integer",
      [&calls](rtl::TObject* instance, const rtl::TClassInfo*, const String& name, TfsPropertyHelper* caller) {
        calls.emplace_back(name, caller);
        return Variant(static_cast<rtl::Integer>(static_cast<TScriptHost*>(instance)->Caption().size()));
      },
      [&calls](rtl::TObject* instance, const rtl::TClassInfo*, const String& name, const Variant& value,
               TfsPropertyHelper* caller) {
        calls.emplace_back(name, caller);
        static_cast<TScriptHost*>(instance)->SetCaption(String(static_cast<std::size_t>(value.AsInteger()), u'w'));
      });
  TfsPropertyHelper* fixed = hostClass->AddPropertyEx(
      u"Fixed", u"Integer", [](rtl::TObject*, const rtl::TClassInfo*, const String&, TfsPropertyHelper*) { return Variant(9); });
  EXPECT_EQ(h.run(u"begin Host.Width := 4; Print(Host.Width); Print(Host.Fixed); end."), "4\n9\n");
  EXPECT_EQ(h.host->Caption(), u"wwww");
  ASSERT_EQ(calls.size(), 2u);
  // Handlers get the name in upper case, however it was declared. The write comes first and the
  // read second, both with the helper that AddPropertyEx returned.
  EXPECT_EQ(calls[0], std::make_pair(String(u"WIDTH"), width));
  EXPECT_EQ(calls[1], std::make_pair(String(u"WIDTH"), width));
  EXPECT_FALSE(width->IsReadOnly);
  EXPECT_TRUE(fixed->IsReadOnly);
}

TEST(fsHostClasses, NumbersAndFreedObjectsAreNoObjects) {
  HostScript h;
  // Both a number and a variable whose object was freed end in a script exception instead of a
  // member access. After Free the variable is not nil by itself, so the script assigns nil before
  // comparing.
  EXPECT_EQ(h.run(u"var v: Variant; L: TStringList;\nbegin\n"
                  u"  v := 5;\n  try Print(v.Caption); except Print(ExceptionMessage); end;\n"
                  u"  L := TStringList.Create; L.Free;\n  try Print(L.Items[0]); except Print(ExceptionMessage); end;\n"
                  u"  L := nil;\n  Print(L = nil);\nend."),
            "Class type required\nClass type required\nTrue\n");
}

TEST(fsHostClasses, EventsBindRunAndUnbind) {
  HostScript h;
  // A string binds a procedure by name. A variable's name and a procedure with two parameters are
  // both refused with the same message, and neither attempt disturbs the binding made before: Fire
  // still reaches Clicked.
  ASSERT_EQ(h.run(u"procedure Clicked(Sender: TObject);\nbegin Print('fired ' + Host.Caption); end;\n"
                  u"procedure TwoArgs(a, b: Integer);\nbegin end;\n"
                  u"var NotAProcedure: Integer;\n"
                  u"begin\n"
                  u"  Host.OnFire := 'Clicked';\n"
                  u"  try Host.OnFire := 'NotAProcedure'; except Print(ExceptionMessage); end;\n"
                  u"  try Host.OnFire := 'TwoArgs'; except Print(ExceptionMessage); end;\n"
                  u"end."),
            "Event handler must be a procedure\nEvent handler must be a procedure\n");
  // Output accumulates across runs, so it is emptied to compare only what Fire prints.
  h.output.clear();
  h.host->Fire();
  EXPECT_EQ(rtl::StringToUTF8(h.output), "fired host\n");

  // The text '0' in place of a procedure name unbinds the event.
  h.script.Lines().SetText(u"begin Host.OnFire := '0'; end.");
  ASSERT_TRUE(h.script.Compile());
  h.script.Execute();
  EXPECT_FALSE(h.host->OnFire());

  // A second compilation adds to the first; only its own main statements should run.
  h.script.Statement().Clear();
  h.output.clear();
  // Here the handler is given with @ instead of as a string. The empty output shows that binding
  // alone does not call it.
  EXPECT_EQ(h.run(u"procedure Again(Sender: TObject);\nbegin Print('again'); end;\nbegin Host.OnFire := @Again; end."), "");
  h.host->Fire();
  EXPECT_EQ(rtl::StringToUTF8(h.output), "again\n");
  // Clearing the script frees the adapter, which unbinds the event.
  h.script.Clear();
  EXPECT_FALSE(h.host->OnFire());
  // Firing with nothing bound must simply do nothing.
  h.host->Fire();
}

TEST(fsHostClasses, AFreedInstanceIsLeftAlone) {
  HostScript h;
  ASSERT_EQ(h.run(u"procedure Clicked(Sender: TObject);\nbegin end;\nbegin Host.OnFire := 'Clicked'; end."), "");
  // The host goes while its adapter still sits in the script. Clear then destroys the adapter,
  // which must not try to unbind the event on the freed object.
  rtl::TObject::Free(h.host);
  h.script.Clear();
}

}  // namespace
}  // namespace velmora::script

namespace velmora::script {
namespace {

TEST(fsHostClasses, NestedWithReadsMembersOfEachLevel) {
  HostScript h;
  // Inside the inner block Name belongs to Link, so Partner is printed and not Host. Once that
  // block ends, Caption means the host's again, and the assignment changes it.
  EXPECT_EQ(h.run(u"begin\n  with Host do\n  begin\n    Print(Caption);\n    with Link do Print(Name);\n"
                  u"    Caption := 'changed';\n  end;\nend."),
            "host\nPartner\n");
  EXPECT_EQ(h.host->Caption(), u"changed");
  // Each with level keeps its object in a script variable of its own, numbered from 0 for the
  // outer block; sharing one would lose Host when the inner block ends.
  EXPECT_NE(h.script.FindLocal(u"_WithList_0"), nullptr);
  EXPECT_NE(h.script.FindLocal(u"_WithList_1"), nullptr);
}

}  // namespace
}  // namespace velmora::script
