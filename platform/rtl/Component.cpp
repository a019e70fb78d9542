/*
 * Maintains a tree of components in which an owner lists its children, indexes the named ones by
 * name and frees them when it is destroyed. Insertion and renaming are validated before the list
 * and index change, and arrivals and removals are announced down the owner's subtree through
 * Notification. Separate free-notification links, held on both sides, tell components outside that
 * subtree when a partner goes. Destruction marks the subtree, informs linked clients, frees the
 * children and finally leaves the owner. A process-wide, mutex-guarded list of finder procedures
 * resolves names globally.
 */
#include "platform/rtl/Component.h"

#include <algorithm>
#include <mutex>

#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

bool isIdentStart(Char c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }

bool isValidIdent(const String& ident) {
  // The empty check must come first, as both ident[0] and begin() + 1 need a first character. Only
  // ASCII counts: Edit1 passes, 1Edit does not.
  if (ident.empty() || !isIdentStart(ident[0])) return false;
  return std::all_of(ident.begin() + 1, ident.end(),
                     [](Char c) { return isIdentStart(c) || (c >= u'0' && c <= u'9'); });
}

[[noreturn]] void raiseListIndex(int index) {
  throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

struct GlobalFinders {
  std::mutex lock;
  int nextHandle = 1;
  std::vector<std::pair<int, TFindGlobalComponent>> procs;
};

GlobalFinders& globalFinders() {
  // Allocated once and never deleted, so the registry stays usable by code that runs during static
  // destruction.
  static auto* finders = new GlobalFinders;
  return *finders;
}

}  // namespace

// The owner's opInsert notification is sent from here, before any descendant's constructor body
// has run, so handlers can rely only on the TComponent part of the new component.
TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Also reached by a plain delete; then clients hear of the removal from here.
  Destroying();
  notifyFreeClients();
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::BeforeDestruction() {
  // Clients clear their references while this object is still whole, so a client may
  // still look at what kind of component is going.
  Destroying();
  notifyFreeClients();
}

void TComponent::notifyFreeClients() {
  // Both halves of the link are cut before the client is called, so the loop always advances and
  // the client holds no link back to this object. The list is read again on each pass because a
  // handler may change it.
  while (!freeNotifies_.empty()) {
    TComponent* client = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& back = client->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    if (back.empty()) client->state_.Exclude(csFreeNotification);
    client->Notification(this, opRemove);
  }
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) raiseListIndex(index);
  return components_[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& list = owner_->components_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TComponent::SetComponentIndex(int index) {
  if (owner_ == nullptr) return;
  auto& list = owner_->components_;
  const int current = ComponentIndex();
  // Out-of-range positions are clamped, not refused: in a list of four, 9 becomes 3 and -2 becomes
  // 0.
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (index == current) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, this);
}

void TComponent::InsertComponent(TComponent* component) {
  // Validation runs before the component leaves its old owner, so a name clash throws with both
  // owners unchanged. The empty current name makes any non-empty name count as new and be looked
  // up.
  ValidateRename(component, String(), component->name_);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  insertIntoList(component);
  if (state_.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Sent while the component is still listed and still has its owner, so the walk reaches the
  // component itself too.
  Notification(component, opRemove);
  removeFromList(component);
}

void TComponent::insertIntoList(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  if (!component->name_.empty()) byName_.emplace(component->name_, component);
}

void TComponent::removeFromList(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  if (!component->name_.empty()) {
    const auto found = byName_.find(component->name_);
    // The entry is erased only if it points to this component; one held by another component under
    // that name stays.
    if (found != byName_.end() && found->second == component) byName_.erase(found);
  }
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Children go last to first. Detaching a child first clears its owner_, so its destructor
    // skips RemoveComponent and this owner gets no opRemove for it; it also shortens the list,
    // which ends the loop.
    removeFromList(last);
    TObject::Free(last);
  }
}

TComponent* TComponent::FindComponent(const String& name) const {
  if (name.empty()) return nullptr;
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second;
}

void TComponent::SetName(const String& newName) {
  if (name_ == newName) return;
  if (!newName.empty() && !isValidIdent(newName)) {
    throw EComponentError(u"''" + newName + u"'' is not a valid component name");
  }
  if (owner_ != nullptr) {
    owner_->ValidateRename(this, name_, newName);
  } else {
    // Without an owner there are no siblings to clash with, and the null component skips the
    // lookup.
    ValidateRename(nullptr, name_, newName);
  }
  changeName(newName);
}

void TComponent::changeName(const String& newName) {
  if (owner_ != nullptr) {
    // The old key must go while name_ still holds it; after the assignment below, nothing here
    // would know which entry to erase.
    if (!name_.empty()) owner_->byName_.erase(name_);
    if (!newName.empty()) owner_->byName_[newName] = this;
  }
  name_ = newName;
}

void TComponent::ValidateRename(TComponent* component, const String& currentName, const String& newName) {
  // Checked on insertion as well as on renaming, so that the name index never holds
  // two components under one name.
  if (component != nullptr && !newName.empty() && !SameText(currentName, newName)) {
    TComponent* holder = FindComponent(newName);
    if (holder != nullptr && holder != component) {
      throw EComponentError(u"A component named " + newName + u" already exists");
    }
  }
  // At design time the check climbs through the owners for as long as each one is designing, so a
  // name must also be free among the components of those outer owners.
  if (state_.Contains(csDesigning) && owner_ != nullptr) owner_->ValidateRename(component, currentName, newName);
}

void TComponent::SetSubComponent(bool isSubComponent) {
  if (isSubComponent) {
    style_.Include(csSubComponent);
  } else {
    style_.Exclude(csSubComponent);
  }
}

void TComponent::Destroying() {
  // BeforeDestruction and the destructor both call this, and an owner may have marked the
  // component already; the flag makes later calls return at once without walking the children
  // again.
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* component : components_) component->Destroying();
}

// Links both components to each other. A.FreeNotification(B) stores B, then B stores A and calls
// back; A now finds B in its list and the recursion stops. Storing before calling is what ends it.
void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
    component->FreeNotification(this);
  }
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  const auto found = std::find(freeNotifies_.begin(), freeNotifies_.end(), component);
  if (found == freeNotifies_.end()) return;
  // Erased before the partner is called, so that its call back finds nothing and returns.
  freeNotifies_.erase(found);
  component->RemoveFreeNotification(this);
  if (freeNotifies_.empty()) state_.Exclude(csFreeNotification);
}

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

void TComponent::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TComponent, Name).Type(TypeInfoTComponentName()).Stored(false);
  VELMORA_PROPERTY(table, TComponent, Tag).Default(0);
}

void TComponent::Loaded() { state_.Exclude(csLoading); }

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Runs at every level of the walk, so each component reached drops its own link to the one being
  // removed.
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Owned components may be freed by a handler further down; walk by index.
  for (std::size_t i = components_.size(); i-- > 0;) {
    // If a handler shrinks the list from five to two while i is 4, indexes 3 and 2 are skipped and
    // the walk resumes at 1.
    if (i < components_.size()) components_[i]->Notification(component, operation);
  }
}

void TComponent::SetDesigning(bool designing, bool setChildren) {
  if (designing) {
    state_.Include(csDesigning);
  } else {
    state_.Exclude(csDesigning);
  }
  if (setChildren) {
    for (TComponent* component : components_) component->SetDesigning(designing);
  }
}

void TComponent::SetAncestor(bool ancestor) {
  if (ancestor) {
    state_.Include(csAncestor);
  } else {
    state_.Exclude(csAncestor);
  }
  for (TComponent* component : components_) component->SetAncestor(ancestor);
}

void TComponent::SetInline(bool isInline) {
  if (isInline) {
    state_.Include(csInline);
  } else {
    state_.Exclude(csInline);
  }
}

int RegisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  auto& finders = globalFinders();
  std::lock_guard guard(finders.lock);
  // Handles start at 1 and are not reused after unregistering, so an old handle cannot remove a
  // newer entry.
  const int handle = finders.nextHandle++;
  finders.procs.emplace_back(handle, std::move(proc));
  return handle;
}

void UnRegisterFindGlobalComponentProc(int handle) {
  auto& finders = globalFinders();
  std::lock_guard guard(finders.lock);
  std::erase_if(finders.procs, [handle](const auto& entry) { return entry.first == handle; });
}

TComponent* FindGlobalComponent(const String& name) {
  // The procedures are copied under the lock and called after it is released, so one may register
  // or unregister finders without deadlocking. A procedure unregistered meanwhile can therefore
  // still be called from this copy. They are asked in registration order and the first non-null
  // answer wins.
  std::vector<TFindGlobalComponent> procs;
  {
    auto& finders = globalFinders();
    std::lock_guard guard(finders.lock);
    for (const auto& entry : finders.procs) procs.push_back(entry.second);
  }
  for (const auto& proc : procs) {
    if (TComponent* found = proc(name)) return found;
  }
  return nullptr;
}

}  // namespace velmora::rtl
