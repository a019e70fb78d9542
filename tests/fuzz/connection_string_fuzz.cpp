// Random text through the connection-string reader and the data type map rule parser: each
// may refuse a text only with its own errors, and a value the builder writes must read back
// unchanged. The same text as a stored password and as a password to store.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "dac/access/CRConnectionString.h"
#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DAMapRules.h"
#include "platform/rtl/Strings.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

constexpr Integer idDataSource = 3;

// The common keys plus one text key, as a provider's builder has.
class FuzzBuilder : public TCRConnectionStringBuilder {
 public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;

 protected:
  void InitParams() override {
    TCRConnectionStringBuilder::InitParams();
    AddParam(ppNormal, u"Data Source", {u"Host"}, idDataSource, varConnectionStringString, u"");
  }
};

// Rules with no owner to disconnect: the parser and the checks are what is fuzzed.
class FuzzRules : public TDAMapRules {
 public:
  Word GetDataType(db::TFieldType FieldType) const override { return map_.GetDataType(FieldType, 0); }
  TFieldTypeInfos& GetFieldTypeInfos() const override { return map_.GetFieldTypeInfos(); }
  void RulesChanged() override {}

 private:
  TDAFieldTypeMap map_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Database types that rules may name, with and without length and scale.
  GlobalDBTypeInfos().Add(970, u"Rule Number", true, true);
  GlobalDBTypeInfos().Add(971, u"Rule Text", true, false);
  GlobalDBTypeInfos().Add(972, u"Rule Int", false, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text = rtl::UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  std::map<Integer, rtl::Variant> values;
  auto builder = TConnectionStringBuilder::Create<FuzzBuilder>(
      [&values](Integer Id, const rtl::Variant& Value) { values[Id] = Value; },
      [&values](Integer Id) { return values[Id]; });
  builder->InitDefaults();

  try {
    builder->SetConnectionString(text);
    // What was accepted is written so that it reads back to the same text.
    const String written = builder->ConnectionString();
    builder->SetConnectionString(u"");
    builder->SetConnectionString(written);
    if (builder->ConnectionString() != written) __builtin_trap();
  } catch (const EConnectionStringError&) {
  }

  // Any text as a value: written, then read back unchanged (the reader trims values).
  const String value = rtl::Trim(text);
  builder->SetConnectionString(u"");
  values[idDataSource] = value;
  const String written = builder->ConnectionString();
  values[idDataSource] = String();
  builder->SetConnectionString(written);
  if (values[idDataSource].AsString() != value) __builtin_trap();

  DecryptPassword(text);
  if (DecryptPassword(EncryptPassword(text)) != text) __builtin_trap();

  FuzzRules rules;
  try {
    rules.AddRules(text);
  } catch (const EDataTypeMappingError&) {
  }
  return 0;
}
