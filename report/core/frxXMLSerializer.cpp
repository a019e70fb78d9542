/*
 * Turns the published properties of objects into attribute text and sets them back from such text,
 * for single objects and for whole component trees. Writing compares an object with an optional
 * ancestor and gives the differences, and writeElement repeats this down the tree. Reading
 * resolves an attribute name to a step, converts the value into that step and then sets it;
 * templates keep their steps so that later objects replay them without parsing. References to
 * components are collected as fixups while reading and set by ResolveFixups once the objects they
 * name exist, so that call has to follow the attributes and come before Loaded. Exceptions from
 * single attributes become messages in the shared error list, and reading goes on.
 */
#include "report/core/frxXMLSerializer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <locale.h>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxRes.h"
#include "report/core/frxUnicodeUtils.h"
#include "report/core/frxUtils.h"
#include "report/core/frxXML.h"

namespace velmora::report {

using namespace rtl;

namespace {

bool isStringKind(TTypeKind kind) { return kind == tkString || kind == tkLString || kind == tkWString || kind == tkUString; }

// The lines of a list as one text, less one trailing line break.
String listText(const TStrings& strings) {
  // One break goes, not all of them: "a\r\n\r\n" becomes "a\r\n", so an empty last line survives a
  // round trip.
  String text = strings.Text();
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

// The value has to be escaped by the caller. The leading blank lets results be joined to each
// other and to a class name without further separators; writeElement cuts off the first one.
String attribute(const String& name, const String& value) { return u" " + name + u"=\"" + value + u"\""; }

// A scope that marks report components as being written.
class WritingFlags {
 public:
  // The casts give null for a null pointer and for parts such as fonts, which carry no such mark,
  // so callers can pass whatever they have.
  WritingFlags(TPersistent* a, TPersistent* b)
      : a_(dynamic_cast<TfrxComponent*>(a)), b_(dynamic_cast<TfrxComponent*>(b)) {
    if (a_ != nullptr) a_->SetIsWriting(true);
    if (b_ != nullptr) b_->SetIsWriting(true);
  }
  // Runs when a property getter raises as well, so a failed write does not leave a component
  // marked.
  ~WritingFlags() {
    if (a_ != nullptr) a_->SetIsWriting(false);
    if (b_ != nullptr) b_->SetIsWriting(false);
  }

 private:
  TfrxComponent* a_;
  TfrxComponent* b_;
};

}  // namespace

TfrxXMLSerializer::TfrxXMLSerializer(TStream* stream) : FStream(stream) {
  // Duplicates are ignored only in a sorted list. A message that a thousand objects cause is
  // therefore kept once, and the messages come out in sorted order rather than in the order they
  // arose.
  FErrors.SetSorted(true);
  FErrors.SetDuplicates(dupIgnore);
}

TfrxXMLSerializer::~TfrxXMLSerializer() = default;

void TfrxXMLSerializer::addError(const String& message) { FErrors.Add(message); }

// ---------------------------------------------------------------------------------------
// Writing attribute texts

String TfrxXMLSerializer::ObjToXML(TPersistent* obj, const String& prefix, TPersistent* ancestor) {
  if (obj == nullptr) return String();
  auto* component = dynamic_cast<TfrxComponent*>(obj);
  // The event is asked only for components, and only if the caller brought no ancestor; it hands
  // its answer back through the reference.
  if (component != nullptr && ancestor == nullptr && OnGetAncestor) OnGetAncestor(component->Name(), ancestor);
  TPersistent* source = obj;
  // In this mode the ancestor's own properties are written in place of the object's, and with
  // nothing to compare them to.
  if (dynamic_cast<TfrxComponent*>(ancestor) != nullptr && FSaveAncestorOnly) {
    source = ancestor;
    ancestor = nullptr;
  }
  WritingFlags writing(obj, ancestor);
  String result;
  for (const TPropInfo* prop : GetPropList(*source->ClassType())) {
    if (prop->IsStored(*source)) result += propertyText(source, ancestor, *prop, prefix);
  }
  auto* sourceComponent = dynamic_cast<TfrxComponent*>(source);
  if (sourceComponent != nullptr) {
    // propertyText leaves TfrxWideStrings properties out, so an object's main text is written
    // here, under the one name "Text".
    if (TfrxWideStrings* lines = sourceComponent->SerializedText()) {
      const String text = listText(*lines);
      auto* ancestorComponent = dynamic_cast<TfrxComponent*>(ancestor);
      TfrxWideStrings* ancestorLines = ancestorComponent != nullptr ? ancestorComponent->SerializedText() : nullptr;
      // With an ancestor, an empty text still has to be written if the ancestor's is not empty:
      // ancestor "A" and own "" give Text="", which replaces the "A" on reading.
      const bool write = FSerializeDefaultValues ||
                         (ancestorLines != nullptr ? listText(*ancestorLines) != text : !text.empty());
      if (write) result += attribute(prefix + u"Text", XMLEscapeText(text));
    }
  }
  // Data outside the published properties goes into PropData, except for components that write it
  // themselves as nested elements while that handling is on.
  if (!(sourceComponent != nullptr && FHandleNestedProperties &&
        sourceComponent->frComponentStyle().Contains(csHandlesNestedProperties))) {
    const String hex = WritePropData(source, ancestor);
    if (!hex.empty()) result += attribute(prefix + u"PropData", hex);
  }
  return result;
}

// Gives the attribute for one property with its leading blank, or an empty string when nothing
// needs to be written. For a part such as a font the result may hold several attributes.
String TfrxXMLSerializer::propertyText(TPersistent* obj, TPersistent* ancestor, const TPropInfo& prop,
                                       const String& prefix) {
  const TTypeInfo& type = *prop.PropType();
  const String name = prefix + prop.Name();
  if (type.Kind == tkClass) {
    TObject* value = GetObjectProp(*obj, prop);
    TObject* ancestorValue = ancestor != nullptr ? GetObjectProp(*ancestor, prop) : nullptr;
    auto* component = dynamic_cast<TComponent*>(value);
    // A component that is not a subcomponent lives elsewhere and is written by name. A null value
    // tells nothing of its class, so there the declared type of the property decides whether it is
    // a reference.
    const bool isReference = component != nullptr ? !component->ComponentStyle().Contains(csSubComponent)
                                                   : value == nullptr && type.ClassType != nullptr &&
                                                         type.ClassType->InheritsFrom(&TComponent::StaticClass());
    if (isReference) {
      if (prop.IsReadOnly()) return String();
      auto* ancestorComponent = dynamic_cast<TComponent*>(ancestorValue);
      // A null reference is left out, unless the ancestor's is set; then the word nil marks the
      // difference.
      if (component == nullptr) return ancestorComponent != nullptr ? attribute(name, u"nil") : String();
      // Names are compared rather than pointers, because an object and its ancestor refer to
      // different instances of the same named component.
      if (ancestor != nullptr && ancestorComponent != nullptr && SameText(ancestorComponent->Name(), component->Name())) {
        return String();
      }
      return attribute(name, XMLEscapeText(ComponentFullName(FOwner, component)));
    }
    // Has to come before the TStrings test, which a TfrxWideStrings would pass too. The object's
    // text is written by ObjToXML; collections have their own form as child elements, see
    // WriteCollectionItems.
    if (dynamic_cast<TfrxWideStrings*>(value) != nullptr || dynamic_cast<TCollection*>(value) != nullptr) {
      return String();
    }
    // Written as the list's property name plus ".Text", which resolveAttribute follows to the list
    // and takes as its whole text.
    if (auto* strings = dynamic_cast<TStrings*>(value)) {
      const String text = listText(*strings);
      auto* ancestorStrings = dynamic_cast<TStrings*>(ancestorValue);
      const bool write =
          FSerializeDefaultValues || (ancestor != nullptr ? ancestorStrings == nullptr || listText(*ancestorStrings) != text
                                                          : !text.empty());
      return write ? attribute(name + u".Text", XMLEscapeText(text)) : String();
    }
    // The part's properties are written with the grown prefix: property Font with prefix "" gives
    // names such as "Font.Name". If the ancestor lacks the part, its properties are written as if
    // there were no ancestor. A null value fails the cast and writes nothing.
    if (auto* part = dynamic_cast<TPersistent*>(value)) {
      return ObjToXML(part, name + u".", dynamic_cast<TPersistent*>(ancestorValue));
    }
    return String();
  }
  // Comes after the class branch on purpose: a read-only property may still give a part or a list
  // whose contents can be set, while a simple value without a setter could not be read back.
  if (prop.IsReadOnly()) return String();
  switch (type.Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkSet:
    case tkInt64:
    case tkEnumeration: {
      // The ancestor takes the place of the declared default. A value equal to the default is
      // still written when the ancestor's differs; without an ancestor, a property that declares
      // no default is written whatever it holds.
      const Int64 value = GetOrdProp(*obj, prop);
      const bool write = FSerializeDefaultValues || (ancestor != nullptr ? value != GetOrdProp(*ancestor, prop)
                                                                         : !(prop.HasDefault() && value == prop.Default()));
      if (!write) return String();
      // Enumerations go out by name, the other kinds as decimal numbers: a character as its code,
      // a set as its bits. Neither form is escaped.
      return attribute(name, type.Kind == tkEnumeration ? GetEnumName(&type, value) : IntToStr(value));
    }
    case tkFloat: {
      // Without an ancestor a float is written even if it is zero, as no default is tested here.
      // With one, differences below 0.000001 count as equal: 12.5 against 12.5000001 writes
      // nothing.
      const Extended value = GetFloatProp(*obj, prop);
      if (!FSerializeDefaultValues && ancestor != nullptr && std::fabs(value - GetFloatProp(*ancestor, prop)) < 1e-6L) {
        return String();
      }
      return attribute(name, FloatToPropText(value, type.FloatType));
    }
    case tkVariant: {
      const Variant value = GetVariantProp(*obj, prop);
      if (!FSerializeDefaultValues && ancestor != nullptr && VarSameValue(value, GetVariantProp(*ancestor, prop))) {
        return String();
      }
      return attribute(name, XMLEscapeText(VarToStr(value)));
    }
    default:
      if (isStringKind(type.Kind)) {
        // An empty string is written only if the ancestor's is not empty or default values are
        // asked for.
        const String value = GetStrProp(*obj, prop);
        const bool write =
            FSerializeDefaultValues || (ancestor != nullptr ? value != GetStrProp(*ancestor, prop) : !value.empty());
        return write ? attribute(name, XMLEscapeText(value)) : String();
      }
      return String();
  }
}

// Gives the properties an object defines beyond the published ones as hexadecimal text, or an
// empty string when there are none or when they match the ancestor's.
String TfrxXMLSerializer::WritePropData(TPersistent* obj, TPersistent* ancestor) {
  TComponent* root = FOwner;
  const TBytes bytes = TWriter::WriteDefinedProperties(obj, root, ancestor);
  if (bytes.empty()) return String();
  TMemoryStream ours;
  ours.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // The ancestor's data is written out in full and the two are compared by checksum; an ancestor
  // without such data counts as an empty stream.
  if (ancestor != nullptr) {
    const TBytes theirs = TWriter::WriteDefinedProperties(ancestor, root);
    TMemoryStream theirStream;
    if (!theirs.empty()) theirStream.WriteBuffer(theirs.data(), static_cast<Integer>(theirs.size()));
    if (ComputeStreamCrc(&ours) == ComputeStreamCrc(&theirStream)) return String();
  }
  return StreamToHexText(&ours);
}

// ---------------------------------------------------------------------------------------
// Reading attribute texts

namespace {

// Powers of ten up to 10^27, each exact in an Extended's 64-bit significand.
constexpr std::array<Extended, 28> kPowersOfTen = [] {
  // 10^n is 5^n times a power of two, so only 5^n needs room in the significand. 5^27 is about
  // 7.5e18 and fits in 64 bits; 5^28 is about 3.7e19 and does not, which sets the table's size.
  // The last pass also works out 10^28 but does not store it.
  std::array<Extended, 28> powers{};
  Extended power = 1;
  for (Extended& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// A coordinate or other number of an attribute. They are written as plain decimals
// ("12.5", "-3"), which are worked out here without the general reader's allocations. Up
// to 19 digits and 27 decimals the digits and the power of ten are both exact, so the one
// division rounds the value as the general reader does; longer ones go to the C library
// reader the general reader ends in. Anything else (blanks, exponents) reads the general way.
Extended attributeNumber(std::u16string_view value) {
  constexpr std::size_t kLongest = 64;
  // Anything shorter than 64 characters fits in the plain buffer below with its terminating zero,
  // so this test guards that copy too.
  if (value.size() >= kLongest) return StrToFloatAnySep(String(value));
  std::size_t i = 0;
  const bool negative = !value.empty() && value[0] == u'-';
  if (negative) ++i;
  UInt64 digits = 0;
  int significant = 0;
  int decimals = -1;  // digits after the separator once it is seen
  bool anyDigit = false;
  for (; i < value.size(); ++i) {
    const Char c = value[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      if (decimals >= 0) ++decimals;
      // Leading zeros do not count as significant, but those after the separator have already been
      // counted as decimals: "0.05" ends with digits 5, significant 1 and decimals 2, giving 5 /
      // 100.
      if (digits == 0 && c == u'0') continue;
      // 19 digits always fit in 64 bits.
      if (++significant <= 19) digits = digits * 10 + static_cast<UInt64>(c - u'0');
    } else if ((c == u'.' || c == u',') && decimals < 0) {
      // Point and comma both separate, once. A second one fails the condition and sends the text
      // to the general reader.
      decimals = 0;
    } else {
      return StrToFloatAnySep(String(value));
    }
  }
  // Covers the empty text, a lone "-" and a lone separator, for which the general reader decides
  // what happens.
  if (!anyDigit) return StrToFloatAnySep(String(value));
  // From the 20th significant digit on, digits were counted but not added, so the collected number
  // is incomplete and the text is read again.
  if (significant > 19 || decimals >= static_cast<int>(kPowersOfTen.size())) {
    // Only a sign, digits and one separator got here.
    std::array<char, kLongest> plain{};
    // The array starts out as zeros and is longer than the value, so the copy ends in a
    // terminator.
    for (std::size_t at = 0; at < value.size(); ++at) plain[at] = value[at] == u',' ? '.' : static_cast<char>(value[at]);
    // A fixed "C" locale keeps the decimal point independent of the process's locale. It is made
    // once and kept.
    static const locale_t cNumeric = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return strtold_l(plain.data(), nullptr, cNumeric);
  }
  // "12.5" gives 125 / 10^1, and "-3" gives 3 / 10^0 with the sign put back; decimals is still -1
  // when there was no separator, hence the max.
  const Extended magnitude = static_cast<Extended>(digits) / kPowersOfTen[static_cast<std::size_t>(std::max(decimals, 0))];
  return negative ? -magnitude : magnitude;
}

// The text an attribute value stands for; most values hold no reference and are taken as
// they are.
String unescapedText(std::u16string_view value) {
  if (value.find(u'&') == std::u16string_view::npos) return String(value);
  return XMLUnescapeText(String(value));
}

// As text = unescapedText(value), in the room text already has: a resolved name's step
// takes the value of every object in turn.
void assignUnescaped(String& text, std::u16string_view value) {
  if (value.find(u'&') == std::u16string_view::npos) text.assign(value);
  else text = XMLUnescapeText(String(value));
}

// visit(name, value) for each attribute of an attribute text in order, up to the first
// malformed one. The views point into s.
template <typename Visit>
void forEachAttribute(std::u16string_view s, Visit visit) {
  // For a="1" b="2" the first round finds "=" at 1 and the quotes at 2 and 4, visits a with 1 and
  // goes on at 5. A raw quote ends a value, which holds because the writer escapes quotes inside
  // values.
  std::size_t i = 0;
  const std::size_t length = s.size();
  for (;;) {
    while (i < length && s[i] <= u' ') ++i;
    const std::size_t equals = s.find(u'=', i);
    if (equals == String::npos) break;
    std::u16string_view name = s.substr(i, equals - i);
    while (!name.empty() && name.back() <= u' ') name.remove_suffix(1);
    if (name.empty()) break;
    const std::size_t open = s.find(u'"', equals);
    if (open == String::npos) break;
    const std::size_t close = s.find(u'"', open + 1);
    if (close == String::npos) break;
    const std::u16string_view value = s.substr(open + 1, close - open - 1);
    i = close + 1;
    // The value is handed over still escaped; unescaping depends on what kind of attribute it
    // turns out to be.
    visit(name, value);
  }
}

// The way number of a template's last step: that of an earlier step with the same way,
// else one above all so far.
std::size_t wayNumber(const std::vector<TfrxAttributeStep>& steps) {
  // Steps Left, Font.Name, Frame.Typ, Font.Color get the numbers 0, 1, 2, 1: zero is kept for
  // attributes of the object itself, and a way that comes back gets its old number. applyTemplate
  // then compares two numbers instead of two ways.
  const TfrxAttributeStep& last = steps.back();
  if (last.Way.empty()) return 0;
  std::size_t highest = 0;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].Way == last.Way) return steps[i].WayNumber;
    highest = std::max(highest, steps[i].WayNumber);
  }
  return highest + 1;
}

// Whether attributes set an object's text whole in a way that cannot fail: "x", "u" or
// "Text" with nothing to unescape.
bool setsObjectTextSurely(const std::vector<TfrxAttributeText>& attributes) {
  // A value with "&" does not count, because unescaping it may raise; the object would then have
  // to keep the text its template gave.
  return std::any_of(attributes.begin(), attributes.end(), [](const TfrxAttributeText& attribute) {
    const auto& [name, value] = attribute;
    return (name == u"x" || name == u"u" || name == u"Text") && value.find(u'&') == std::u16string_view::npos;
  });
}

using TStepSetter = void (*)(TPersistent& target, const TfrxAttributeStep& step);

// Every object read from a template sets its font and frame: these setters are what the
// published table reaches for those properties, at a fraction of the way's cost. Only for
// the exact class, whose table is known.
TStepSetter directSetter(const TClassInfo* target, const String& name) {
  // The pointers have to be equal, so a derived class, which may publish these names differently,
  // goes through its property table. The setters cast without a check and rely on the step's
  // Target having been compared with the object's class.
  if (target == &graphics::TFont::StaticClass()) {
    if (name == u"Charset") {
      return [](TPersistent& font, const TfrxAttributeStep& step) {
        static_cast<graphics::TFont&>(font).SetCharset(static_cast<graphics::TFontCharset>(step.Ordinal));
      };
    }
    if (name == u"Color") {
      return [](TPersistent& font, const TfrxAttributeStep& step) {
        static_cast<graphics::TFont&>(font).SetColor(static_cast<graphics::TColor>(step.Ordinal));
      };
    }
    if (name == u"Height") {
      return [](TPersistent& font, const TfrxAttributeStep& step) {
        static_cast<graphics::TFont&>(font).SetHeight(static_cast<Integer>(step.Ordinal));
      };
    }
    if (name == u"Name") {
      return [](TPersistent& font, const TfrxAttributeStep& step) {
        static_cast<graphics::TFont&>(font).SetName(step.Text);
      };
    }
    if (name == u"Style") {
      return [](TPersistent& font, const TfrxAttributeStep& step) {
        static_cast<graphics::TFont&>(font).SetStyle(
            graphics::TFontStyles::fromInt(static_cast<std::uint64_t>(step.Ordinal)));
      };
    }
  }
  if (target == &TfrxFrame::StaticClass() && name == u"Typ") {
    return [](TPersistent& frame, const TfrxAttributeStep& step) {
      static_cast<TfrxFrame&>(frame).SetTyp(TfrxFrameTypes::fromInt(static_cast<std::uint64_t>(step.Ordinal)));
    };
  }
  // Null makes setStep set the value through the property.
  return nullptr;
}

using TPartGetter = TObject* (*)(TObject& owner);

// The font and the frame are members of their declared classes that stay for the
// object's life; the shortcut is taken only where the property gives that very member.
TPartGetter partGetter(TPersistent& owner, const TPropInfo& prop, const TObject* part) {
  // Compares the part the property gave with the member itself; if they differ, the way is
  // followed through the property instead. The getter returned casts its owner without a check, so
  // wayTarget compares the owner's class before calling it.
  if (prop.Name() == u"Font") {
    if (auto* component = detail::asClass<TfrxComponent>(&owner); component != nullptr && component->Font() == part) {
      return [](TObject& object) -> TObject* { return static_cast<TfrxComponent&>(object).Font(); };
    }
  }
  if (prop.Name() == u"Frame") {
    if (auto* view = detail::asClass<TfrxView>(&owner); view != nullptr && view->Frame() == part) {
      return [](TObject& object) -> TObject* { return static_cast<TfrxView&>(object).Frame(); };
    }
  }
  return nullptr;
}

}  // namespace

void TfrxXMLSerializer::XMLToObj(const String& s, TPersistent* obj) {
  // Read once for the whole text, as setting attributes does not change an object's class.
  const TClassInfo* objClass = obj->ClassType();
  forEachAttribute(s, [&](std::u16string_view name, std::u16string_view value) {
    try {
      applyAttribute(obj, objClass, name, value);
    } catch (const Exception& error) {
      // Only the failing attribute is lost; those after it are still set.
      addError(error.Message());
    }
  });
}

// The first object given to a template records it: the text is split, and each attribute is
// compiled against that object and set at once. Later objects replay the stored steps.
// objectTextFollows matters only in the replay and tells that the caller is about to replace the
// object's text.
void TfrxXMLSerializer::applyTemplate(TPersistent* obj, TfrxAttributeTemplate& base, bool objectTextFollows) {
  // An object keeps its class while its attributes are set. Setting a part's own
  // attributes leaves the part in place, so the object a way ends at is looked up once for
  // consecutive steps taking that way (Font.Name, Font.Size, ...); any other step may
  // replace parts (FillType makes a new Fill) and ends the run.
  const TClassInfo* objClass = obj->ClassType();
  // The way number of the run the last step was part of; 0 when no run is known (a way's
  // number is never 0).
  std::size_t runWay = 0;
  TPersistent* wayEnd = nullptr;
  const TClassInfo* wayEndClass = nullptr;
  auto apply = [&](const TfrxAttributeStep& step) {
    // A way that led nowhere on the recording object is left out on later ones as well, without
    // trying it again.
    if (step.BrokenWay) return;
    if (step.Way.empty()) {
      // The object's own attributes may replace a part, so the remembered end of the way must not
      // be used after one: after Fill.Color and then FillType, the next Fill attribute has to look
      // the new Fill up.
      runWay = 0;
      if (objClass == step.Target && setStep(obj, step)) return;
    } else {
      if (runWay != step.WayNumber) {
        runWay = step.WayNumber;
        // Null when a class on the way differs from the recorded one or a part is missing; the
        // step then takes the slow route below.
        wayEnd = wayTarget(obj, objClass, step);
        // A font or frame reached as a member is of the member's class.
        wayEndClass = wayEnd == nullptr ? nullptr : step.PartOf != nullptr ? step.Target : wayEnd->ClassType();
      }
      if (wayEnd != nullptr && wayEndClass == step.Target && setStep(wayEnd, step)) return;
    }
    // The compiled step does not fit this object, for instance because a part has another class
    // here. The attribute is resolved anew from its stored name and raw value, and since that may
    // replace parts, the run ends.
    runWay = 0;
    applyAttribute(obj, objClass, step.Name, step.Value);
  };
  if (base.FRecorded) {
    const std::size_t count = base.FSteps.size();
    // A step that fails adds its message and the replay goes on with the next one; the
    // handler is entered only then, not on every step.
    for (std::size_t i = 0; i < count;) {
      // The index lives outside the try block, so after a failure the loop enters it again at the
      // step that follows.
      try {
        for (; i < count; ++i) {
          const TfrxAttributeStep& step = base.FSteps[i];
          // Nothing reads the text between here and its replacement.
          if (!(objectTextFollows && step.Kind == TfrxAttributeStep::TKind::ObjectText)) apply(step);
        }
      } catch (const Exception& error) {
        addError(error.Message());
        // Moves past the step that raised; without this the same step would fail again without
        // end.
        ++i;
      }
    }
    return;
  }
  // The recorded mark is set at the very end, so a recording that was broken off starts over
  // instead of adding to its leftovers.
  base.FSteps.clear();
  const String text = Trim(base.FText);
  // The word before the first blank is the class name, which ReadComponentStr deals with. A text
  // without a blank has no attributes and records an empty list.
  const std::size_t blank = text.find(u' ');
  if (blank != String::npos) {
    forEachAttribute(std::u16string_view(text).substr(blank + 1), [&](std::u16string_view name, std::u16string_view value) {
      TfrxAttributeStep& step = base.FSteps.emplace_back();
      step.Name = name;
      step.Value = value;
      try {
        // Compiled right before it is applied, not all in advance: earlier attributes may have
        // replaced a part, and the name has to be resolved against the part that is there now.
        compileAttribute(obj, step.Name, step.Value, step);
      } catch (const Exception& error) {
        // A value that does not convert is kept as a step too, so that a replay reports the same
        // message for later objects.
        step.Kind = TfrxAttributeStep::TKind::Error;
        step.Text = error.Message();
      }
      // Needed before apply, which uses the number to tell whether the step continues the current
      // run.
      step.WayNumber = wayNumber(base.FSteps);
      try {
        apply(step);
      } catch (const Exception& error) {
        addError(error.Message());
      }
    });
  }
  base.FRecorded = true;
  // The steps hold texts already decoded for this format, so ReadComponentStr compares the flag
  // before it replays them.
  base.FOldFormat = FOldFormat;
}

// Unescapes first, then, for old-format texts, turns the characters back into bytes of the system
// code page and reads those as UTF-8. With code page 1252, "Ã©" gives the bytes C3 A9 and so "é".
String TfrxXMLSerializer::decodeText(std::u16string_view value, bool fromUtf8Bytes) const {
  String text = unescapedText(value);
  if (fromUtf8Bytes && FOldFormat) return UTF8ToString(StringToAnsi(text, CP_ACP));
  return text;
}

void TfrxXMLSerializer::applyAttribute(TPersistent* obj, const TClassInfo* objClass, std::u16string_view name,
                                       std::u16string_view value) {
  // A name with a way depends on the parts this very object has at the moment, so it is compiled
  // each time and not kept by class.
  if (name.find(u'.') != std::u16string_view::npos) {
    TfrxAttributeStep step;
    compileAttribute(obj, name, value, step);
    applyStep(obj, step);
    return;
  }
  // A name without a way means the same on every object of a class: it is resolved once
  // and only its value converted on each object. The map's entries stay in place, so the
  // last class's names are kept at hand for the next attribute.
  if (objClass != lastResolvedClass_) {
    // Makes an empty list the first time a class is met.
    lastResolved_ = &resolvedNames_[objClass];
    lastResolvedClass_ = objClass;
  }
  std::vector<TfrxAttributeStep>& resolved = *lastResolved_;
  auto at = std::find_if(resolved.begin(), resolved.end(),
                         [&](const TfrxAttributeStep& step) { return step.Name == name; });
  // A name not met before on this class is resolved here and stays in the list, also when it names
  // no property, so that the search is not repeated for the next object.
  if (at == resolved.end()) {
    at = resolved.emplace(resolved.end());
    at->Name = name;
    resolveAttribute(obj, name, *at);
  }
  // An object's text without escapes goes into its lines straight from the attribute.
  if (at->Kind == TfrxAttributeStep::TKind::ObjectText && !(FOldFormat && name != u"x") &&
      value.find(u'&') == std::u16string_view::npos) {
    // Old-format texts other than "x" were kept out by the condition above, as they have to pass
    // through the code page first.
    if (TfrxWideStrings* text = static_cast<TfrxComponent*>(obj)->SerializedText()) text->SetTextView(value);
    return;
  }
  // Overwrites the value the previous object left in the shared entry. If the conversion raises,
  // nothing is set on this object and the caller records the message.
  convertValue(name, value, *at);
  setStep(obj, *at);
}

void TfrxXMLSerializer::compileAttribute(TPersistent* obj, std::u16string_view name, std::u16string_view value,
                                         TfrxAttributeStep& step) const {
  resolveAttribute(obj, name, step);
  // Only the last part of the name matters for the conversion. Without a dot, rfind gives npos,
  // npos + 1 wraps round to 0, and the whole name is passed.
  if (!step.BrokenWay) convertValue(name.substr(name.rfind(u'.') + 1), value, step);
}

void TfrxXMLSerializer::resolveAttribute(TPersistent* obj, std::u16string_view name, TfrxAttributeStep& step) const {
  using TKind = TfrxAttributeStep::TKind;
  // Follows the name part by part to the object it ends at, then decides the kind in a fixed
  // order: short bounds, object text, list text, property data and last the published properties.
  // The earlier cases thus win over a property of the same name.
  TPersistent* current = obj;
  std::u16string_view rest = name;
  for (std::size_t dot = rest.find(u'.'); dot != String::npos; dot = rest.find(u'.')) {
    const TPropInfo* prop = GetPropInfo(*current, String(rest.substr(0, dot)));
    auto* next = prop != nullptr && prop->PropType()->Kind == tkClass
                     ? dynamic_cast<TPersistent*>(GetObjectProp(*current, *prop))
                     : nullptr;
    // Reached when the part is unknown, is not of a class type, is null at the moment or is not
    // persistent.
    if (next == nullptr) {
      // No property has a dot in its name: the rest names nothing.
      step.BrokenWay = true;
      return;
    }
    // The shortcut works for ways of one part only. From the second part on it is reset to null,
    // and the way is followed property by property.
    step.PartOf = step.Way.empty() ? partGetter(*current, *prop, next) : nullptr;
    step.Way.emplace_back(current->ClassType(), prop);
    current = next;
    rest = rest.substr(dot + 1);
  }
  // The class the step was resolved for. Later uses compare it with the object at hand before
  // relying on the kind and its casts.
  step.Target = current->ClassType();
  auto* component = detail::asClass<TfrxComponent>(current);
  if (component != nullptr && rest.size() == 1) {
    switch (rest[0]) {
      case u'l':
        step.Kind = TKind::Left;
        return;
      case u't':
        step.Kind = TKind::Top;
        return;
      case u'w':
        step.Kind = TKind::Width;
        return;
      case u'h':
        step.Kind = TKind::Height;
        return;
      default:
        // Other single letters go on to the tests below, among them "x" and "u".
        break;
    }
  }
  // Depends on the object having lines for its text now; without them "x", "u" and "Text" are
  // looked up as ordinary properties.
  const bool objectText = component != nullptr && component->SerializedText() != nullptr;
  if (objectText && (rest == u"x" || rest == u"u")) {
    step.Kind = TKind::ObjectText;
    return;
  }
  // A list comes first, which is how a name like "Lines.Text" is met at its end. If neither case
  // fits, a published property called Text can still match.
  if (rest == u"Text") {
    if (dynamic_cast<TStrings*>(current) != nullptr) {
      step.Kind = TKind::ListText;
      return;
    }
    if (objectText) {
      step.Kind = TKind::ObjectText;
      return;
    }
  }
  if (rest == u"PropData") {
    step.Kind = TKind::PropData;
    return;
  }
  // A report keeps the name it has; the attribute is passed over.
  if (rest == u"Name" && dynamic_cast<TfrxReport*>(current) != nullptr) return;
  const TPropInfo* prop = GetPropInfo(*current, String(rest));
  // Unknown and read-only names are passed over without a message.
  if (prop == nullptr || prop->IsReadOnly()) return;
  step.Prop = prop;
  switch (prop->PropType()->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkSet:
    case tkInt64:
    case tkEnumeration:
      step.Kind = TKind::Ordinal;
      // Null for nearly all properties; setStep then goes through the property itself.
      step.Setter = directSetter(step.Target, prop->Name());
      return;
    case tkFloat:
      step.Kind = TKind::Float;
      // Every published bound of a component ends in its virtual bound setter, which the
      // bound kinds call without the property's way there.
      if (component != nullptr && prop->PropType()->FloatType == ftExtended) {
        const String& propName = prop->Name();
        if (propName == u"Left") step.Kind = TKind::Left;
        else if (propName == u"Top") step.Kind = TKind::Top;
        else if (propName == u"Width") step.Kind = TKind::Width;
        else if (propName == u"Height") step.Kind = TKind::Height;
      }
      return;
    case tkClass:
      // The value names a component that may not have been read yet, so it is kept as text and
      // looked up by ResolveFixups.
      step.Kind = TKind::Fixup;
      return;
    case tkVariant:
      step.Kind = TKind::VariantText;
      return;
    default:
      if (isStringKind(prop->PropType()->Kind)) {
        step.Kind = TKind::StringText;
        step.Setter = directSetter(step.Target, prop->Name());
      }
      return;
  }
}

// Fills the one field the step's kind uses: Number, Ordinal or Text. It touches no object, so a
// value that cannot be read raises before anything is set.
void TfrxXMLSerializer::convertValue(std::u16string_view lastName, std::u16string_view value,
                                     TfrxAttributeStep& step) const {
  using TKind = TfrxAttributeStep::TKind;
  switch (step.Kind) {
    case TKind::Skip:
    case TKind::Error:
      return;
    case TKind::Left:
    case TKind::Top:
    case TKind::Width:
    case TKind::Height:
    case TKind::Float:
      step.Number = attributeNumber(value);
      return;
    case TKind::ObjectText:
      // In the old format "u" and "Text" need the code page decoding, while "x" holds plain
      // characters and is only unescaped.
      if (FOldFormat && lastName != u"x") step.Text = decodeText(value, true);
      else assignUnescaped(step.Text, value);
      return;
    case TKind::PropData:
      // Hexadecimal digits are written without escaping, so there is nothing to unescape.
      step.Text = value;
      return;
    case TKind::Ordinal: {
      const TTypeInfo& type = *step.Prop->PropType();
      Int64 ordinal = 0;
      if (type.Kind != tkEnumeration) {
        ordinal = StrToInt64(String(value));
      } else {
        const String text(value);
        // An enumeration may be given as a number or by name; the number is tried first. A text
        // that is neither, such as "zz" for a property P, raises with the message Invalid property
        // value P="zz".
        if (!TryStrToInt64(text, ordinal)) {
          ordinal = GetEnumValue(&type, text);
          if (ordinal < 0) throw EPropertyConvertError(u"Invalid property value " + step.Prop->Name() + u"=\"" + text + u"\"");
        }
      }
      // Checked here, the value is set on each object without the check.
      CheckOrdProp(*step.Prop, ordinal);
      step.Ordinal = ordinal;
      return;
    }
    case TKind::ListText:
    case TKind::Fixup:
    case TKind::VariantText:
    case TKind::StringText:
      assignUnescaped(step.Text, value);
      return;
  }
}

TPersistent* TfrxXMLSerializer::wayTarget(TPersistent* obj, const TClassInfo* objClass, const TfrxAttributeStep& step) {
  // The class is compared before the getter runs, because the getter casts without a check.
  if (step.PartOf != nullptr) {
    if (objClass != step.Way.front().first) return nullptr;
    return static_cast<TPersistent*>(step.PartOf(*obj));
  }
  TObject* reached = obj;
  const TClassInfo* reachedClass = objClass;
  for (const auto& [owner, prop] : step.Way) {
    // A property can be read only from the class it was found on, so the walk stops where this
    // object's parts differ from those recorded.
    if (reachedClass != owner) return nullptr;
    reached = GetObjectProp(*reached, *prop);
    if (reached == nullptr) return nullptr;
    reachedClass = reached->ClassType();
  }
  // The classes on the way are those of persistent objects the step was compiled on.
  return static_cast<TPersistent*>(reached);
}

// Returns false when the step does not fit the object. A broken way returns true, since there is
// nothing to set and no other route to try.
bool TfrxXMLSerializer::applyStep(TPersistent* obj, const TfrxAttributeStep& step) {
  if (step.BrokenWay) return true;
  const TClassInfo* objClass = obj->ClassType();
  TPersistent* current = step.Way.empty() ? obj : wayTarget(obj, objClass, step);
  // For the object itself the class is already at hand, so it is not asked for twice.
  if (current == nullptr || (current == obj ? objClass : current->ClassType()) != step.Target) return false;
  return setStep(current, step);
}

// The caller must have made sure that the object is of the step's Target class, as the casts below
// are not checked. False comes back only when the object has no lines for its text.
bool TfrxXMLSerializer::setStep(TPersistent* current, const TfrxAttributeStep& step) {
  using TKind = TfrxAttributeStep::TKind;
  // The class decides what the attribute is: a component for the bounds and the object
  // text, a list for a list text.
  switch (step.Kind) {
    case TKind::Skip:
      return true;
    case TKind::Error:
      addError(step.Text);
      return true;
    case TKind::Left:
      static_cast<TfrxComponent*>(current)->SetLeft(step.Number);
      return true;
    case TKind::Top:
      static_cast<TfrxComponent*>(current)->SetTop(step.Number);
      return true;
    case TKind::Width:
      static_cast<TfrxComponent*>(current)->SetWidth(step.Number);
      return true;
    case TKind::Height:
      static_cast<TfrxComponent*>(current)->SetHeight(step.Number);
      return true;
    case TKind::ObjectText: {
      TfrxWideStrings* text = static_cast<TfrxComponent*>(current)->SerializedText();
      if (text == nullptr) return false;
      text->SetText(step.Text);
      return true;
    }
    case TKind::ListText:
      dynamic_cast<TStrings&>(*current).SetText(step.Text);
      return true;
    case TKind::PropData:
      ReadPropData(current, step.Text);
      return true;
    case TKind::Ordinal:
      // Resolved to a writable property, the value checked on conversion.
      if (step.Setter != nullptr) step.Setter(*current, step);
      else step.Prop->Access().SetOrd(*current, step.Ordinal);
      return true;
    case TKind::Float:
      SetFloatProp(*current, *step.Prop, step.Number);
      return true;
    case TKind::Fixup:
      // Only notes the reference; the property stays as it is until ResolveFixups.
      AddFixup(current, step.Prop, step.Text);
      return true;
    case TKind::VariantText:
      // The attribute does not carry the variant's type, so the value is set as a string.
      SetVariantProp(*current, *step.Prop, Variant(step.Text));
      return true;
    case TKind::StringText:
      if (step.Setter != nullptr) step.Setter(*current, step);
      else SetStrProp(*current, *step.Prop, step.Text);
      return true;
  }
  return true;
}

void TfrxXMLSerializer::ReadPropData(TPersistent* obj, const String& hex) {
  // Property data that does not read is dropped: the object keeps what it had.
  try {
    TMemoryStream stream;
    HexTextToStream(hex, &stream);
    // Uses the owner as the root, as WritePropData does on the way out.
    TReader::ReadDefinedProperties(stream.Bytes(), obj, FOwner);
  } catch (const Exception&) {
  }
}

// ---------------------------------------------------------------------------------------
// Fixups

void TfrxXMLSerializer::AddFixup(TPersistent* obj, const TPropInfo* prop, const String& value) {
  // Keeps the bare object pointer, so the object has to stay alive until the fixups are resolved
  // or cleared.
  FFixups.push_back({obj, prop, value});
}

TComponent* TfrxXMLSerializer::findReference(const String& name) {
  if (FOwner != nullptr) {
    // The owner's own objects come first; a name not found there is followed as a path, the form
    // ComponentFullName may have written.
    if (TfrxComponent* found = FOwner->FindObject(name)) return found;
  }
  return FindComponentByPath(FOwner, name);
}

void TfrxXMLSerializer::ResolveFixups() {
  std::vector<TfrxFixupItem> fixups;
  // Taking the list out first leaves it empty for the next read, and a setter that adds a fixup
  // during the loop does not disturb the iteration.
  fixups.swap(FFixups);
  for (const TfrxFixupItem& fixup : fixups) {
    try {
      // A name that leads to no component leaves the property alone and adds no message; only an
      // exception does.
      if (TComponent* found = findReference(fixup.Value)) SetObjectProp(*fixup.Obj, *fixup.PropInfo, found);
    } catch (const Exception& error) {
      addError(error.Message());
    }
  }
}

// Has an effect only before ResolveFixups empties the list. The whole value has to match exactly:
// renaming Memo1 leaves a reference "Page1.Memo1" as it is.
void TfrxXMLSerializer::RenameFixups(const String& oldName, const String& newName) {
  for (TfrxFixupItem& fixup : FFixups) {
    if (fixup.Value == oldName) fixup.Value = newName;
  }
}

void TfrxXMLSerializer::CopyFixupList(std::vector<TfrxFixupItem>* fixList) const {
  // Appends to what the caller's list already holds, and has to be called before the fixups are
  // resolved.
  if (fixList != nullptr) fixList->insert(fixList->end(), FFixups.begin(), FFixups.end());
}

// ---------------------------------------------------------------------------------------
// Trees

void TfrxXMLSerializer::ReadRootComponent(TfrxComponent* root, TfrxXMLItem* xmlItem) {
  // An owner set earlier stays in force; otherwise the root becomes the place where names are
  // looked up.
  if (FOwner == nullptr) FOwner = root;
  std::unique_ptr<TfrxXMLDocument> document;
  if (xmlItem == nullptr) {
    // Held until the end of the method, because the elements read below belong to it.
    document = std::make_unique<TfrxXMLDocument>();
    document->LoadFromStream(FStream);
    // Has to be known before the first attribute is read, as it decides how texts are decoded. For
    // an element passed in by the caller, the caller's setting stands.
    FOldFormat = document->OldVersion();
    xmlItem = document->Root();
  }
  // The root goes in first: readElement takes it from the front instead of creating an object.
  std::vector<TfrxComponent*> read{root};
  readElement(xmlItem, nullptr, read);
  // Done after the whole tree is read, since an object may refer to one that comes later in the
  // stream.
  ResolveFixups();
  for (TfrxComponent* c : read) {
    // Goes in reading order, parents before their children. While one component's Loaded runs,
    // those after it are still marked as loading. Reports are left out of the Loaded call.
    c->SetIsLoading(false);
    if (detail::asClass<TfrxReport>(c) == nullptr) c->Loaded();
  }
}

void TfrxXMLSerializer::ReadRootComponent(TfrxComponent* root, TfrxAttributeTemplate& attributes) {
  if (FOwner == nullptr) FOwner = root;
  root->SetIsLoading(true);
  // No attributes of the object's own follow here, so the template's text is needed.
  applyTemplate(root, attributes, false);
  ResolveFixups();
  root->SetIsLoading(false);
  if (detail::asClass<TfrxReport>(root) == nullptr) root->Loaded();
}

// Reads one element and its children into a component; a null parent stands for the root. Each
// component met is added to the list, so that the caller can end its loading after the fixups.
void TfrxXMLSerializer::readElement(TfrxXMLItem* element, TfrxComponent* parent, std::vector<TfrxComponent*>& read) {
  const String& name = element->Name();
  if (SameText(name, u"FrxCustomData")) {
    if (OnGetCustomDataEvent) OnGetCustomDataEvent(element);
    return;
  }
  const bool inherited = SameText(name, u"inherited");
  const TClassInfo* classInfo = inherited ? nullptr : GetClass(name);
  // The message is added and the element is skipped with its whole subtree; its siblings are still
  // read.
  if (!inherited && (classInfo == nullptr || !classInfo->InheritsFrom(&TfrxComponent::StaticClass()))) {
    addError(GetResources().Get(u"xrCantFindClass") + u" " + name);
    return;
  }
  TfrxComponent* object = nullptr;
  if (parent == nullptr) {
    object = read.front();
  } else {
    // A component of that name already under the owner is filled again rather than created twice.
    // This is how an "inherited" element finds its object.
    if (!FIgnoreName && FOwner != nullptr) {
      const String objectName = element->Prop(u"Name");
      if (!objectName.empty()) object = dynamic_cast<TfrxComponent*>(FOwner->FindComponent(objectName));
    }
    if (object == nullptr) {
      // An inherited element carries no class to create from, so without an existing object it is
      // dropped together with its children.
      if (inherited) return;
      object = dynamic_cast<TfrxComponent*>(classInfo->Create(parent));
    }
  }
  if (object == nullptr) return;
  if (parent != nullptr) read.push_back(object);
  object->SetIsLoading(true);
  // Comes before the children, so that they are created under a parent that already has its
  // properties.
  XMLToObj(element->Text(), object);
  for (Integer i = 0; i < element->Count(); ++i) {
    TfrxXMLItem* child = element->Items(i);
    // The object is offered the child first; one it turns down is read as an ordinary component.
    if (FHandleNestedProperties && object->frComponentStyle().Contains(csHandlesNestedProperties) &&
        object->ReadNestedProperty(child)) {
      continue;
    }
    readElement(child, object, read);
  }
}

// Given an element, fills it and leaves writing to the caller. Otherwise builds a document of its
// own and writes it to the stream.
void TfrxXMLSerializer::WriteRootComponent(TfrxComponent* root, bool saveChildren, TfrxXMLItem* xmlItem,
                                           bool streaming) {
  if (FOwner == nullptr) FOwner = root;
  std::unique_ptr<TfrxXMLDocument> document;
  if (xmlItem == nullptr) {
    document = std::make_unique<TfrxXMLDocument>();
    document->SetAutoIndent(true);
    xmlItem = document->Root();
  }
  writeElement(root, xmlItem, saveChildren, streaming, true);
  if (document != nullptr) {
    // Happens only for the serializer's own document. The element is added after the children, so
    // it comes last under the root.
    if (OnSaveCustomDataEvent) OnSaveCustomDataEvent(xmlItem->Add(u"FrxCustomData"));
    document->SaveToStream(FStream);
  }
}

void TfrxXMLSerializer::writeElement(TfrxComponent* c, TfrxXMLItem* element, bool saveChildren, bool streaming,
                                     bool isRoot) {
  TPersistent* ancestor = nullptr;
  // A component from a base report is written as "inherited" with its differences; streaming
  // writes the full class name instead, so that the text can be read without the base.
  const bool inherited = c->IsAncestor() && !streaming;
  element->SetName(inherited ? String(u"inherited") : c->ClassName());
  if (inherited && OnGetAncestor) OnGetAncestor(c->Name(), ancestor);
  String text = ObjToXML(c, String(), ancestor);
  // The name is put first and left out for the root, which the reader fills whatever it is called.
  // Without names, readElement creates new objects instead of finding existing ones.
  if (!isRoot && !FIgnoreName) text = attribute(u"Name", XMLEscapeText(c->Name())) + text;
  // Cuts the blank that attribute puts in front; the empty text has none to cut.
  element->SetText(text.empty() ? text : text.substr(1));
  if (FHandleNestedProperties && c->frComponentStyle().Contains(csHandlesNestedProperties)) {
    c->WriteNestedProperties(element, dynamic_cast<TfrxComponent*>(ancestor));
  }
  if (!saveChildren) return;
  for (Integer i = 0; i < c->Objects().Count(); ++i) {
    writeElement(static_cast<TfrxComponent*>(c->Objects().Items(i)), element->Add(), true, streaming, false);
  }
}

// ---------------------------------------------------------------------------------------
// Single objects

String TfrxXMLSerializer::WriteComponentStr(TfrxComponent* c, TfrxComponent* ancestor) {
  // Gives the form ReadComponentStr takes apart: the class name up to the first blank, then the
  // attributes.
  return c->ClassName() + ObjToXML(c, String(), ancestor);
}

namespace {

[[noreturn]] void raiseNotAComponentClass(const TClassInfo& classInfo) {
  throw EClassNotFound(u"Class " + classInfo.ClassName() + u" not found");
}

}  // namespace

// The common frame for reading one object: creates it under the root, lets the callback set it and
// ends the loading. The class has to be a component class, which the callers check first because
// the cast here does not.
TfrxComponent* TfrxXMLSerializer::readComponent(TfrxComponent* root, const TClassInfo& classInfo, bool reportClass,
                                                bool dontFixup, const std::function<void(TfrxComponent*)>& read) {
  FOwner = root;
  auto* object = static_cast<TfrxComponent*>(classInfo.Create(root));
  object->SetIsLoading(true);
  auto finish = [&] {
    if (dontFixup) ClearFixups();
    else ResolveFixups();
    object->SetIsLoading(false);
    if (!reportClass) object->Loaded();
  };
  try {
    read(object);
  } catch (...) {
    // The loading mark and the fixups are settled before the exception goes on, so the object and
    // the next read are not left in a half-loaded state.
    finish();
    throw;
  }
  finish();
  return object;
}

TfrxComponent* TfrxXMLSerializer::ReadComponentStr(TfrxComponent* root, const String& s, bool dontFixup) {
  FOwner = root;
  const String text = Trim(s);
  if (text.empty()) return nullptr;
  const std::size_t blank = text.find(u' ');
  // Without a blank, npos is passed as the length and the whole text is the class name.
  const TClassInfo& classInfo = FindClass(text.substr(0, blank));
  if (!classInfo.InheritsFrom(&TfrxComponent::StaticClass())) raiseNotAComponentClass(classInfo);
  const bool reportClass = classInfo.InheritsFrom(&TfrxReport::StaticClass());
  return readComponent(root, classInfo, reportClass, dontFixup, [&](TfrxComponent* object) {
    if (blank != String::npos) XMLToObj(text.substr(blank + 1), object);
  });
}

TfrxComponent* TfrxXMLSerializer::ReadComponentStr(TfrxComponent* root, TfrxAttributeTemplate& base,
                                                   const String& more, bool dontFixup) {
  // A template recorded for the other text decoding, or one without a class, reads the
  // long way.
  if (base.FRecorded ? base.FOldFormat != FOldFormat : Trim(base.FText).empty()) {
    // The attributes of more come after those of the template and are set in order, so for a name
    // given twice the value from more wins.
    return ReadComponentStr(root, base.FText + u" " + more, dontFixup);
  }
  FOwner = root;
  // The class is looked up once for a template and its two questions are answered with it; later
  // objects skip this.
  if (base.FClass == nullptr) {
    const String text = Trim(base.FText);
    base.FClass = &FindClass(text.substr(0, text.find(u' ')));
    base.FComponentClass = base.FClass->InheritsFrom(&TfrxComponent::StaticClass());
    base.FReportClass = base.FClass->InheritsFrom(&TfrxReport::StaticClass());
  }
  if (!base.FComponentClass) raiseNotAComponentClass(*base.FClass);
  // The object's own attributes are taken apart once, for the question below and for
  // setting them; the list's room is kept for the next object.
  std::vector<TfrxAttributeText> attributes = std::move(moreAttributes_);
  attributes.clear();
  // The views point into more, which outlives the whole read.
  forEachAttribute(more, [&](std::u16string_view name, std::u16string_view value) { attributes.emplace_back(name, value); });
  auto read = [&](TfrxComponent* object) {
    // The object's own text replaces the one its template gives: that one need not be set.
    // An old-format text decodes through code pages, which may fail, and is left alone.
    const bool objectTextFollows =
        base.FRecorded && !FOldFormat && object->SerializedText() != nullptr && setsObjectTextSurely(attributes);
    // The template goes first, so that the object's own attributes override it.
    applyTemplate(object, base, objectTextFollows);
    const TClassInfo* objClass = object->ClassType();
    for (const auto& [name, value] : attributes) {
      try {
        applyAttribute(object, objClass, name, value);
      } catch (const Exception& error) {
        addError(error.Message());
      }
    }
  };
  // Passed by reference, the callback needs no allocation of its own on every object.
  TfrxComponent* object = readComponent(root, *base.FClass, base.FReportClass, dontFixup, std::ref(read));
  // Gives the room back for the next object. After an exception this is skipped, and the next call
  // simply starts with a new list.
  moreAttributes_ = std::move(attributes);
  return object;
}

void TfrxXMLSerializer::WriteComponent(TfrxComponent* c, TfrxComponent* ancestor) {
  // One element closed in itself, in UTF-8, without an XML header and without the component's
  // children; ReadComponent reads it back.
  const std::string element = "<" + StringToUTF8(WriteComponentStr(c, ancestor)) + "/>";
  FStream->WriteBuffer(element.data(), static_cast<Integer>(element.size()));
}

TfrxComponent* TfrxXMLSerializer::ReadComponent(TfrxComponent* root) {
  TfrxXMLItem item;
  {
    // The inner block ends the reader before the object is made: its destructor puts the stream
    // right behind the element, where the next reader can go on.
    TfrxXMLReader reader(FStream);
    reader.ReadRootItem(&item, false);
  }
  return ReadComponentStr(root, item.Name() + u" " + item.Text());
}

void TfrxXMLSerializer::ReadPersistentStr(TComponent* root, TPersistent* obj, const String& s) {
  // An owner set earlier is kept. The cast gives null for a root that is not a report component.
  if (FOwner == nullptr) FOwner = dynamic_cast<TfrxComponent*>(root);
  XMLToObj(s, obj);
  ResolveFixups();
}

void WriteCollectionItems(TCollection& collection, TfrxXMLItem* parent) {
  // No stream is needed, because ObjToXML only returns text.
  TfrxXMLSerializer serializer(nullptr);
  for (Integer i = 0; i < collection.Count(); ++i)
    parent->Add(u"item")->SetText(serializer.ObjToXML(collection.Items(i)));
}

// Adds the items to what the collection already holds, passes over children not called "item" and
// returns the messages collected on the way, an empty text when there were none.
String ReadCollectionItems(TfrxXMLItem* parent, bool oldXMLFormat, TCollection& target) {
  TfrxXMLSerializer serializer(nullptr);
  serializer.SetOldFormat(oldXMLFormat);
  for (Integer i = 0; i < parent->Count(); ++i) {
    TfrxXMLItem* child = parent->Items(i);
    if (CompareText(child->Name(), u"item") == 0) serializer.XMLToObj(child->Text(), target.Add());
  }
  return serializer.Errors().Text();
}

}  // namespace velmora::report
