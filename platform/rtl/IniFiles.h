#pragma once
// Settings files of sections and "name=value" lines (UTF-8), and the same interface over
// the registry settings store.

#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

class TStream;
class TStrings;

VELMORA_EXCEPTION(EIniFileException, Exception);

class TCustomIniFile : public TObject {
  VELMORA_CLASS(TCustomIniFile, TObject)

 public:
  explicit TCustomIniFile(const String& fileName) : fileName_(fileName) {}
  const String& FileName() const { return fileName_; }

  virtual String ReadString(const String& section, const String& ident, const String& defaultValue) = 0;
  // A name or value that cannot be kept on one line (a line break, a name with "=" or
  // starting with "[" or ";") raises EIniFileException rather than corrupt the file.
  virtual void WriteString(const String& section, const String& ident, const String& value) = 0;
  // Decimal, or hexadecimal after "$" or "0x"; anything else gives the default.
  virtual Integer ReadInteger(const String& section, const String& ident, Integer defaultValue);
  virtual void WriteInteger(const String& section, const String& ident, Integer value);
  // Stored as "1" and "0"; any integer other than 0 reads as true.
  virtual bool ReadBool(const String& section, const String& ident, bool defaultValue);
  virtual void WriteBool(const String& section, const String& ident, bool value);
  // Dates, times and numbers in the global format settings; text that does not convert
  // gives the default.
  virtual TDateTime ReadDate(const String& section, const String& name, TDateTime defaultValue);
  virtual void WriteDate(const String& section, const String& name, TDateTime value);
  virtual TDateTime ReadDateTime(const String& section, const String& name, TDateTime defaultValue);
  virtual void WriteDateTime(const String& section, const String& name, TDateTime value);
  virtual TDateTime ReadTime(const String& section, const String& name, TDateTime defaultValue);
  virtual void WriteTime(const String& section, const String& name, TDateTime value);
  virtual double ReadFloat(const String& section, const String& name, double defaultValue);
  virtual void WriteFloat(const String& section, const String& name, double value);
  // Bytes as upper-case hexadecimal text. Reading writes the bytes into the stream at its
  // position and returns their number; decoding stops at the first pair that is not hex.
  virtual Integer ReadBinaryStream(const String& section, const String& name, TStream* value);
  // Writes the stream's bytes from its position to its end.
  virtual void WriteBinaryStream(const String& section, const String& name, TStream* value);

  virtual bool SectionExists(const String& section);
  virtual bool ValueExists(const String& section, const String& ident);
  // The key names of a section; the section names; the "name=value" lines of a section.
  virtual void ReadSection(const String& section, TStrings* strings) = 0;
  virtual void ReadSections(TStrings* strings) = 0;
  virtual void ReadSectionValues(const String& section, TStrings* strings) = 0;
  virtual void EraseSection(const String& section) = 0;
  virtual void DeleteKey(const String& section, const String& ident) = 0;
  // Writes what is held in memory to the file; raises EIniFileException "Unable to write
  // to <file>" when it cannot.
  virtual void UpdateFile() = 0;

 private:
  String fileName_;
};

namespace detail {
struct IniContent;
}

// Holds the whole file in memory: reads it when created, writes it only on UpdateFile.
// Section and key names ignore case unless CaseSensitive is set. Comment lines (";" or
// "#") and other lines that are not keys are kept and written back as they were.
class TMemIniFile : public TCustomIniFile {
  VELMORA_CLASS(TMemIniFile, TCustomIniFile)

 public:
  // The name is mapped like every file name (ToSystemPath); a missing file is empty.
  explicit TMemIniFile(const String& fileName);
  ~TMemIniFile() override;

  String ReadString(const String& section, const String& ident, const String& defaultValue) override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  void ReadSection(const String& section, TStrings* strings) override;
  void ReadSections(TStrings* strings) override;
  void ReadSectionValues(const String& section, TStrings* strings) override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  void UpdateFile() override;

  void Clear();
  // The whole content as lines: each section's "[name]" line, its lines, then an empty line.
  void GetStrings(TStrings* list);
  void SetStrings(const TStrings* list);
  bool CaseSensitive() const;
  void SetCaseSensitive(bool value);

 private:
  std::unique_ptr<detail::IniContent> content_;
};

// Works on its file directly: every read sees the file as it is, every change is written
// at once.
class TIniFile : public TCustomIniFile {
  VELMORA_CLASS(TIniFile, TCustomIniFile)

 public:
  explicit TIniFile(const String& fileName);
  ~TIniFile() override;

  String ReadString(const String& section, const String& ident, const String& defaultValue) override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  void ReadSection(const String& section, TStrings* strings) override;
  void ReadSections(TStrings* strings) override;
  void ReadSectionValues(const String& section, TStrings* strings) override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  // Nothing is held back.
  void UpdateFile() override {}

 private:
  detail::IniContent& reload();
  void save();

  std::unique_ptr<detail::IniContent> content_;
};

// The ini interface over a key of the registry settings store (HKEY_CURRENT_USER): the
// file name is the key path ("\Software\Zari Razaziz"), a section is a key below it and
// a name is a value of that key.
class TRegistryIniFile : public TCustomIniFile {
  VELMORA_CLASS(TRegistryIniFile, TCustomIniFile)

 public:
  explicit TRegistryIniFile(const String& fileName);

  // Text values as they are, integer values in decimal.
  String ReadString(const String& section, const String& ident, const String& defaultValue) override;
  void WriteString(const String& section, const String& ident, const String& value) override;
  // Integer values as they are, text values converted.
  Integer ReadInteger(const String& section, const String& ident, Integer defaultValue) override;
  // An existing text value stays text; otherwise an integer value is written.
  void WriteInteger(const String& section, const String& ident, Integer value) override;
  void ReadSection(const String& section, TStrings* strings) override;
  void ReadSections(TStrings* strings) override;
  void ReadSectionValues(const String& section, TStrings* strings) override;
  void EraseSection(const String& section) override;
  void DeleteKey(const String& section, const String& ident) override;
  void UpdateFile() override {}

  TRegistry& RegIniFile() { return registry_; }

 private:
  String keyPath(const String& section) const;

  TRegistry registry_;
};

}  // namespace velmora::rtl
