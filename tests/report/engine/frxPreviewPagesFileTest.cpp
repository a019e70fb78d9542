/*
 * These tests save prepared report pages to file or stream, load them into a second report and
 * compare the two. What is compared ranges from the XML text, read by an independent Python
 * parser, to the drawn pixels of a page. Most tests run a small fixture report first, because the
 * run fills the page store that is then saved. The later tests damage the saved bytes, leave out
 * the file or nest the outline too deeply, and check both the answer and the state the store is
 * left in. Files go into a folder that belongs to one test and is removed after it.
 */
#include "report/engine/frxPreviewPages.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/Strings.h"
#include "report/core/frxZLib.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::ReadFileBytes;
using velmora::testing::RunPython;
using velmora::testing::XmlLintAccepts;

// A compressor over zlib streams: Decompress answers false for data that is not zlib's.
class TfrxZlibTestCompressor : public TfrxCustomCompressor {
  VELMORA_CLASS(TfrxZlibTestCompressor, TfrxCustomCompressor)

 public:
  // The base class gets the owner; the test below passes null, so the object's lifetime is simply
  // that of the local variable.
  explicit TfrxZlibTestCompressor(TComponent* owner) : TfrxCustomCompressor(owner) {}
  void Compress(TStream* dest) override { ZCompressStream(Stream(), dest); }
  // False comes only from the header check. Data that starts like a zlib stream but is broken
  // further on passes it, so that failure has to arise in the decompression call.
  bool Decompress(TStream* source) override {
    TMemoryStream input;
    // Copies only what lies between the current position and the end, so bytes the caller has
    // already consumed are not decompressed.
    input.CopyFrom(source, source->Size() - source->Position());
    // A zlib header is two bytes long, and its first byte is 0x78 for deflate with the usual 32K
    // window. Plain XML starts with '<' (0x3C) and is therefore turned down here.
    if (input.Size() < 2 || input.Memory()[0] != 0x78) return false;
    const TBytes plain = ZDecompressBuffer(input.Memory(), static_cast<std::size_t>(input.Size()));
    // Truncating first matters when the new content is shorter than the old, since the old tail
    // would otherwise stay behind it.
    Stream()->SetSize(0);
    Stream()->WriteBuffer(plain.data(), static_cast<Integer>(plain.size()));
    return true;
  }
};

class PreparedReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together make the folder unique, so tests run in parallel
    // processes do not overwrite or delete each other's files.
    folder_ = std::filesystem::temp_directory_path() / ("velmora-fp3-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

TEST_F(PreparedReportFileTest, SavedFileHasTheDocumentedShape) {
  PreparedReport fixture;
  fixture.report->ReportOptions()->SetName(u"Day \"totals\"");
  fixture.AddMemo();
  // Three pages with two rows each; the numbers expected further down, such as the row texts 0.0
  // to 2.1, follow from these arguments.
  fixture.Run(3, 2);
  const std::string file = path("three.fp3");
  fixture.Pages().SaveToFile(UTF8ToString(file));
  const std::string bytes = ReadFileBytes(file);
  ASSERT_TRUE(XmlLintAccepts(bytes));
  // Saved to a file of its own so that the script can compare it byte for byte with the first
  // entry of the picture cache.
  auto png = SamplePng(0);
  const std::string pngFile = path("picture.png");
  png->SaveToFile(UTF8ToString(pngFile));

  // The file paths are spliced in between pieces of the raw string. The script's own asserts check
  // the fixed layout, and what it prints is compared as one text below.
  const auto result = RunPython(R"(
import xml.etree.ElementTree as ET
data = open(')" + file + R"(', 'rb').read()
header = b'<?xml version="1.0" encoding="utf-8" standalone="no"?>'
assert data.startswith(header + b'<preparedreport>'), data[:80]
assert b'\n' not in data and b'\r' not in data
root = ET.fromstring(data)
assert root.tag == 'preparedreport' and root.attrib == {}
print(' '.join(child.tag for child in root))
pages = root.find('previewpages')
print(' '.join(page.tag for page in pages), [sorted(page.attrib) for page in pages])
assert data.count(b'<page0>') == 2 and data.count(b'<page0 ld="0">') == 1
report = root.find('report')
print(len(report), list(report[0].attrib))
print(report[0].get('ReportOptions.Name'))
names = {entry.tag: entry.attrib for entry in root.find('dictionary')}
assert all(list(attrs) == ['name'] for attrs in names.values())
print(sorted(attrs['name'] for attrs in names.values()))
# The text object's template is bound to no field; each row's text is in its page item.
template = root.find('sourcepages')[0].find('TfrxMasterData').find('TfrxMemoView')
print(sorted(k for k in template.attrib if k.startswith('Data')))
alias = [tag for tag, attrs in names.items() if attrs['name'] == 'Page0.Memo1'][0]
print(' '.join(m.get('u')[-3:] for m in pages.iter(alias)))
items = root.find('picturecache')
first = bytes.fromhex(items[0].get('stream'))
print(len(items), first == open(')" + pngFile + R"(', 'rb').read(), items[0].get('stream').isupper())
)");
  // A failed assert in the script ends it with a non-zero code; stopping here shows the Python
  // traceback instead of a confusing text difference.
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // Three pages of two rows give six texts, 0.0 to 2.1, and six cached pictures. Only the last
  // page carries the ld attribute. The order of the top-level elements is part of the expectation.
  EXPECT_EQ(result.output,
            "previewpages logicalpagenumbers outline anchors report sourcepages dictionary picturecache postprocessing\n"
            "page0 page0 page0 [[], [], ['ld']]\n"
            "1 ['DotMatrixReport', 'PreviewOptions.OutlineVisible', 'PreviewOptions.OutlineWidth', "
            "'ReportOptions.Name']\n"
            "Day \"totals\"\n"
            "['Page0.Line1', 'Page0.MasterData1', 'Page0.Memo1', 'Page0.PageFooter1', 'Page0.PageHeader1', "
            "'Page0.Picture1', 'Page0.Shape1', 'Page0.Shape2']\n"
            "[]\n"
            "0.0 0.1 1.0 1.1 2.0 2.1\n"
            "6 True True\n");
}

// A bare file name is a file of the current folder, never of the file system's root.
TEST_F(PreparedReportFileTest, ABareFileNameIsSavedInTheCurrentFolder) {
  PreparedReport fixture;
  fixture.AddMemo();
  fixture.Run(1, 1);
  // The current folder belongs to the whole process. It is put back before the first check, and
  // before TearDown removes the folder it was switched to.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  const std::string bare = "velmora-bare-" + std::to_string(::getpid()) + ".fp3";
  fixture.Pages().SaveToFile(UTF8ToString(bare));
  PreparedReport loaded;
  const bool found = loaded.Pages().LoadFromFile(UTF8ToString(bare));
  std::filesystem::current_path(previous);
  // remove answers true only if there was a file to delete, so this both detects a stray file and
  // cleans it up. The process id in the name keeps it from hitting an unrelated file.
  const bool atRoot = std::filesystem::remove("/" + bare);
  EXPECT_FALSE(atRoot) << "written to the root of the file system";
  EXPECT_TRUE(std::filesystem::exists(folder_ / bare));
  EXPECT_TRUE(found);
  EXPECT_EQ(loaded.Pages().GetCount(), 1);
}

TEST_F(PreparedReportFileTest, LoadAndSaveGiveTheElementsPicturesAndPixelsBack) {
  PreparedReport fixture;
  fixture.AddMemo();
  fixture.Run(3, 2);
  std::vector<std::string> before;
  // Taken before saving, so the loaded pages are measured against the original drawing and not
  // against another loaded copy.
  for (Integer i = 0; i < 3; ++i) before.push_back(DrawnPixels(fixture.Pages(), i));
  const std::string first = path("first.fp3");
  const std::string second = path("second.fp3");
  fixture.Pages().SaveToFile(UTF8ToString(first));

  PreparedReport loaded;
  ASSERT_TRUE(loaded.Pages().LoadFromFile(UTF8ToString(first)));
  ASSERT_EQ(loaded.Pages().GetCount(), 3);
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(DrawnPixels(loaded.Pages(), i), before[i]) << "page " << i;
  // Page indexes start at 0 while logical page numbers start at 1, so index 2 is expected to give
  // 3.
  loaded.Pages().SetCurPage(2);
  EXPECT_EQ(loaded.Pages().GetLogicalPageNo(), 3);
  EXPECT_EQ(loaded.Pages().GetAnchorPage(u"first"), 1);
  loaded.Pages().SaveToFile(UTF8ToString(second));
  // Saving again writes the same bytes: the parts written at save time keep their places.
  const std::string third = path("third.fp3");
  loaded.Pages().SaveToFile(UTF8ToString(third));
  // The byte comparison is between two saves of the same loaded store. The first file, written by
  // the report that ran, is compared with the second by element instead.
  EXPECT_EQ(ReadFileBytes(third), ReadFileBytes(second));

  // Canonical form sorts the attributes, so only content and element order count. The report and
  // sourcepages elements are left out of this comparison.
  const auto result = RunPython(R"(
import xml.etree.ElementTree as ET
a = ET.parse(')" + first + R"(').getroot()
b = ET.parse(')" + second + R"(').getroot()
for tag in ['previewpages', 'outline', 'anchors', 'logicalpagenumbers', 'dictionary', 'picturecache']:
    same = ET.canonicalize(ET.tostring(a.find(tag))) == ET.canonicalize(ET.tostring(b.find(tag)))
    print(tag, same, len(a.find(tag)))
)");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output,
            "previewpages True 3\noutline True 1\nanchors True 1\nlogicalpagenumbers True 3\n"
            "dictionary True 8\npicturecache True 6\n");
}

// A text object stored with its first highlight switched on (an interactive highlight the
// user turned on) shows that highlight's red font when its page is rebuilt; the others of
// the page keep their black one.
TEST_F(PreparedReportFileTest, ATextObjectLoadedWithAnActiveHighlightShowsIt) {
  PreparedReport fixture;
  fixture.AddMemo();
  fixture.Run(1, 2);
  TMemoryStream saved;
  fixture.Pages().SaveToStream(&saved);
  std::string text = StreamBytes(saved);
  // Only text objects write their text as u; the first one of the first page is lit.
  const auto first = text.find(" u=\"");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(text.find(" u=\"", first + 1), std::string::npos) << "a second text object stays unlit";
  // The position found is the blank before u, so the new attribute lands inside the same tag,
  // giving Highlight.Active="True" u="..." with the blanks in place.
  text.insert(first, " Highlight.Active=\"True\"");

  PreparedReport loaded;
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
  // Writing leaves the position at the end, and loading reads from the current position.
  stream.SetPosition(0);
  loaded.Pages().LoadFromStream(&stream);
  TfrxReportPage* page = loaded.Pages().GetPage(0);
  ASSERT_NE(page, nullptr);
  std::vector<TColor> colours;
  TList& all = page->AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(static_cast<TObject*>(all.Items(i))))
      colours.push_back(memo->Font()->Color());
  }
  // The run made one page with two rows, hence two text objects in order: the lit one is red, the
  // second black.
  EXPECT_EQ(colours, (std::vector<TColor>{graphics::clRed, graphics::clBlack}));
}

TEST_F(PreparedReportFileTest, CompressorPathReadsPlainAndCompressedFiles) {
  PreparedReport fixture;
  fixture.Run(2, 1);
  const std::string pixels = DrawnPixels(fixture.Pages(), 1);
  // Never handed to a report, so the store has to find it through its mere existence. It must stay
  // in scope for all the saves and loads below.
  TfrxZlibTestCompressor registration(nullptr);
  const std::string plain = path("plain.fp3");
  fixture.Pages().SaveToFile(UTF8ToString(plain));
  // A compressor being present is not enough to pack the file; the report's Compressed option
  // decides.
  EXPECT_EQ(ReadFileBytes(plain).substr(0, 5), "<?xml");
  fixture.report->ReportOptions()->SetCompressed(true);
  const std::string packed = path("packed.fp3");
  fixture.Pages().SaveToFile(UTF8ToString(packed));
  EXPECT_EQ(static_cast<unsigned char>(ReadFileBytes(packed)[0]), 0x78);

  for (const std::string& file : {plain, packed}) {
    PreparedReport loaded;
    ASSERT_TRUE(loaded.Pages().LoadFromFile(UTF8ToString(file))) << file;
    EXPECT_EQ(DrawnPixels(loaded.Pages(), 1), pixels) << file;
  }

  // A stream that claims to be compressed but is not: nothing is loaded, the error is
  // reported, and the result is False.
  velmora::testing::TempFile broken(std::string("\x78\x9c garbage that is no deflate data"), ".fp3");
  PreparedReport loaded;
  // Fills the store with one page first, so that the count of 0 below proves the failed load
  // emptied it.
  loaded.Run(1, 1);
  EXPECT_FALSE(loaded.Pages().LoadFromFile(UTF8ToString(broken.Path())));
  EXPECT_EQ(loaded.Pages().GetCount(), 0);
  EXPECT_NE(loaded.report->Errors().IndexOf(u"Stream decompress error"), -1);
}

// A dot-matrix report stays one through its prepared file, and a plain one stays plain.
TEST_F(PreparedReportFileTest, TheDotMatrixFlagTravelsWithTheFile) {
  // Both values are tried, because a default could make one of them pass by accident.
  for (const bool dotMatrix : {true, false}) {
    PreparedReport fixture;
    fixture.report->SetDotMatrixReport(dotMatrix);
    fixture.Run(1, 1);
    const std::string file = path("flag.fp3");
    fixture.Pages().SaveToFile(UTF8ToString(file));
    const auto written = RunPython(R"(
import xml.etree.ElementTree as ET
print(ET.parse(')" + file + R"(').getroot().find('report')[0].get('DotMatrixReport'))
)");
    ASSERT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(written.output, dotMatrix ? "1\n" : "0\n");
    PreparedReport loaded;
    // Starts from the opposite value, so a match after loading can only come from the file.
    loaded.report->SetDotMatrixReport(!dotMatrix);
    ASSERT_TRUE(loaded.Pages().LoadFromFile(UTF8ToString(file)));
    EXPECT_EQ(loaded.report->DotMatrixReport(), dotMatrix);
  }
}

TEST_F(PreparedReportFileTest, MissingFileLeavesTheStoreAlone) {
  PreparedReport fixture;
  fixture.Run(2, 1);
  EXPECT_FALSE(fixture.Pages().LoadFromFile(UTF8ToString(path("none.fp3"))));
  EXPECT_EQ(fixture.Pages().GetCount(), 2);
  // With the second argument true, the same missing file raises an exception instead of answering
  // False.
  EXPECT_THROW(fixture.Pages().LoadFromFile(UTF8ToString(path("none.fp3")), true), EFOpenError);
}

// An outline as deep as a prepared-report file can hold is saved and opened again with all
// its levels; one level deeper is refused by the save with its reason, before a file is made.
TEST_F(PreparedReportFileTest, AnOutlineIsSavedOnlyAsDeepAsItOpensAgain) {
  // kMaxXMLDepth - 1 levels is the deepest outline that can be saved; kMaxXMLDepth is the first
  // that is refused.
  for (const Integer depth : {kMaxXMLDepth - 1, kMaxXMLDepth}) {
    SCOPED_TRACE(depth);
    PreparedReport fixture;
    fixture.Run(2, 1);
    TfrxCustomOutline& outline = *fixture.Pages().Outline();
    outline.LevelRoot();
    // Each added item becomes the child of the one before, so the loop builds a single chain of
    // the given depth.
    for (Integer i = 0; i < depth; ++i) outline.AddItem(u"Level " + IntToStr(i), i);
    outline.LevelRoot();
    // A file of its own for each depth: the one that can be saved must not hide the refusal.
    const std::string file = path("deep" + std::to_string(depth) + ".fp3");
    if (depth == kMaxXMLDepth) {
      try {
        fixture.Pages().SaveToFile(UTF8ToString(file));
        ADD_FAILURE() << "saved";
      } catch (const Exception& error) {
        EXPECT_NE(error.Message().find(u"at most " + IntToStr(kMaxXMLDepth - 1) + u" levels"), String::npos)
            << StringToUTF8(error.Message());
      }
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    fixture.Pages().SaveToFile(UTF8ToString(file));
    PreparedReport loaded;
    ASSERT_TRUE(loaded.Pages().LoadFromFile(UTF8ToString(file)));
    Integer levels = 0;
    // Follows the last child downwards from the outline element, which itself is not counted, so a
    // chain of n items gives n.
    for (TfrxXMLItem* item = loaded.Pages().XMLDoc().Root()->FindItem(u"outline"); item->Count() > 0;
         item = item->Items(item->Count() - 1))
      ++levels;
    EXPECT_EQ(levels, depth);
  }
}

// Files whose names and numbers do not fit together are refused as a whole.
struct BadFileCase {
  // One damage to a good file: the first occurrence of from is replaced by to, and name identifies
  // the case in failure messages.
  const char* name;
  std::string from;
  std::string to;
};

// Each entry breaks one rule and leaves the rest intact. "Z9" keeps the number of digits even, so
// only the character is wrong, while "8" drops one digit and makes the length odd.
const BadFileCase kBadFiles[] = {
    {"page of a source page that does not exist", "page0>", "page7>"},
    {"page name without a number", "page0>", "pagex>"},
    {"dictionary entry on a missing source page", "name=\"Page0.Shape1\"", "name=\"Page9.Shape1\""},
    {"dictionary entry without its attribute", "name=\"Page0.Shape1\"", "nome=\"Page0.Shape1\""},
    {"dictionary entry without a page", "name=\"Page0.Shape1\"", "name=\"Shape1\""},
    {"picture that is not hexadecimal", "stream=\"89", "stream=\"Z9"},
    {"picture of an odd length", "stream=\"89", "stream=\"8"},
};

TEST_F(PreparedReportFileTest, MalformedFilesGiveInvalidFileFormatAndAnEmptyUsableStore) {
  PreparedReport fixture;
  fixture.Run(3, 1);
  TMemoryStream saved;
  fixture.Pages().SaveToStream(&saved);
  const std::string good = StreamBytes(saved);
  for (const BadFileCase& bad : kBadFiles) {
    std::string text = good;
    const auto at = text.find(bad.from);
    // Without this check, a change in the saved format could leave the text undamaged and the case
    // would test nothing.
    ASSERT_NE(at, std::string::npos) << bad.name;
    text.replace(at, bad.from.size(), bad.to);
    // The end tag of a renamed element follows it.
    if (bad.from == "page0>") text.replace(text.find("</page0>"), 8, "</" + bad.to);
    PreparedReport target;
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
    stream.SetPosition(0);
    try {
      target.Pages().LoadFromStream(&stream);
      ADD_FAILURE() << bad.name << " loaded";
    } catch (const TfrxInvalidXMLException& error) {
      EXPECT_EQ(error.Message(), u"Invalid file format") << bad.name;
    }
    // A load that fails midway must not leave some of its pages or dictionary names behind.
    EXPECT_EQ(target.Pages().GetCount(), 0) << bad.name;
    EXPECT_EQ(target.Pages().Dictionary().Names().Count(), 0) << bad.name;
    // The saved stream is shared by all cases and is left at its end by each use, so it is
    // rewound. Loading it into the same store shows that the failure did no lasting harm.
    saved.SetPosition(0);
    target.Pages().LoadFromStream(&saved);
    EXPECT_EQ(target.Pages().GetCount(), 3) << bad.name;
    EXPECT_NE(target.Pages().GetPage(2), nullptr) << bad.name;
  }
}

}  // namespace
}  // namespace velmora::report::test
