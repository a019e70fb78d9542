/*
 * Checks TRegistry together with the text files behind it, one ini file for each root key, in a
 * fresh configuration folder. Some tests write through the registry and compare the file's bytes,
 * others put a file in place by hand and read it through the registry. A key has to be opened
 * before its values are used, and what one instance writes is there for the next one to read.
 */
#include "platform/rtl/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <fstream>

#include "platform/rtl/Strings.h"
#include "tests/platform/rtl/ConfigFolderFixture.h"
#include "tests/support/Process.h"

namespace velmora::rtl {
namespace {

// A fresh configuration folder for the store.
class RegistryFixture : public testing::ConfigFolderFixture {
 protected:
  std::string file(const char* root) { return config_ + "/velmora/" + root + ".ini"; }
  // Puts a machine-wide file in place before a registry looks for it. An mkdir() that fails
  // because the folder exists does no harm, and binary mode keeps the bytes as given for a later
  // comparison.
  void writeMachineFile(const std::string& content) {
    mkdir((config_ + "/velmora").c_str(), 0700);
    std::ofstream(file("HKEY_LOCAL_MACHINE"), std::ios::binary) << content;
  }
};

TEST_F(RegistryFixture, KeepsTypedValuesUnderKeyPathsAcrossInstances) {
  {
    // The inner block ends this instance before the file is compared and a second instance opens
    // the key.
    TRegistry registry;
    EXPECT_EQ(registry.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\", true));
    EXPECT_EQ(registry.CurrentPath(), u"Software\\Zari Razaziz");
    registry.WriteString(u"Name", u"a \"q\" \\ b\nline \u0219");
    registry.WriteInteger(u"Count", -2);
    // An empty name addresses the key's default value, which the file shows as @.
    registry.WriteString(u"", u"default");
    registry.WriteString(u"name", u"replaced \"q\"");  // names ignore case
  }
  // The replaced value keeps its first position and its first spelling, Name and not name. The
  // integer is stored as its 32-bit pattern, so -2 becomes fffffffe.
  EXPECT_EQ(velmora::testing::ReadFileBytes(file("HKEY_CURRENT_USER")),
            "[Software\\Zari Razaziz]\n"
            "\"Name\"=\"replaced \\\"q\\\"\"\n"
            "\"Count\"=dword:fffffffe\n"
            "@=\"default\"\n");

  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(u"\\SOFTWARE\\zari razaziz", false));
  EXPECT_EQ(registry.ReadString(u"NAME"), u"replaced \"q\"");
  EXPECT_EQ(registry.ReadInteger(u"count"), -2);
  EXPECT_EQ(registry.ReadString(u""), u"default");
  EXPECT_EQ(registry.GetDataType(u"Count"), rdInteger);
  EXPECT_EQ(registry.GetDataType(u"Name"), rdString);
  EXPECT_EQ(registry.GetDataType(u"Missing"), rdUnknown);

  // Quotes, backslashes and line breaks all have meaning in a file of quoted lines, so the text
  // survives only if each is escaped on writing and restored on reading. The first test string was
  // overwritten before it could be read back.
  registry.WriteString(u"Text", u"a \"q\" \\ b\r\nline \u0219");
  TRegistry again;
  ASSERT_TRUE(again.OpenKey(u"\\Software\\Zari Razaziz", false));
  EXPECT_EQ(again.ReadString(u"Text"), u"a \"q\" \\ b\r\nline \u0219");
}

TEST_F(RegistryFixture, OpensKeysRelativelyAndOnlyCreatesWhenAsked) {
  TRegistry registry;
  EXPECT_FALSE(registry.OpenKey(u"\\Software\\Zari Razaziz", false));
  // The failed open above must not have created any part of the path.
  EXPECT_FALSE(registry.KeyExists(u"\\Software"));
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\Connections", true));
  EXPECT_TRUE(registry.KeyExists(u"\\Software"));  // a parent exists through its child
  registry.CloseKey();
  EXPECT_EQ(registry.CurrentPath(), u"");
  ASSERT_TRUE(registry.OpenKey(u"Software", false));
  // Without a leading backslash the path continues from the open key, so this opens Zari Razaziz
  // under Software. With one, it starts at the root again.
  ASSERT_TRUE(registry.OpenKey(u"Zari Razaziz", false));
  EXPECT_EQ(registry.CurrentPath(), u"Software\\Zari Razaziz");
  ASSERT_TRUE(registry.OpenKey(u"History", true));
  registry.WriteString(u"Server 1", u"db1");
  registry.WriteString(u"Server 2", u"db2");
  EXPECT_EQ(registry.ValueNames(), (std::vector<String>{u"Server 1", u"Server 2"}));
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz", false));
  // Lists direct children by bare name. Connections holds no values and is still there, so an
  // empty key is kept.
  EXPECT_EQ(registry.KeyNames(), (std::vector<String>{u"Connections", u"History"}));
  EXPECT_TRUE(registry.HasSubKeys());

  registry.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(registry.OpenKey(u"\\Software", true));  // not kept here
}

TEST_F(RegistryFixture, DeletesValuesAndWholeKeys) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\Connections", true));
  registry.WriteString(u"Main", u"host=db1");
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\Connections\\Old", true));
  registry.WriteString(u"Main", u"host=db0");
  // A sibling outside the branch that is deleted below; it has to survive.
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Other", true));

  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\Connections", false));
  EXPECT_TRUE(registry.DeleteValue(u"MAIN"));
  EXPECT_FALSE(registry.DeleteValue(u"Main"));
  EXPECT_FALSE(registry.ValueExists(u"Main"));

  // Removes the whole branch, including Old and the key that is open at this moment. A second
  // attempt finds nothing and answers false.
  EXPECT_TRUE(registry.DeleteKey(u"\\Software\\Zari Razaziz"));
  EXPECT_FALSE(registry.KeyExists(u"\\Software\\Zari Razaziz\\Connections\\Old"));
  EXPECT_TRUE(registry.KeyExists(u"\\Software\\Other"));
  EXPECT_FALSE(registry.DeleteKey(u"\\Software\\Zari Razaziz"));
}

TEST_F(RegistryFixture, WrongTypesAndMissingValuesRaiseWithTheValueName) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz", true));
  registry.WriteString(u"Name", u"text");
  registry.WriteInteger(u"Count", 3);
  struct Case {
    std::function<void()> read;
    String message;
  };
  const Case cases[] = {
      {[&] { registry.ReadInteger(u"Missing"); }, u"Failed to get data for 'Missing'"},
      {[&] { registry.ReadInteger(u"Name"); }, u"Invalid data type for 'Name'"},
      {[&] { registry.ReadString(u"Count"); }, u"Invalid data type for 'Count'"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << StringToUTF8(c.message);
    } catch (const ERegistryException& error) {
      EXPECT_EQ(error.Message(), c.message);
    }
  }
  // A missing string reads as empty text, unlike a missing integer, which raises because no number
  // could stand for absence.
  EXPECT_EQ(registry.ReadString(u"Missing"), u"");
}

TEST_F(RegistryFixture, MachineKeysAndReadOnlyKeysAreNeverWritten) {
  const std::string machine = "[Software\\Zari Razaziz\\Connections]\n\"Main\"=\"host=db1\"\n";
  writeMachineFile(machine);
  TRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  // Creating is refused under this root, so a missing key stays missing even with the create flag.
  // The next line shows that the same flag does no harm when the key exists.
  EXPECT_FALSE(registry.OpenKey(u"\\Software\\Zari Razaziz\\ConnectionsFIB", true));
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\Connections", true));
  EXPECT_EQ(registry.ReadString(u"Main"), u"host=db1");
  // A refused write raises, while refused deletes report false, so callers must check the result
  // of a delete.
  EXPECT_THROW(registry.WriteString(u"Main", u"host=other"), ERegistryException);
  EXPECT_FALSE(registry.DeleteValue(u"Main"));
  EXPECT_FALSE(registry.DeleteKey(u"\\Software"));
  EXPECT_EQ(velmora::testing::ReadFileBytes(file("HKEY_LOCAL_MACHINE")), machine);

  TRegistry user;
  ASSERT_TRUE(user.OpenKey(u"\\Software\\Zari Razaziz", true));
  user.WriteInteger(u"Count", 1);
  // The same key was writable a moment ago; opening it this way is what blocks the write below,
  // not the root key.
  ASSERT_TRUE(user.OpenKeyReadOnly(u"\\Software\\Zari Razaziz"));
  EXPECT_EQ(user.ReadInteger(u"Count"), 1);
  try {
    user.WriteInteger(u"Count", 2);
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& error) {
    EXPECT_EQ(error.Message(), u"Failed to set data for 'Count'");
  }
  EXPECT_EQ(user.ReadInteger(u"Count"), 1);
}

TEST_F(RegistryFixture, LinesWrittenByHandSurviveARewrite) {
  mkdir((config_ + "/velmora").c_str(), 0700);
  std::ofstream(file("HKEY_CURRENT_USER"), std::ios::binary)
      << "; settings\n[Software\\Zari Razaziz]\r\n; keep me\r\n\"Main\"=\"one\"\r\nbroken line\r\n";
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz", false));
  EXPECT_EQ(registry.ReadString(u"Main"), u"one");
  registry.WriteString(u"Main", u"two");
  // Only the changed value differs in content. The rewrite ends each line with a bare line feed
  // and puts an empty line before the section, while comments and the broken line keep their
  // places.
  EXPECT_EQ(velmora::testing::ReadFileBytes(file("HKEY_CURRENT_USER")),
            "; settings\n\n[Software\\Zari Razaziz]\n; keep me\n\"Main\"=\"two\"\nbroken line\n");
  // The broken line is kept in the file but does not count as a value.
  EXPECT_EQ(registry.ValueNames(), (std::vector<String>{u"Main"}));
}

}  // namespace
}  // namespace velmora::rtl
