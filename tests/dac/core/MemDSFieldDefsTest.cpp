/*
 * Checks how a TMemDataSet turns a store's column descriptors into a tree of field definitions,
 * and those into fields. A test lists Column rows, TTreeStore turns them into descriptors, and the
 * data set reads these when its definitions are updated, prepared or opened; the results are then
 * read back as text lines, fields or error messages. A row's position carries meaning throughout:
 * it gives the field number and is what children use to point at their parent. Options such as
 * sparse arrays, object view and local constraints are set before the definitions are built.
 * Object types are raw objects that the test, or CanteenTypes, frees itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;

// Bits that can be combined in Column::flags; CreateFieldDescs tests each one separately and
// passes it on as a boolean, so every value has to stay a distinct power of two.
enum ColumnFlag : unsigned { Required = 1, ReadOnly = 2, Hidden = 4, HiddenObject = 8, Fixed = 16 };

struct Column {
  const char16_t* name;
  Word dataType;
  Word length = 0;
  int parent = -1;  // index of the object column this one belongs to
  TObjectType* objectType = nullptr;
  unsigned flags = 0;
  Word scale = 0;
};

// A store whose descriptors are given one by one, children after their object column, as a
// provider lays out object and array columns.
class TTreeStore : public testing::TestStore {
 public:
  // The base store gets an empty field list because the CreateFieldDescs override supplies the
  // descriptors from columns instead.
  explicit TTreeStore(std::vector<Column> columns) : TestStore({}), columns(std::move(columns)) {}

  // Public so that a test can rename or append columns after the data set has taken over the
  // store, and then see whether the definitions follow.
  std::vector<Column> columns;
  // Returned by FieldListDependsOnParams. Setting it makes the data set rebuild its definitions
  // even though no column has changed.
  bool dependsOnParams = false;

  bool FieldListDependsOnParams() const override { return dependsOnParams; }

  void CreateFieldDescs() override {
    // Descriptors in column order, so that a later column can find its parent by index. The
    // pointers serve the lookup alone; the descriptors themselves go into Fields().
    std::vector<TFieldDesc*> made;
    for (const Column& column : columns) {
      TFieldDesc* desc = CreateFieldDesc();
      desc->SetName(column.name);
      desc->SetDataType(column.dataType);
      desc->SetLength(column.length);
      desc->SetScale(column.scale);
      // The buffer size comes from the record set class, worked out from type and length together,
      // so the test holds no storage sizes of its own.
      desc->SetSize(RecordSetClass()->GetBufferSize(column.dataType, column.length));
      // Numbers start at 1 and follow the column order, nested columns included: made is still
      // empty for the first column, which gives 0 + 1.
      desc->SetFieldNo(static_cast<Word>(made.size() + 1));
      if (column.parent >= 0) {
        // The parent must stand earlier in the list. The index is not checked, so a column that
        // names itself or a later row would read past the end of made.
        TFieldDesc* parent = made[static_cast<std::size_t>(column.parent)];
        desc->SetParentField(parent);
        // Builds on the parent's actual name, which is already complete, so nesting of any depth
        // works: LAT below GEO below ADDR becomes "ADDR.GEO.LAT". The plain name stays "LAT".
        desc->SetActualName(parent->ActualName() + u"." + column.name);
      } else {
        desc->SetActualName(column.name);
      }
      desc->SetObjectType(column.objectType);
      desc->SetRequired((column.flags & Required) != 0);
      desc->SetReadOnly((column.flags & ReadOnly) != 0);
      desc->SetHidden((column.flags & Hidden) != 0);
      desc->SetHiddenObject((column.flags & HiddenObject) != 0);
      desc->SetFixed((column.flags & Fixed) != 0);
      Fields().Add(desc);
      made.push_back(desc);
    }
  }
};

// Returns a raw object that the caller must release with Free. For arrays, size is the number of
// elements, as in the 3 given for PHONES_T; object types leave it at 0.
TObjectType* objectType(const char16_t* name, Word dataType, Integer size = 0) {
  auto* type = new TObjectType;
  type->SetName(name);
  type->SetDataType(dataType);
  type->SetSize(size);
  return type;
}

// Pass type for attributes that are objects or arrays themselves; scalar ones leave it null. An
// array type gets a single attribute, named ELEMENT here, that describes all its elements.
void addAttribute(TObjectType& owner, const char16_t* name, Word dataType, TObjectType* type = nullptr) {
  auto* attribute = new TAttribute;
  attribute->SetName(name);
  attribute->SetDataType(dataType);
  attribute->SetObjectType(type);
  owner.AddAttribute(attribute);
}

// ADDRESS_T (CITY, GEO: GEO_T (LAT, LON), ZIP) and PHONES_T, an array of three texts.
struct CanteenTypes {
  TObjectType* geo = objectType(u"GEO_T", dtObject);
  TObjectType* address = objectType(u"ADDRESS_T", dtObject);
  TObjectType* phones = objectType(u"PHONES_T", dtArray, 3);
  // The member initializers have already created the three types when this body runs, so GEO can
  // refer to geo straight away.
  CanteenTypes() {
    addAttribute(*geo, u"LAT", dtFloat);
    addAttribute(*geo, u"LON", dtFloat);
    addAttribute(*address, u"CITY", dtAStr);
    addAttribute(*address, u"GEO", dtObject, geo);
    addAttribute(*address, u"ZIP", dtInt32);
    addAttribute(*phones, u"ELEMENT", dtAStr);
  }
  ~CanteenTypes() {
    // Each type is released once here, geo too, although address also refers to it. Both tests
    // that use this struct declare it ahead of their data set, so the data set is destroyed first.
    for (TObjectType* type : {geo, address, phones}) type->Free();
  }
};

// Exposes the definition steps the framework and the open run.
class TDefsDataSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  using TMemDataSet::InitFieldDefsFromData;
  using TMemDataSet::PrepareFieldDefs;
  // Answers UseFullFieldNames; set it before the definitions are built, since the names are given
  // to them at that point.
  bool fullNames = false;

 protected:
  bool UseFullFieldNames() const override { return fullNames; }
};

// The letters come in the fixed order Q, R, H, F, whatever order the attributes were set in, so
// the expected strings can be compared directly. No attributes gives an empty string.
std::string attributesText(const db::TFieldDef& def) {
  std::string text;
  if (def.Attributes().Contains(db::faRequired)) text += "Q";
  if (def.Attributes().Contains(db::faReadonly)) text += "R";
  if (def.Attributes().Contains(db::faHiddenCol)) text += "H";
  if (def.Attributes().Contains(db::faFixed)) text += "F";
  return text;
}

// Every definition as "full name type size/precision #field number attributes".
std::vector<std::string> definitionTree(db::TDataSet& dataSet) {
  std::vector<std::string> lines;
  // The flattened list holds nested definitions as well, a parent ahead of its children, and its
  // Strings give full paths such as "ADDR.GEO.LAT" where a definition's own name is just the last
  // part.
  db::TFieldDefList& list = dataSet.FieldDefList();
  for (int i = 0; i < list.Count(); ++i) {
    const db::TFieldDef& def = *list.FieldDefs(i);
    std::string line = rtl::StringToUTF8(list.Strings(i)) + " " + rtl::StringToUTF8(db::FieldTypeName(def.DataType())) +
                       " " + std::to_string(def.Size()) + "/" + std::to_string(def.Precision()) + " #" +
                       std::to_string(def.FieldNo());
    const std::string attributes = attributesText(def);
    // Leaves out the separating space when there are no attributes, so such lines end with the
    // field number.
    if (!attributes.empty()) line += " " + attributes;
    lines.push_back(line);
  }
  return lines;
}

// Parent numbers are positions in this list: 4 is ADDR, 6 is GEO, 10 is PHONES and 15 is HOBJ.
// Inserting a row shifts them, and also the field numbers the tree test expects, which are
// position plus one. The object types are borrowed from types, which has to outlive every store
// built from the result.
std::vector<Column> canteenColumns(const CanteenTypes& types) {
  return {
      {u"ID", dtInt32, 0, -1, nullptr, Required},
      {u"NAME", dtAStr},
      {u"PRICE", dtFMTBCD, 18, -1, nullptr, 0, 4},
      {u"ADDR.CITY", dtAStr, 10},  // an alias that clashes with a child's full name
      {u"ADDR", dtObject, 0, -1, types.address, ReadOnly},
      {u"CITY", dtAStr, 20, 4},
      {u"GEO", dtObject, 0, 4, types.geo},
      {u"LAT", dtFloat, 0, 6},
      {u"LON", dtFloat, 0, 6},
      {u"ZIP", dtInt32, 5, 4},
      {u"PHONES", dtArray, 0, -1, types.phones},
      {u"[0]", dtAStr, 12, 10},
      {u"[1]", dtAStr, 12, 10},
      {u"[2]", dtAStr, 12, 10},
      {u"SECRET", dtInt32, 0, -1, nullptr, Hidden},
      {u"HOBJ", dtObject, 0, -1, nullptr, HiddenObject},
      {u"X", dtInt32, 0, 15},
      {u"CODE", dtAStr, 4, -1, nullptr, Fixed},
  };
}

// Compares the whole tree at once, so order, numbering and nesting are all checked. ReadOnly is
// set on ADDR alone, yet everything below it, down to LAT and LON, shows R. HOBJ yields no
// definition but still uses up number 16, so X keeps 17. PRICE, with length 18 and scale 4, shows
// that the scale lands in the size and the length in the precision.
TEST(MemDSFieldDefs, ObjectAndArrayColumnsBecomeADefinitionTree) {
  CanteenTypes types;
  TDefsDataSet dataSet(nullptr);
  dataSet.SetData(std::make_unique<TTreeStore>(canteenColumns(types)));
  // Builds the definitions without opening the data set, so no fields are involved yet.
  dataSet.FieldDefs().Update();
  const std::vector<std::string> expected = {
      "ID Integer 0/0 #1 Q",
      "NAME String 1/0 #2",  // a text column without length still holds a character
      "PRICE FMTBcd 4/18 #3",
      "ADDR.CITY String 10/0 #4",
      "ADDR ADT 0/0 #5 R",
      "ADDR.CITY_1 String 20/0 #6 R",
      "ADDR.GEO ADT 0/0 #7 R",
      "ADDR.GEO.LAT Float 0/0 #8 R",
      "ADDR.GEO.LON Float 0/0 #9 R",
      "ADDR.ZIP Integer 0/5 #10 R",  // after GEO's children, not GEO's second slot
      "PHONES Array 0/0 #11",
      "PHONES.0 String 12/0 #12",
      "PHONES.1 String 12/0 #13",
      "PHONES.2 String 12/0 #14",
      "SECRET Integer 0/0 #15 H",
      "X Integer 0/0 #17",  // a hidden object's attribute stands on its own
      "CODE String 4/0 #18 F",
  };
  EXPECT_EQ(definitionTree(dataSet), expected);
}

// Runs the same columns with object view off and on. The paths, the descriptor binding and the
// read-only state have to hold in both passes; the object type names are filled in just when
// object view is on and are empty otherwise.
TEST(MemDSFieldDefs, OpenBindsChildFieldsToTheirDescriptorsAndNamesObjectTypesWithObjectView) {
  CanteenTypes types;
  for (bool objectView : {false, true}) {
    TMemDataSet dataSet(nullptr);
    dataSet.SetData(std::make_unique<TTreeStore>(canteenColumns(types)));
    dataSet.SetObjectView(objectView);
    dataSet.Open();
    // Compares the descriptor's plain name. ZIP follows GEO's children in the column list, so
    // counting children by slot instead of by field number would end at another column.
    EXPECT_EQ(dataSet.GetFieldDesc(dataSet.FieldByName(u"ADDR.ZIP"))->Name(), u"ZIP");
    EXPECT_EQ(dataSet.GetFieldDesc(dataSet.FieldByName(u"PHONES.2"))->Name(), u"[2]");
    // A hidden column still has a definition, marked H in the tree test, but opening creates no
    // field for it.
    EXPECT_EQ(dataSet.FindField(u"SECRET"), nullptr);
    EXPECT_TRUE(dataSet.FieldByName(u"ADDR.GEO.LAT")->ReadOnly());
    EXPECT_TRUE(static_cast<db::TStringField*>(dataSet.FieldByName(u"CODE"))->FixedChar());
    struct Case {
      const char16_t* field;
      const char16_t* objectType;
    };
    for (const Case& c : {Case{u"ADDR", u"ADDRESS_T"}, Case{u"ADDR.GEO", u"GEO_T"}, Case{u"PHONES", u"PHONES_T"}}) {
      auto* field = dynamic_cast<db::TObjectField*>(dataSet.FieldByName(c.field));
      // Leaves the test at once if the field is missing or is no object field, since the next line
      // dereferences the pointer.
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->ObjectType(), objectView ? String(c.objectType) : String()) << rtl::StringToUTF8(c.field);
    }
  }
}

// Covers an array whose element is an object that holds another object. With sparse arrays the
// element field ROUTE.0 has no type name, while GEO inside it still reports GEO_T; without them
// all three levels are named.
TEST(MemDSFieldDefs, SparseArraysOfObjectsNameTheTypesInsideTheirElement) {
  TObjectType* geo = objectType(u"GEO_T", dtObject);
  addAttribute(*geo, u"LAT", dtFloat);
  TObjectType* stop = objectType(u"STOP_T", dtObject);
  addAttribute(*stop, u"GEO", dtObject, geo);
  TObjectType* route = objectType(u"ROUTE_T", dtArray, 1);
  addAttribute(*route, u"ELEMENT", dtObject, stop);
  for (bool sparse : {false, true}) {
    TMemDataSet dataSet(nullptr);
    // Each row is the parent of the next, which gives the path ROUTE, ROUTE.0, ROUTE.0.GEO and
    // ROUTE.0.GEO.LAT.
    dataSet.SetData(std::make_unique<TTreeStore>(std::vector<Column>{{u"ROUTE", dtArray, 0, -1, route},
                                                                      {u"[0]", dtObject, 0, 0, stop},
                                                                      {u"GEO", dtObject, 0, 1, geo},
                                                                      {u"LAT", dtFloat, 0, 2}}));
    dataSet.SetSparseArrays(sparse);
    dataSet.SetObjectView(true);
    dataSet.Open();
    auto objectTypeOf = [&dataSet](const char16_t* name) {
      return static_cast<db::TObjectField*>(dataSet.FieldByName(name))->ObjectType();
    };
    EXPECT_EQ(objectTypeOf(u"ROUTE"), u"ROUTE_T");
    EXPECT_EQ(objectTypeOf(u"ROUTE.0"), sparse ? u"" : u"STOP_T");
    EXPECT_EQ(objectTypeOf(u"ROUTE.0.GEO"), u"GEO_T");
  }
  // Freed after the loop because the stores of both passes point at the same three types.
  for (TObjectType* type : {geo, stop, route}) type->Free();
}

// An array of 500 elements shows MaxArrayItem children, the last one named "99", so the limit is
// 100 with names counted from 0. Sparse mode cuts the same array down to its element "0", and an
// array of 3 stays whole.
TEST(MemDSFieldDefs, ArraysShowAtMostTheElementLimitAndOneWhenSparse) {
  struct Case {
    Integer elements;
    bool sparse;
    int children;
    const char* lastName;
  };
  const Case cases[] = {{3, false, 3, "2"}, {500, false, MaxArrayItem, "99"}, {500, true, 1, "0"}};
  for (const Case& c : cases) {
    TObjectType* type = objectType(u"MANY_T", dtArray, c.elements);
    addAttribute(*type, u"ELEMENT", dtInt32);
    std::vector<Column> columns = {{u"MANY", dtArray, 0, -1, type}};
    // All elements share the name E in the store. The definitions are named by index instead,
    // which is why the last of three is called "2".
    for (Integer i = 0; i < c.elements; ++i) columns.push_back({u"E", dtInt32, 0, 0});
    columns.push_back({u"AFTER", dtInt32});
    TDefsDataSet dataSet(nullptr);
    dataSet.SetData(std::make_unique<TTreeStore>(columns));
    dataSet.SetSparseArrays(c.sparse);
    dataSet.FieldDefs().Update();
    db::TFieldDefs& children = dataSet.FieldDefs().Find(u"MANY")->ChildDefs();
    ASSERT_EQ(children.Count(), c.children) << c.elements << " " << c.sparse;
    EXPECT_EQ(rtl::StringToUTF8(children.Items(c.children - 1)->Name()), c.lastName);
    // Elements that get no definition still take up field numbers. MANY is 1 and 500 elements take
    // 2 to 501, so AFTER has to be 502 even when one or 100 of them are shown.
    EXPECT_EQ(dataSet.FieldDefs().Find(u"AFTER")->FieldNo(), c.elements + 2);
    type->Free();
  }
}

// With full names on, an element's own name carries the path and a bracketed index, "OBJ.ARR[0]",
// where the default would be "0". The array itself is still looked up by its short name ARR.
TEST(MemDSFieldDefs, FullNamesNameArrayElementsAfterTheirPathUpToAnEnclosingArray) {
  TObjectType* inner = objectType(u"INNER_T", dtArray, 2);
  addAttribute(*inner, u"ELEMENT", dtInt32);
  TObjectType* outer = objectType(u"OUTER_T", dtObject);
  addAttribute(*outer, u"ARR", dtArray, inner);
  TDefsDataSet dataSet(nullptr);
  dataSet.fullNames = true;
  dataSet.SetData(std::make_unique<TTreeStore>(std::vector<Column>{{u"OBJ", dtObject, 0, -1, outer},
                                                                    {u"ARR", dtArray, 0, 0, inner},
                                                                    {u"[0]", dtInt32, 0, 1},
                                                                    {u"[1]", dtInt32, 0, 1}}));
  dataSet.FieldDefs().Update();
  db::TFieldDefs& elements = dataSet.FieldDefs().Find(u"OBJ")->ChildDefs().Find(u"ARR")->ChildDefs();
  ASSERT_EQ(elements.Count(), 2);
  EXPECT_EQ(elements.Items(0)->Name(), u"OBJ.ARR[0]");
  EXPECT_EQ(elements.Items(1)->Name(), u"OBJ.ARR[1]");
  inner->Free();
  outer->Free();
}

// A definition and its field are required when both the column and the local constraints setting
// say so: a required column without local constraints gives an optional field, and the setting
// alone does not make an optional column required.
TEST(MemDSFieldDefs, RequiredFollowsTheColumnOnlyWithLocalConstraints) {
  struct Case {
    bool columnRequired;
    bool localConstraints;
    bool required;
  };
  for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    TMemDataSet dataSet(nullptr);
    dataSet.SetData(std::make_unique<TTreeStore>(
        std::vector<Column>{{u"ID", dtInt32, 0, -1, nullptr, c.columnRequired ? Required : 0u}}));
    dataSet.SetLocalConstraints(c.localConstraints);
    dataSet.Open();
    EXPECT_EQ(dataSet.FieldDefs().Items(0)->Required(), c.required);
    EXPECT_EQ(dataSet.FieldByName(u"ID")->Required(), c.required);
  }
}

TEST(MemDSFieldDefs, UnsupportedColumnTypesAreRefused) {
  TMemDataSet dataSet(nullptr);
  // The name is needed for the expected message, which starts with it.
  dataSet.SetName(u"Orders");
  dataSet.SetData(std::make_unique<TTreeStore>(std::vector<Column>{{u"ODD", dtUnknown}}));
  try {
    dataSet.Open();
    // Reached when Open does not throw. FAIL records the failure and returns, so the checks below
    // are skipped.
    FAIL() << "opened";
  } catch (const db::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Orders: Data type is not supported");
  }
  // The refused open has to leave the data set closed, not half open.
  EXPECT_FALSE(dataSet.Active());
}

// ---------------------------------------------------------------------------------------
// Persistent fields against the columns

template <typename FieldClass>
db::TField* makeField(TMemDataSet& dataSet, const char16_t* name) {
  auto* field = new FieldClass(&dataSet);
  field->SetFieldName(name);
  field->SetDataSet(&dataSet);
  return field;
}

// Float and currency accept each other in both directions, but a Float column does not fit a
// Single field, nor a BCD column a Float field. In the message, "expecting" names the type of the
// persistent field and "actual" that of the column.
TEST(MemDSFieldDefs, PersistentFieldsOfAnotherClassAreCheckedAtOpen) {
  using Maker = db::TField* (*)(TMemDataSet&, const char16_t*);
  // The field class is picked through a function pointer, one makeField instance per class, so the
  // table can hold classes as plain data.
  struct Case {
    Word column;
    Maker make;
    const char16_t* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {dtFloat, &makeField<db::TCurrencyField>, nullptr},
      {dtCurrency, &makeField<db::TFloatField>, nullptr},
      {dtFMTBCD, &makeField<db::TFMTBCDField>, nullptr},
      {dtSingle, &makeField<db::TSingleField>, nullptr},
      {dtSQLTimeStampOffset, &makeField<db::TSQLTimeStampOffsetField>, nullptr},
      {dtFloat, &makeField<db::TSingleField>, u"Type mismatch for field 'V', expecting: Single actual: Float"},
      {dtBCD, &makeField<db::TFloatField>, u"Type mismatch for field 'V', expecting: Float actual: BCD"},
      {dtAStr, &makeField<db::TIntegerField>, u"Type mismatch for field 'V', expecting: Integer actual: String"},
  };
  for (const Case& c : cases) {
    TMemDataSet dataSet(nullptr);
    dataSet.SetData(std::make_unique<TTreeStore>(std::vector<Column>{{u"V", c.column, 10}}));
    c.make(dataSet, u"V");
    // Stays empty if Open succeeds, which is what a null expected error is compared with; one
    // check thus covers accepted and refused cases.
    String error;
    try {
      dataSet.Open();
    } catch (const db::EDatabaseError& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error != nullptr ? String(c.error) : String()) << c.column;
  }
}

TEST(MemDSFieldDefs, PersistentTextFieldsTakeTheColumnWidthAndShowWholeValues) {
  auto store = std::make_unique<testing::TestStore>(std::vector<testing::FieldSpec>{{u"DISH", dtAStr, 20}});
  // The rows have to be filled in before the store is moved into the data set, as the local
  // pointer is null afterwards.
  store->rows = {{Variant(u"Chicken paprikash")}};
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  db::TField* dish = makeField<db::TStringField>(dataSet, u"DISH");
  // Deliberately narrower than the column. Opening has to widen it to 20, and the 17 characters of
  // the value must come back uncut.
  dish->SetSize(5);
  dataSet.Open();
  EXPECT_EQ(dish->Size(), 20);
  EXPECT_EQ(dish->AsString(), u"Chicken paprikash");
}

// Without persistent fields all three columns stay updateable. Once ID and DISH have persistent
// fields, NOTE, which has none, loses the flag on its descriptor, while the other two keep it.
TEST(MemDSFieldDefs, OnlyColumnsWithPersistentFieldsStayUpdateable) {
  for (bool persistent : {false, true}) {
    TMemDataSet dataSet(nullptr);
    dataSet.SetData(std::make_unique<testing::TestStore>(
        std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"DISH", dtAStr, 20}, {u"NOTE", dtAStr, 20}}));
    dataSet.DataSetService();
    if (persistent) {
      makeField<db::TIntegerField>(dataSet, u"ID");
      makeField<db::TStringField>(dataSet, u"DISH");
    }
    dataSet.Open();
    EXPECT_TRUE(dataSet.GetFieldDesc(u"ID")->Updateable());
    EXPECT_TRUE(dataSet.GetFieldDesc(u"DISH")->Updateable());
    EXPECT_EQ(dataSet.GetFieldDesc(u"NOTE")->Updateable(), !persistent);
  }
}

// ---------------------------------------------------------------------------------------
// Field classes

// Notes the data type code each class choice came with.
class TNotingService : public TDataSetService {
 public:
  using TDataSetService::TDataSetService;
  // Mutable because ResolveFieldClass is const but has to append to the list.
  mutable std::vector<Word> dataTypes;
  db::TFieldClass ResolveFieldClass(db::TFieldType FieldType, Word DataType) const override {
    dataTypes.push_back(DataType);
    return TDataSetService::ResolveFieldClass(FieldType, DataType);
  }
};

class TNotingDataSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  // The unchecked cast holds because CreateDataSetService below makes a TNotingService; the two
  // must change together.
  TNotingService& service() { return static_cast<TNotingService&>(*DataSetService()); }

 protected:
  std::unique_ptr<TDataSetService> CreateDataSetService() override { return std::make_unique<TNotingService>(this); }
};

// First asks by field type alone, before any store is set, and then by definition, where the
// service must also receive the data type of the column behind it. The unsigned BIG shows why that
// matters: the service sees dtUInt64, though the field class is the same TLargeintField that
// ftLargeint gives.
TEST(MemDSFieldDefs, FieldClassesComeFromTheServiceWithTheColumnsDataType) {
  TNotingDataSet dataSet(nullptr);
  struct Case {
    db::TFieldType type;
    const char16_t* className;
  };
  const Case cases[] = {{db::ftString, u"TStringField"},
                        {db::ftLargeint, u"TLargeintField"},
                        {static_cast<db::TFieldType>(ftTimeStampOffsetPseudo), u"TSQLTimeStampOffsetField"},
                        {db::ftADT, u"TADTField"},
                        {db::ftArray, u"TArrayField"}};
  for (const Case& c : cases) {
    db::TFieldClass fieldClass = dataSet.FieldClassOf(c.type);
    ASSERT_NE(fieldClass, nullptr) << static_cast<int>(c.type);
    EXPECT_EQ(fieldClass->ClassName(), c.className);
  }
  // An unknown type gives a null class instead of an exception.
  EXPECT_EQ(dataSet.FieldClassOf(db::ftUnknown), nullptr);

  dataSet.SetData(std::make_unique<TTreeStore>(
      std::vector<Column>{{u"BIG", dtUInt64}, {u"AT", dtSQLTimeStampOffset}}));
  dataSet.Open();
  EXPECT_EQ(dataSet.FieldByName(u"AT")->ClassName(), u"TSQLTimeStampOffsetField");
  EXPECT_EQ(dataSet.FieldByName(u"BIG")->ClassName(), u"TLargeintField");
  // Drops the codes noted by the calls up to now, so that the comparison at the end sees the three
  // lookups below and nothing else.
  dataSet.service().dataTypes.clear();
  dataSet.FieldClassOf(*dataSet.FieldDefs().Find(u"BIG"));
  dataSet.FieldClassOf(*dataSet.FieldDefs().Find(u"AT"));
  db::TFieldDef* beyond = dataSet.FieldDefs().AddFieldDef();
  beyond->SetDataType(db::ftInteger);
  // There are two columns, so number 9 matches none of them. The lookup must then pass 0 as data
  // type, the last value in the expected list.
  beyond->SetFieldNo(9);
  dataSet.FieldClassOf(*beyond);
  EXPECT_EQ(dataSet.service().dataTypes, (std::vector<Word>{dtUInt64, dtSQLTimeStampOffset, 0}));
}

// ---------------------------------------------------------------------------------------
// When the definitions are rebuilt

TEST(MemDSFieldDefs, DefinitionsAreRebuiltOnlyWhenTheStoreColumnsMayHaveChanged) {
  auto store = std::make_unique<TTreeStore>(std::vector<Column>{{u"ID", dtInt32}, {u"DISH", dtAStr, 20}});
  // Keeps access to the store after the data set takes it over. It is last used before SetData
  // replaces the store further down.
  TTreeStore* columns = store.get();
  TDefsDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  dataSet.PrepareFieldDefs();
  ASSERT_TRUE(dataSet.FieldDefs().Updated());
  // A mark on the current definitions shows whether the next step rebuilt them.
  auto rebuilt = [&dataSet](const std::function<void()>& step) {
    dataSet.FieldDefs().Items(0)->SetSize(99);
    step();
    return dataSet.FieldDefs().Items(0)->Size() != 99;
  };
  EXPECT_FALSE(rebuilt([&] { dataSet.PrepareFieldDefs(); }));
  // Definitions that still match the store are left alone, and the false result reports that
  // nothing was rebuilt.
  EXPECT_FALSE(rebuilt([&] { EXPECT_FALSE(dataSet.InitFieldDefsFromData()); }));

  columns->columns[1].name = u"SOUP";  // same count, another name
  EXPECT_TRUE(rebuilt([&] { dataSet.PrepareFieldDefs(); }));
  EXPECT_EQ(dataSet.FieldDefs().Items(1)->Name(), u"SOUP");

  columns->columns.push_back({u"PRICE", dtFloat});
  EXPECT_TRUE(rebuilt([&] { dataSet.PrepareFieldDefs(); }));
  EXPECT_EQ(dataSet.FieldDefs().Count(), 3);

  columns->dependsOnParams = true;
  // The columns are the same as in the step before; the dependence on parameters alone forces the
  // rebuild and the true result.
  EXPECT_TRUE(rebuilt([&] { EXPECT_TRUE(dataSet.InitFieldDefsFromData()); }));

  // Unpreparing marks the definitions as outdated, so the next use has to build them again.
  dataSet.UnPrepare();
  EXPECT_FALSE(dataSet.FieldDefs().Updated());

  // Brings the definitions up to date for the old store first, so that the open below shows that a
  // new store replaces them: three columns become one.
  dataSet.FieldDefs().Update();
  dataSet.SetData(std::make_unique<TTreeStore>(std::vector<Column>{{u"CODE", dtAStr, 4}}));
  dataSet.Open();
  EXPECT_EQ(dataSet.FieldDefs().Count(), 1);
  EXPECT_NE(dataSet.FindField(u"CODE"), nullptr);
}

// A leftover definition is removed when the store has no columns. The result is false and the
// definitions stay marked as outdated, so an empty list is not taken as final and the store is
// asked again next time.
TEST(MemDSFieldDefs, AStoreWithoutColumnsLeavesNoDefinitionsAndAsksAgain) {
  TDefsDataSet dataSet(nullptr);
  dataSet.SetData(std::make_unique<TTreeStore>(std::vector<Column>{}));
  dataSet.FieldDefs().Add(u"OLD", db::ftInteger);
  dataSet.FieldDefs().SetUpdated(false);
  EXPECT_FALSE(dataSet.InitFieldDefsFromData());
  EXPECT_EQ(dataSet.FieldDefs().Count(), 0);
  EXPECT_FALSE(dataSet.FieldDefs().Updated());
}

}  // namespace
}  // namespace velmora::dac
