/*
 * Checks that the picture cache returns each stored picture byte for byte. Pictures go in through
 * a view, which receives a number counted from 1, and come out by that number; both sides are
 * compared as the bytes a graphic saves. The first test runs the same steps with memory and then
 * file storage, and also passes the entries through XML into a second cache. The second test
 * builds the XML by hand to place empty entries among filled ones.
 */
#include "report/engine/frxPictureCache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "report/core/frxXML.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"

namespace velmora::report::test {
namespace {

// The bytes a graphic saves: what the cache must hand back.
std::string savedBytes(const graphics::TGraphic& graphic) {
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  return StreamBytes(stream);
}

// The order of directory iteration is unspecified, so callers rely only on the count or on
// emptiness.
std::vector<std::string> folderListing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(TfrxPictureCacheTest, PicturesComeBackByNumberFromMemoryAndFileSegments) {
  // The process id keeps test processes running at the same time out of each other's folder, which
  // matters because files are counted below.
  const auto folder = std::filesystem::temp_directory_path() / ("velmora-pc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const bool fileCache : {false, true}) {
    TfrxPictureCache cache;
    cache.SetUseFileCache(fileCache);
    cache.SetTempDir(UTF8ToString(folder.string()));
    TfrxPictureView view(nullptr);
    std::vector<std::string> originals;
    for (Integer i = 0; i < 3; ++i) {
      auto png = SamplePng(i * 40);
      originals.push_back(savedBytes(*png));
      view.Picture()->SetGraphic(png.get());
      cache.AddPicture(&view);
      EXPECT_EQ(view.ImageIndex(), i + 1);
    }
    // Taken only while there is no segment.
    cache.SetUseFileCache(!fileCache);
    EXPECT_EQ(cache.UseFileCache(), fileCache);
    // All three pictures share one segment file; in memory mode the folder stays empty.
    EXPECT_EQ(folderListing(folder).size(), fileCache ? 1u : 0u);
    // Read in a different order: each picture ends where the next begins.
    for (Integer number : {2, 3, 1}) {
      view.SetImageIndex(number);
      cache.GetPicture(&view);
      ASSERT_NE(view.Picture()->Graphic(), nullptr);
      EXPECT_EQ(savedBytes(*view.Picture()->Graphic()), originals[static_cast<std::size_t>(number - 1)]);
    }
    TfrxXMLItem saved;
    cache.SaveToXML(&saved);
    ASSERT_EQ(saved.Count(), 3);
    TfrxPictureCache copy;
    copy.LoadFromXML(&saved);
    graphics::TPngImage png;
    copy.GetPicture(&png, 3);
    EXPECT_EQ(savedBytes(png), originals[2]);
    // The 7 is a marker: a null graphic and a bitmap without a size must both leave the caller's
    // index alone.
    Integer untouched = 7;
    copy.AddPicture(nullptr, untouched);
    graphics::TBitmap empty;
    copy.AddPicture(&empty, untouched);
    EXPECT_EQ(untouched, 7);
    cache.Clear();
    EXPECT_TRUE(folderListing(folder).empty());
    EXPECT_EQ(cache.Count(), 0);
  }
  std::filesystem::remove_all(folder);
}

// An empty entry is an empty picture, wherever it sits in its segment, and never the bytes of
// the picture after it.
TEST(TfrxPictureCacheTest, AnEmptyEntryReadsAsNoPicture) {
  auto png = SamplePng(0);
  const std::string pngBytes = savedBytes(*png);
  String hex;
  // The byte must be unsigned, since a negative value would index before the digit table. PNG's
  // first byte, 0x89, gives 8 and then 9.
  for (unsigned char b : pngBytes) {
    hex += u"0123456789ABCDEF"[b >> 4];
    hex += u"0123456789ABCDEF"[b & 15];
  }
  for (const std::vector<bool>& emptyAt : {std::vector<bool>{true, false}, std::vector<bool>{false, true, false}}) {
    TfrxXMLItem saved;
    for (bool empty : emptyAt) saved.Add(u"item")->SetText(u"stream=\"" + (empty ? String{} : hex) + u"\"");
    TfrxPictureCache cache;
    cache.LoadFromXML(&saved);
    for (std::size_t i = 0; i < emptyAt.size(); ++i) {
      SCOPED_TRACE(i);
      TfrxPictureView view(nullptr);
      // The view starts with a picture, so a null graphic afterwards shows that reading an empty
      // entry cleared it.
      view.Picture()->SetGraphic(png.get());
      view.SetImageIndex(static_cast<Integer>(i) + 1);
      cache.GetPicture(&view);
      if (emptyAt[i]) {
        EXPECT_EQ(view.Picture()->Graphic(), nullptr);
      } else {
        ASSERT_NE(view.Picture()->Graphic(), nullptr);
        EXPECT_EQ(savedBytes(*view.Picture()->Graphic()), pngBytes);
      }
    }
  }
}

}  // namespace
}  // namespace velmora::report::test
