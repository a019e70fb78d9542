#pragma once
// Turns a report object tree into report XML and back, and one object into an attribute
// text and back. The published properties of each class are the vocabulary; this unit
// fixes the rules common to all of them.
//
// Reading never stops at a bad attribute: its message goes to Errors (each distinct text
// once) and the next attribute is read. An element of an unregistered class adds "Cannot
// find class <name>" and is skipped with everything below it. Malformed XML raises
// TfrxInvalidXMLException from the XML layer.

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "report/core/frxClass.h"

namespace velmora::report {

class TfrxXMLItem;
class TfrxXMLDocument;

struct TfrxFixupItem {
  rtl::TPersistent* Obj = nullptr;
  const rtl::TPropInfo* PropInfo = nullptr;
  String Value;
};

// One attribute of an attribute text with the way to it: the classes of the objects passed
// through and the property leading on from each, the class of the object it lands on, what
// it sets there and its value converted.
struct TfrxAttributeStep {
  enum class TKind { Skip, Error, Left, Top, Width, Height, ObjectText, ListText, PropData, Ordinal, Float, Fixup,
                     VariantText, StringText };
  TKind Kind = TKind::Skip;
  // A nested name whose way ended before its last part sets nothing.
  bool BrokenWay = false;
  std::vector<std::pair<const rtl::TClassInfo*, const rtl::TPropInfo*>> Way;
  // For a way of one part that is a component's font or a view's frame: the part, fetched
  // without the published table's way to it.
  rtl::TObject* (*PartOf)(rtl::TObject& owner) = nullptr;
  // In a template, steps taking equal ways share a number; 0 for no way.
  std::size_t WayNumber = 0;
  const rtl::TClassInfo* Target = nullptr;
  const rtl::TPropInfo* Prop = nullptr;
  // For an Ordinal or StringText step on a font or frame: the property's setter, called
  // without the published table's way to it.
  void (*Setter)(rtl::TPersistent& target, const TfrxAttributeStep& step) = nullptr;
  rtl::Int64 Ordinal = 0;
  rtl::Extended Number = 0;
  // The decoded value, the error message, or the property data in hex.
  String Text;
  // The attribute as written, applied the long way when a later object takes another way.
  String Name;
  String Value;
};

// An object's class and attribute text ("Class a=\"1\" b=\"2\""), taken apart on the first
// read of an object from it so that later reads of objects of that class only run the
// setters.
class TfrxAttributeTemplate {
 public:
  explicit TfrxAttributeTemplate(String text) : FText(std::move(text)) {}
  const String& Text() const { return FText; }

 private:
  friend class TfrxXMLSerializer;
  String FText;
  const rtl::TClassInfo* FClass = nullptr;
  // What FClass is, asked once for all objects read from the template.
  bool FComponentClass = false;
  bool FReportClass = false;
  bool FRecorded = false;
  bool FOldFormat = false;
  std::vector<TfrxAttributeStep> FSteps;
};

// One attribute of an attribute text: its name and its value as written, both pointing
// into the text.
using TfrxAttributeText = std::pair<std::u16string_view, std::u16string_view>;

class TfrxXMLSerializer {
 public:
  using TfrxGetAncestorEvent = std::function<void(const String& componentName, rtl::TPersistent*& ancestor)>;
  using TfrxCustomDataEvent = std::function<void(TfrxXMLItem* item)>;

  // The stream of ReadRootComponent, WriteRootComponent, ReadComponent and WriteComponent;
  // not owned, may be nullptr for attribute texts only.
  explicit TfrxXMLSerializer(rtl::TStream* stream);
  ~TfrxXMLSerializer();
  TfrxXMLSerializer(const TfrxXMLSerializer&) = delete;
  TfrxXMLSerializer& operator=(const TfrxXMLSerializer&) = delete;

  // The attribute text of one object; prefix goes before every name (nested objects).
  String ObjToXML(rtl::TPersistent* obj, const String& prefix = String(), rtl::TPersistent* ancestor = nullptr);
  // Applies an attribute text, in text order: a later attribute overrides an earlier one.
  void XMLToObj(const String& s, rtl::TPersistent* obj);

  void WriteRootComponent(TfrxComponent* root, bool saveChildren = true, TfrxXMLItem* xmlItem = nullptr,
                          bool streaming = false);
  void ReadRootComponent(TfrxComponent* root, TfrxXMLItem* xmlItem = nullptr);
  // As ReadRootComponent of an element of root's class without children, its attributes
  // those of the template, applied as recorded on the first read.
  void ReadRootComponent(TfrxComponent* root, TfrxAttributeTemplate& attributes);
  // Class name, then the attribute text.
  String WriteComponentStr(TfrxComponent* c, TfrxComponent* ancestor = nullptr);
  // A new object of the named class owned by root; nullptr for a blank text. An
  // unregistered class raises EClassNotFound.
  TfrxComponent* ReadComponentStr(TfrxComponent* root, const String& s, bool dontFixup = false);
  // As ReadComponentStr of base's text followed by more, with base's attributes applied as
  // recorded on the first read.
  TfrxComponent* ReadComponentStr(TfrxComponent* root, TfrxAttributeTemplate& base, const String& more,
                                  bool dontFixup = false);
  // One self-contained element "<Class attributes/>" on Stream.
  void WriteComponent(TfrxComponent* c, TfrxComponent* ancestor = nullptr);
  TfrxComponent* ReadComponent(TfrxComponent* root);
  // Applies an attribute text to any persistent object and resolves its references.
  void ReadPersistentStr(rtl::TComponent* root, rtl::TPersistent* obj, const String& s);
  void CopyFixupList(std::vector<TfrxFixupItem>* fixList) const;
  // References collected by XMLToObj, set to the objects of those names now.
  void ResolveFixups();
  // Pending references to an object that was renamed follow it.
  void RenameFixups(const String& oldName, const String& newName);

  rtl::TStringList& Errors() { return FErrors; }
  TfrxComponent* Owner() const { return FOwner; }
  void SetOwner(TfrxComponent* value) { FOwner = value; }
  rtl::TStream* Stream() const { return FStream; }
  const std::vector<TfrxFixupItem>& Fixups() const { return FFixups; }
  bool SerializeDefaultValues() const { return FSerializeDefaultValues; }
  void SetSerializeDefaultValues(bool value) { FSerializeDefaultValues = value; }
  bool OldFormat() const { return FOldFormat; }
  void SetOldFormat(bool value) { FOldFormat = value; }
  bool HandleNestedProperties() const { return FHandleNestedProperties; }
  void SetHandleNestedProperties(bool value) { FHandleNestedProperties = value; }
  bool SaveAncestorOnly() const { return FSaveAncestorOnly; }
  void SetSaveAncestorOnly(bool value) { FSaveAncestorOnly = value; }
  bool IgnoreName() const { return FIgnoreName; }
  void SetIgnoreName(bool value) { FIgnoreName = value; }

  TfrxGetAncestorEvent OnGetAncestor;
  TfrxCustomDataEvent OnGetCustomDataEvent;
  TfrxCustomDataEvent OnSaveCustomDataEvent;

 private:
  void AddFixup(rtl::TPersistent* obj, const rtl::TPropInfo* prop, const String& value);
  void ClearFixups() { FFixups.clear(); }
  void ReadPropData(rtl::TPersistent* obj, const String& hex);
  String WritePropData(rtl::TPersistent* obj, rtl::TPersistent* ancestor);
  void addError(const String& message);
  // objClass is obj's class.
  void applyAttribute(rtl::TPersistent* obj, const rtl::TClassInfo* objClass, std::u16string_view name,
                      std::u16string_view value);
  // What name="value" does on obj as it stands; conversion errors raise.
  void compileAttribute(rtl::TPersistent* obj, std::u16string_view name, std::u16string_view value,
                        TfrxAttributeStep& step) const;
  // What the name does on obj as it stands, less the value: the kind, the way and the property.
  void resolveAttribute(rtl::TPersistent* obj, std::u16string_view name, TfrxAttributeStep& step) const;
  // The value converted for the resolved step; lastName is the name's part after its last
  // dot. Conversion errors raise.
  void convertValue(std::u16string_view lastName, std::u16string_view value, TfrxAttributeStep& step) const;
  // False when obj does not lead the step's way.
  bool applyStep(rtl::TPersistent* obj, const TfrxAttributeStep& step);
  // The object the step's way leads to from obj, of class objClass; nullptr when it leads
  // nowhere.
  rtl::TPersistent* wayTarget(rtl::TPersistent* obj, const rtl::TClassInfo* objClass, const TfrxAttributeStep& step);
  // Sets the step on the object its way reached, of the step's target class; false when it
  // sets nothing there after all.
  bool setStep(rtl::TPersistent* current, const TfrxAttributeStep& step);
  // objectTextFollows: the caller sets the object's text next, so the template's need not be.
  void applyTemplate(rtl::TPersistent* obj, TfrxAttributeTemplate& base, bool objectTextFollows);
  // classInfo is a component class; reportClass tells whether it is a report's.
  TfrxComponent* readComponent(TfrxComponent* root, const rtl::TClassInfo& classInfo, bool reportClass,
                               bool dontFixup, const std::function<void(TfrxComponent*)>& read);
  String decodeText(std::u16string_view value, bool fromUtf8Bytes) const;
  String propertyText(rtl::TPersistent* obj, rtl::TPersistent* ancestor, const rtl::TPropInfo& prop,
                      const String& prefix);
  void readElement(TfrxXMLItem* element, TfrxComponent* parent, std::vector<TfrxComponent*>& read);
  void writeElement(TfrxComponent* c, TfrxXMLItem* element, bool saveChildren, bool streaming, bool isRoot);
  rtl::TComponent* findReference(const String& name);

  rtl::TStringList FErrors;
  // Names without a dot resolved on objects of each class; each step holds the value it
  // was last applied with.
  std::unordered_map<const rtl::TClassInfo*, std::vector<TfrxAttributeStep>> resolvedNames_;
  const rtl::TClassInfo* lastResolvedClass_ = nullptr;
  std::vector<TfrxAttributeStep>* lastResolved_ = nullptr;
  std::vector<TfrxAttributeText> moreAttributes_;
  std::vector<TfrxFixupItem> FFixups;
  TfrxComponent* FOwner = nullptr;
  bool FSerializeDefaultValues = false;
  rtl::TStream* FStream;
  bool FOldFormat = false;
  bool FHandleNestedProperties = false;
  bool FSaveAncestorOnly = false;
  bool FIgnoreName = false;
};

// Collections kept in files of their own (variables, style sheets): one "item" child per
// collection item holding the item's attributes as the serializer writes them.
void WriteCollectionItems(rtl::TCollection& collection, TfrxXMLItem* parent);
// Reads every "item" child into a new item of target, which the caller passes empty and
// swaps in only once the whole read succeeded. An attribute that cannot be set does not stop
// the read; the texts of such errors are returned, one a line, empty when there were none.
String ReadCollectionItems(TfrxXMLItem* parent, bool oldXMLFormat, rtl::TCollection& target);

}  // namespace velmora::report
