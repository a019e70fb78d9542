/*
 * Checks the texts, button images and help notice that the report core offers through
 * GetResources. Texts enter by AddW, AddStrings, AddXML or LoadFromFile, are read back with Get,
 * and the script engine's own message strings must follow them. Image strips are cut into cells of
 * 16 by 16 pixels, which are then drawn directly or turned into a button's glyph by SetGlyph. The
 * resources are shared by the tests, so a change outlives the test that made it unless TearDown or
 * the test itself undoes it. The help test also needs an application whose messages are processed.
 */
#include "report/core/frxRes.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ToolBars.h"
#include "platform/ui/Forms.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassDialogs.h"
#include "script/fsMessages.h"
#include "script/fsInterpreter.h"

namespace velmora::report {
namespace {

using namespace rtl;

class frxResources : public ::testing::Test {
 protected:
  void SetUp() override { StartReportCore(); }
  // Puts back the English texts and code page that a test replaced.
  void TearDown() override {
    // A Resources root without StrRes entries sets the code page and leaves the texts alone.
    GetResources().AddXML("<?xml version=\"1.0\" standalone=\"no\"?><Resources CodePage=\"1252\"/>");
    GetResources().AddW(u"SIdUndeclared", u"Undeclared identifier: ");
    // An empty text makes Get answer with the key itself, as zzEmpty shows below, so zzTest reads
    // as if it had not been added.
    GetResources().AddW(u"zzTest", u"");
    // Comes after AddW so that the English text just put back reaches the script engine's strings
    // too.
    GetResources().UpdateFSResources();
  }
};

TEST_F(frxResources, EnglishTableAnswersByKeyIgnoringCase) {
  struct Case {
    const char16_t* key;
    const char16_t* text;
  };
  // A key without a text comes back unchanged, as noSuchKey and prInvProp do, so a missing entry
  // shows up as its own name instead of an empty string. A leading "!" is dropped: "!X" gives "X".
  const Case cases[] = {
      {u"clErrors", u"The following error(s) have occured:"},
      {u"207", u"Other"},
      {u"301", u"Text to find:"},
      {u"400", u"Page Settings"},
      {u"MBERROR", u"Error"},
      {u"noSuchKey", u"noSuchKey"},
      {u"!X", u"X"},
      {u"clDSNotExist", u"Dataset \"%s\" does not exist"},
      {u"clCantRen", u"Could not rename %s, it was introduced in the ancestor report"},
      {u"xrCantFindClass", u"Cannot find class"},
      {u"prDupl", u"Duplicate name"},
      {u"2_5_interleaved", u"2_5_interleaved"},
      {u"prInvProp", u"prInvProp"},
      {u"dsComprRepFilter", u"dsComprRepFilter"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetResources().Get(c.key), c.text) << StringToUTF8(c.key);
  EXPECT_EQ(ResourceText(9), u"Enter page numbers and/or page ranges, separated by commas. For example, 1,3,5-12");
  EXPECT_EQ(GetResources().CodePage(), 1252u);
}

TEST_F(frxResources, ScriptMessagesCarryTheScriptEnginesTexts) {
  // Pointers let the loop compare the engine's strings as they stand at that moment, not copies
  // taken while the table was built.
  const std::pair<const char16_t*, const String*> messages[] = {
      {u"SLangNotFound", &script::SLangNotFound},       {u"SInvalidLanguage", &script::SInvalidLanguage},
      {u"SIdRedeclared", &script::SIdRedeclared},       {u"SUnknownType", &script::SUnknownType},
      {u"SIncompatibleTypes", &script::SIncompatibleTypes}, {u"SIdUndeclared", &script::SIdUndeclared},
      {u"SClassRequired", &script::SClassRequired},     {u"SIndexRequired", &script::SIndexRequired},
      {u"SStringError", &script::SStringError},         {u"SClassError", &script::SClassError},
      {u"SArrayRequired", &script::SArrayRequired},     {u"SVarRequired", &script::SVarRequired},
      {u"SNotEnoughParams", &script::SNotEnoughParams}, {u"STooManyParams", &script::STooManyParams},
      {u"SLeftCantAssigned", &script::SLeftCantAssigned}, {u"SForError", &script::SForError},
      {u"SEventError", &script::SEventError}};
  for (const auto& [key, text] : messages) EXPECT_EQ(GetResources().Get(key), *text) << StringToUTF8(key);
}

TEST_F(frxResources, AnotherRootStillRefreshesTheScriptTexts) {
  GetResources().AddW(u"SIdUndeclared", u"Identificator nedeclarat: ");
  GetResources().AddXML("<?xml version=\"1.0\" standalone=\"no\"?><Other><StrRes Name=\"x\" Text=\"y\"/></Other>");
  // Getting the key back instead of "y" shows that entries under a foreign root are not taken in,
  // although the refresh checked next still happens.
  EXPECT_EQ(GetResources().Get(u"x"), u"x");
  EXPECT_EQ(script::SIdUndeclared, u"Identificator nedeclarat: ");

  script::TfsScript compiled(nullptr);
  compiled.Lines().SetText(u"begin nimic := 1; end.");
  EXPECT_FALSE(compiled.Compile());
  // The quoted identifier follows the message directly, so the text in the table has to end with
  // its own colon and space.
  EXPECT_EQ(compiled.ErrorMsg, u"Identificator nedeclarat: 'nimic'");
}

TEST_F(frxResources, TablesDecodeTextsTwiceAndKeepPlaceholders) {
  // The XML reader turns "&#38;#34;" into "&#34;", and the second decoding turns that into a
  // quotation mark. The bytes C8 99 are UTF-8 for "ș", whatever the CodePage attribute says.
  GetResources().AddXML(
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<Resources CodePage=\"1250\">"
      "<StrRes Name=\"zzTest\" Text=\"a &#38;#34;b&#38;#34; \xC8\x99\"/>"
      "<StrRes Name=\"SClassError\" Text=\"Clasa nu are proprietate implicit\xC4\x83\"/>"
      "<StrRes Name=\"clPageOf\" Text=\"Pagina %d din %d\"/></Resources>");
  EXPECT_EQ(GetResources().Get(u"zzTest"), u"a \"b\" ș");
  EXPECT_EQ(GetResources().CodePage(), 1250u);
  // A replacement without the "%s" its callers format is refused.
  EXPECT_EQ(GetResources().Get(u"SClassError"), u"Class %s does not have a default property");
  EXPECT_EQ(GetResources().Get(u"clPageOf"), u"Pagina %d din %d");
  // TearDown does not restore this key, so the test does it here.
  GetResources().AddW(u"clPageOf", u"Page %d of %d");

  // Lines without "=" or without a name must do no harm, and of two lines with the same name the
  // later one wins.
  GetResources().AddStrings(u"zzTest=one\r\nnoequals\r\n=empty name\r\nzzEmpty=\r\nzzTest=two");
  EXPECT_EQ(GetResources().Get(u"zzTest"), u"two");
  EXPECT_EQ(GetResources().Get(u"zzEmpty"), u"zzEmpty");

  EXPECT_THROW(GetResources().AddXML("<?xml version=\"1.0\" standalone=\"no\"?><Resources CodePage=\"x\"/>"),
               EConvertError);
  GetResources().LoadFromFile(u"/nonexistent/lang.frc");  // a missing file changes nothing
  EXPECT_EQ(GetResources().Get(u"zzTest"), u"two");
}

// The preview tool bar's strip is compiled in: 28 cells whose olive background is left
// out; image 17 (the report page of the preview's tabs) drawn as the tabs draw it.
TEST_F(frxResources, PreviewButtonImagesComeFromTheCompiledInStrip) {
  // The reference is kept through all the changes below, so the counts also show that the same
  // list is refilled in place.
  ImageList& images = GetResources().PreviewButtonImages();
  EXPECT_EQ(images.Width(), 16);
  EXPECT_EQ(images.Height(), 16);
  ASSERT_EQ(images.Count(), 28);
  graphics::TBitmap tab;
  tab.SetSize(16, 16);
  tab.Canvas().Brush().SetColor(0x008080);
  tab.Canvas().FillRect(graphics::TRect{0, 0, 16, 16});
  // Drawn one row down: image pixel (3, 1) lands on (3, 2), and row 0 of the bitmap keeps its
  // olive.
  images.Draw(tab.Canvas(), 0, 1, 17);
  EXPECT_EQ(tab.Canvas().Pixels(0, 0), 0x008080);
  EXPECT_EQ(tab.Canvas().Pixels(3, 2), 0x606060) << "the page's outline";
  EXPECT_EQ(tab.Canvas().Pixels(4, 3), graphics::clWhite) << "the page";

  // A strip set by the program replaces the compiled-in one when asked to.
  graphics::TBitmap strip;
  // 32 pixels of width make two cells, so adding them gives 28 + 2 = 30 and replacing leaves 2.
  strip.SetSize(32, 16);
  GetResources().SetPreviewButtonImages(strip);
  EXPECT_EQ(images.Count(), 30);
  GetResources().SetPreviewButtonImages(strip, true);
  EXPECT_EQ(images.Count(), 2);
  images.Clear();
  EXPECT_EQ(GetResources().PreviewButtonImages().Count(), 28) << "an empty list is filled again on reading";
  EXPECT_EQ(GetResources().WizardImages().Count(), 0) << "strips that are not compiled in stay empty";
}

// A speed button's glyph: olive, the image at (0, 1) and its grey version at (16, 1), each
// with its transparent pixels left out.
TEST_F(frxResources, SetGlyphGivesASpeedButtonTheImageAndItsGreyVersion) {
  // Cell 0 is a red square over columns and rows 4 to 11, cell 1 a blue band over the same rows at
  // full width. FillRect leaves out the right and bottom edges, and the fuchsia around both is the
  // transparent colour.
  graphics::TBitmap strip;
  strip.SetPixelFormat(graphics::pf24bit);
  strip.SetSize(32, 16);
  strip.Canvas().Brush().SetColor(graphics::clFuchsia);
  strip.Canvas().FillRect(graphics::TRect{0, 0, 32, 16});
  strip.Canvas().Brush().SetColor(graphics::clBlue);
  strip.Canvas().FillRect(graphics::TRect{16, 4, 32, 12});
  strip.Canvas().Brush().SetColor(graphics::clRed);
  strip.Canvas().FillRect(graphics::TRect{4, 4, 12, 12});
  GetResources().SetButtonImages(strip, true);
  ui::TSpeedButton button(nullptr);
  GetResources().SetGlyph(&button, 0);
  graphics::TBitmap& glyph = *button.Glyph();
  EXPECT_EQ(glyph.Width(), 32);
  EXPECT_EQ(glyph.Height(), 16);
  EXPECT_EQ(button.NumGlyphs(), 2);
  struct Pixel {
    // Coordinates in the finished glyph. The red square's rows 4 to 11 move to 5 to 12, so (11,
    // 12) is still red and (11, 13) is olive. The grey copy sits 16 columns further right, which
    // puts its first corner at (20, 5). 32896 is 0x8080, the olive background.
    Integer x, y;
    graphics::TColor color;
  };
  // Red (255, 0, 0) greys to min(255, Round((255 div 3) / 3) + 150) = 178.
  const Pixel pixels[] = {{0, 0, 32896}, {0, 1, 32896}, {3, 4, 32896}, {4, 5, graphics::clRed}, {11, 12, graphics::clRed},
                          {11, 13, 32896}, {20, 5, 0xB2B2B2}, {31, 0, 32896}, {19, 8, 32896}};
  for (const Pixel& p : pixels) EXPECT_EQ(glyph.Canvas().Pixels(p.x, p.y), p.color) << p.x << "," << p.y;
  GetResources().SetGlyph(&button, 1);
  EXPECT_EQ(button.Glyph()->Canvas().Pixels(4, 8), graphics::clBlue);
  // An empty bitmap has no cells, so replacing with it clears the shared list and the test's
  // images do not reach later tests.
  GetResources().SetButtonImages(graphics::TBitmap(), true);
  EXPECT_EQ(GetResources().MainButtonImages().Count(), 0);
}

// F1 pressed again before the shown notice is gone: no second window clashes with the first
// (both would carry the same name under the application), one notice stays and it names the
// topic of the window that asked last.
TEST_F(frxResources, HelpAskedAgainKeepsOneNoticeNamingTheLastTopic) {
  ui::TApplication app(nullptr);
  app.SetHeadless(true);
  app.Initialize();
  TfrxDialogPage page(nullptr);
  TfrxDialogComponent component(nullptr);
  // Searches by name among all forms of the screen, visible or not, so a hidden leftover notice
  // would be counted as well.
  const auto notices = [] {
    std::vector<ui::TCustomForm*> found;
    for (int i = 0; i < ui::Screen().FormCount(); ++i) {
      if (ui::Screen().Forms(i)->Name() == u"HelpNotice") found.push_back(ui::Screen().Forms(i));
    }
    return found;
  };
  // at(0) throws when there is no notice, so the test fails there instead of reading past the end
  // of an empty vector.
  const auto noticeText = [&] { return notices().at(0)->Controls(0)->Caption(); };

  ASSERT_NO_THROW(GetResources().Help(&page));
  ASSERT_NO_THROW(GetResources().Help(&page)) << "the same window asking twice";
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_NE(noticeText().find(u"::/Dialogue_forms.htm"), String::npos) << StringToUTF8(noticeText());
  ASSERT_NO_THROW(GetResources().Help(&component)) << "another window asking while the notice shows";
  // Forms waiting to be freed go only when messages are processed, so the notices are counted
  // after this call.
  app.ProcessMessages();
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_TRUE(notices().at(0)->Visible());
  EXPECT_NE(noticeText().find(u"::/Data_access_components.htm"), String::npos) << StringToUTF8(noticeText());
  // The earlier topic must be gone: the text is replaced, not extended.
  EXPECT_EQ(noticeText().find(u"Dialogue_forms"), String::npos) << StringToUTF8(noticeText());

  // Closed by the user and F1 pressed before the closed one is freed: a new notice shows.
  notices().at(0)->Close();
  ASSERT_NO_THROW(GetResources().Help(nullptr));
  app.ProcessMessages();
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_TRUE(notices().at(0)->Visible());
  // Without an object there is no topic, so the notice must not contain the "::/" that precedes a
  // topic's page name.
  EXPECT_EQ(noticeText().find(u"::/"), String::npos) << StringToUTF8(noticeText());
  // Closes the last notice and processes its messages while the application still exists, so that
  // none is left behind.
  notices().at(0)->Close();
  app.ProcessMessages();
}

}  // namespace
}  // namespace velmora::report
