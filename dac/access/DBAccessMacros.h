#pragma once
// Macros: named pieces of text substituted into SQL before it reaches the server. The SQL
// refers to one by "&" and its name; references inside string literals and comments are
// not macros, as the dialect's lexer finds them.
//
// Texts raised: "Macro %s not found" (EDatabaseError) by MacroByName and by the legacy
// "Data" reader for a name not in the collection.

#include "dac/core/CRParser.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Streams.h"

namespace velmora::dac {

inline constexpr Char MacroChar = u'&';
inline constexpr const char16_t* SMacroNotFound = u"Macro %s not found";

class TMacro : public rtl::TCollectionItem {
  VELMORA_CLASS(TMacro, rtl::TCollectionItem)

 public:
  explicit TMacro(rtl::TCollection* Owner) : TCollectionItem(Owner) {}

  const String& Name() const { return FName; }
  void SetName(const String& Value) { FName = Value; }
  const String& Value() const { return FValue; }
  // A different value notifies the owner.
  void SetValue(const String& Value);
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  void Clear() { SetValue(String()); }
  bool IsEqual(const TMacro& Value) const;

  // The value trimmed, without its enclosing quotes, embedded quotes undoubled.
  String AsString() const;
  // The text as one string literal: Value shows it with its quotes doubled; the expansion
  // quotes it for the owner's dialect and session at the moment the statement is built.
  void SetAsString(const String& Value);
  // Set by SetAsString, cleared by any other value.
  bool IsStringLiteral() const { return literal_; }
  rtl::TDateTime AsDateTime() const;
  void SetAsDateTime(rtl::TDateTime Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  Integer AsInteger() const;
  void SetAsInteger(Integer Value);

  String GetDisplayName() const override { return FName.empty() ? TCollectionItem::GetDisplayName() : FName; }
  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  String FName;
  String FValue;
  bool FActive = true;
  bool literal_ = false;
};

class TMacros : public rtl::TCollection {
  VELMORA_CLASS(TMacros, rtl::TCollection)

 public:
  // Owner: the SQL component, or nil for a temporary list.
  explicit TMacros(rtl::TPersistent* Owner);

  TMacro* Items(int Index) const { return static_cast<TMacro*>(TCollection::Items(Index)); }
  TMacro* operator[](int Index) const { return Items(Index); }
  TMacro* Add() { return static_cast<TMacro*>(TCollection::Add()); }

  // Finds the references in SQL; macros that keep their names keep their values.
  void Scan(const String& SQL);
  // Replaces every reference with its macro's value (nothing for an inactive or unknown one).
  void Expand(String& SQL) const;
  // Ignoring case; nil when absent.
  TMacro* FindMacro(const String& Value) const;
  TMacro* MacroByName(const String& Value) const;
  void AssignValues(TMacros& Value);
  bool IsEqual(const TMacros& Value) const;
  void SetParserClass(TSQLParserClass Value) { FParserClass = Value; }
  TSQLParserClass ParserClass() const { return FParserClass; }
  rtl::TPersistent* Owner() const { return FOwner; }
  // Nothing for an inactive macro; a string literal quoted for the owner's session.
  virtual String GetMacroValue(const TMacro& Macro) const;

  // The legacy "Data" layout: a format byte ("d" announces an extra byte and an active
  // flag after each value), then for each macro already held a name (one length byte) and
  // a value (two-byte little-endian length), each length capped at 1000, text in the ANSI
  // code page.
  void ReadBinaryData(rtl::TStream& Stream);

 protected:
  rtl::TPersistent* GetOwner() const override { return FOwner; }
  void AssignTo(rtl::TPersistent* Dest) override;
  void DefineProperties(rtl::TFiler& Filer) override;
  void Update(rtl::TCollectionItem* Item) override;

 private:
  rtl::TPersistent* FOwner;
  TSQLParserClass FParserClass = &SQLParserClass<TSQLParser>;
};

}  // namespace velmora::dac
