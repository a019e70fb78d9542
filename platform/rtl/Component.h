#pragma once
// Components: objects with an owner that frees them, a name unique among the owner's
// components, and notifications when a peer comes or goes.

#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

enum TOperation { opInsert, opRemove };

enum TComponentStateItem {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance
};
using TComponentState = EnumSet<TComponentStateItem, csDesignInstance>;

enum TComponentStyleItem { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
using TComponentStyle = EnumSet<TComponentStyleItem, csTransient>;

class TComponent;
using TGetChildProc = std::function<void(TComponent* child)>;

class TComponent : public TPersistent {
  VELMORA_CLASS(TComponent, TPersistent)

 public:
  using CreateArg = TComponent*;

  // The owner, when given, takes the new component and frees it with itself.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TComponent* Components(int index) const;
  // Position in the owner's list; -1 without an owner.
  int ComponentIndex() const;
  void SetComponentIndex(int index);
  // Moves a component to this owner (leaving its previous one).
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  // Frees every owned component, the last first.
  void DestroyComponents();
  // The owned component of that name, ignoring case; nullptr for none or an empty name.
  TComponent* FindComponent(const String& name) const;

  const String& Name() const { return name_; }
  // Raises EComponentError for a name that is not an identifier or that another
  // component of the same owner has.
  virtual void SetName(const String& newName);
  NativeInt Tag() const { return tag_; }
  void SetTag(NativeInt tag) { tag_ = tag; }
  Integer DesignInfo() const { return designInfo_; }
  void SetDesignInfo(Integer designInfo) { designInfo_ = designInfo; }

  TComponentState ComponentState() const { return state_; }
  TComponentStyle ComponentStyle() const { return style_; }
  // A sub-component is part of its owner's state (an owned option object) rather than
  // a peer it refers to; it is stored with its owner's properties.
  void SetSubComponent(bool isSubComponent);
  // Sets csDestroying here and in every owned component.
  void Destroying();

  // Asks to be told (Notification opRemove) when the component is freed; symmetric, so
  // the other side is told when this one goes.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // The components a stored description holds as children of this one, in order; a
  // root hands out the components it owns that have no other parent.
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
  // The component this one is placed in (a control's parent, a band's page); the form
  // reader sets it from the nesting of the description.
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetChildOwner() { return nullptr; }
  virtual TComponent* GetChildParent() { return this; }

  // After all stored properties are read: leaves csLoading, so that deferred work
  // (opening a connection that was stored as connected) may run.
  virtual void Loaded();
  virtual void Notification(TComponent* component, TOperation operation);

  // Name (not stored as a property: the description carries it) and Tag.
  static void DefinePublished(TPublishedTable& table);

 protected:
  virtual void SetParentComponent(TComponent*) {}
  void SetDesigning(bool designing, bool setChildren = true);
  void SetAncestor(bool ancestor);
  void SetInline(bool isInline);
  virtual void ValidateRename(TComponent* component, const String& currentName, const String& newName);
  void IncludeState(TComponentStateItem item) { state_.Include(item); }
  void ExcludeState(TComponentStateItem item) { state_.Exclude(item); }

  friend class TReader;
  friend class TWriter;

 private:
  void insertIntoList(TComponent* component);
  void removeFromList(TComponent* component);
  void changeName(const String& newName);
  void notifyFreeClients();

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  // Owned components by name ignoring case, for FindComponent on large forms.
  std::unordered_map<String, TComponent*, SameTextHash, SameTextEqual> byName_;
  std::vector<TComponent*> freeNotifies_;
  String name_;
  NativeInt tag_ = 0;
  Integer designInfo_ = 0;
  TComponentState state_;
  TComponentStyle style_{csInheritable};
};

// Forms, data modules and frames register a finder so that a stored reference
// "Form.Component" can be resolved across roots.
using TFindGlobalComponent = std::function<TComponent*(const String& name)>;
// Returns a handle for UnRegisterFindGlobalComponentProc.
int RegisterFindGlobalComponentProc(TFindGlobalComponent proc);
void UnRegisterFindGlobalComponentProc(int handle);
// The first registered finder's answer; nullptr when none knows the name.
TComponent* FindGlobalComponent(const String& name);

}  // namespace velmora::rtl
