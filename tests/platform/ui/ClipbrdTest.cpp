// The clipboard without a desktop: one store for text or a picture.

#include "platform/ui/Clipbrd.h"

#include <gtest/gtest.h>

#include "platform/graphics/Colors.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"

namespace velmora::ui {
namespace {

TEST(Clipbrd, TextAndPicturesReplaceEachOther) {
  TClipboard& clipboard = Clipboard();
  // One SetAsText offers both text formats at once, and the tab, the CR LF pair and the accented
  // letter must come back unchanged.
  clipboard.SetAsText(u"A\tB\r\nC\u00e9");
  EXPECT_TRUE(clipboard.HasFormat(CF_UNICODETEXT));
  EXPECT_TRUE(clipboard.HasFormat(CF_TEXT));
  EXPECT_FALSE(clipboard.HasFormat(CF_PICTURE));
  EXPECT_EQ(clipboard.AsText(), u"A\tB\r\nC\u00e9");

  graphics::TBitmap red;
  red.SetPixelFormat(graphics::pf24bit);
  red.SetSize(3, 2);
  red.Canvas().Brush().SetColor(graphics::clRed);
  red.Canvas().FillRect({0, 0, 3, 2});
  // Assigning the picture drops the text as well, so AsText gives an empty string instead of the
  // old one.
  clipboard.Assign(&red);
  EXPECT_TRUE(clipboard.HasFormat(CF_BITMAP));
  EXPECT_FALSE(clipboard.HasFormat(CF_TEXT));
  EXPECT_EQ(clipboard.AsText(), u"");
  graphics::TPicture pasted;
  clipboard.AssignTo(pasted);
  // A TBitmap went in but a TPngImage comes out, so a caller must not cast the pasted graphic back
  // to the class it assigned.
  ASSERT_NE(dynamic_cast<graphics::TPngImage*>(pasted.Graphic()), nullptr);
  EXPECT_EQ(pasted.Width(), 3);
  // Pixel (2, 1) is the last one of a 3 x 2 picture, so a cropped copy would fail here.
  EXPECT_EQ(pasted.Bitmap().Canvas().Pixels(2, 1), graphics::clRed);

  // What cannot be held is refused and the clipboard keeps its picture.
  graphics::TMetafile metafile;
  graphics::TBitmap empty;
  for (rtl::TPersistent* refused : {static_cast<rtl::TPersistent*>(&metafile), static_cast<rtl::TPersistent*>(&empty)}) {
    EXPECT_THROW(clipboard.Assign(refused), graphics::EInvalidGraphic);
    EXPECT_TRUE(clipboard.HasFormat(CF_PICTURE));
  }
  EXPECT_FALSE(clipboard.HasFormat(CF_METAFILEPICT));

  clipboard.Clear();
  EXPECT_FALSE(clipboard.HasFormat(CF_PICTURE));
  // Pasting from an empty clipboard throws before the target is touched: the picture keeps its
  // width of 3.
  EXPECT_THROW(clipboard.AssignTo(pasted), graphics::EInvalidGraphic);
  EXPECT_EQ(pasted.Width(), 3);
}

}  // namespace
}  // namespace velmora::ui
