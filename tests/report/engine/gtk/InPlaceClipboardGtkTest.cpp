// The preview's copy and paste of text objects through the desktop's clipboard: another
// program (xclip) reads what a group copy put there and sets what a paste takes.

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClassMemo.h"
#include "report/engine/frxPreview.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/engine/gtk/GtkWindowFixture.h"

namespace velmora::report::test {
namespace {

using InPlaceClipboardGtkTest = GtkWindowTest;

TEST_F(InPlaceClipboardGtkTest, AGroupCopyReadsBackWithXclipAndXclipTextPastesIntoTheObjects) {
  PreparedReport prepared;
  prepared.header->SetBounds(0, 0, 718, 100);
  prepared.AddMemoGrid();
  TfrxPreviewButtons buttons = prepared.report->PreviewOptions()->Buttons();
  prepared.report->PreviewOptions()->SetButtons(buttons.Include(pbPaste));
  prepared.Run(1, 0);
  ui::TForm* form = ui::TCustomForm::CreateNew<ui::TForm>(app_.get());
  auto* preview = new TfrxPreview(form);
  preview->SetParent(form);
  preview->SetBounds(0, 0, 700, 600);
  prepared.report->SetPreview(preview);
  TfrxReportPage& page = *prepared.Pages().GetPage(0);
  for (const char16_t* name : {u"D", u"A", u"C", u"B"}) preview->SelectionList().Add(page.FindObject(name));

  preview->InternalCopy();
  const auto copied = run("xclip -o -selection clipboard");
  ASSERT_EQ(copied.exitCode, 0);
  EXPECT_EQ(copied.output, "A\tB\r\nC\tD");

  ASSERT_EQ(run("printf '1\\t2\\r\\n3\\t4' | xclip -i -selection clipboard >/dev/null 2>&1").exitCode, 0);
  // The toolkit answers from its own copy until the loop has taken the news that xclip owns
  // the clipboard now, as it has long before a user pastes.
  ASSERT_TRUE(runUntil([] { return ui::Clipboard().AsText() == u"1\t2\r\n3\t4"; }));
  ASSERT_TRUE(preview->InternalIsPasteAvailable());
  preview->InternalPaste();
  std::string texts;
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
    texts += StringToUTF8(dynamic_cast<TfrxMemoView&>(*page.FindObject(name)).Lines()->Strings(0)) + "|";
  }
  EXPECT_EQ(texts, "1|2|3|4|");

  // Taking the clipboard back ends the xclip that held it.
  ui::Clipboard().SetAsText(u"done");
  EXPECT_EQ(run("xclip -o -selection clipboard").output, "done");
  prepared.report->SetPreview(nullptr);
}

}  // namespace
}  // namespace velmora::report::test
