#pragma once
// A small XML tree for the form descriptions: elements with attributes and either text
// or child elements. Text keeps every UTF-16 unit, including ones XML cannot carry
// literally (control characters, lone surrogates), which are written as character
// references.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Types.h"

namespace velmora::rtl {

struct XmlElement {
  String Name;
  std::vector<std::pair<String, String>> Attributes;
  String Text;
  std::vector<std::unique_ptr<XmlElement>> Children;

  explicit XmlElement(String name) : Name(std::move(name)) {}
  // nullptr when absent.
  const String* Attribute(const String& name) const;
  void SetAttribute(const String& name, const String& value);
  XmlElement& AddChild(String name);
};

// UTF-8 with an XML declaration, two blanks of indentation per level and LF line ends.
std::string WriteXml(const XmlElement& root);
// Raises EReadError naming the line for malformed input.
std::unique_ptr<XmlElement> ParseXml(std::string_view utf8);

}  // namespace velmora::rtl
