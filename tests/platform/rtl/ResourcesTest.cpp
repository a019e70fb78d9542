/*
 * Registers byte blocks and strings as resources and checks what comes back by type, name or
 * number. Blocks go in through RegisterResource and are read with FindResource, LoadResource or a
 * TResourceStream; strings go through RegisterString and LoadStr. The first test needs the name
 * Metafile to be still unregistered, and the second one registers it.
 */
#include "platform/rtl/Resources.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

TEST(Resources, BlocksAreFoundByTypeAndNameIgnoringCase) {
  // The lookup returns this same array, not a copy, as the pointer comparison below shows, so it
  // must stay alive as long as its registration.
  static const Byte profile[] = {0x00, 0x00, 0x0C, 0x48};
  RegisterResource(RT_RCDATA, u"Profile", profile);
  const auto found = FindResource(u"rcdata", u"PROFILE");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->data(), profile);
  EXPECT_EQ(found->size(), sizeof(profile));
  EXPECT_FALSE(FindResource(RT_BITMAP, u"Profile").has_value());

  try {
    LoadResource(RT_RCDATA, u"Metafile");
    FAIL() << "no exception";
  } catch (const EResNotFound& error) {
    EXPECT_EQ(error.Message(), u"Resource Metafile not found");
  }
}

TEST(Resources, ResourceStreamReadsTheBlockAndRefusesWrites) {
  static const Byte metafile[] = {'<', '?', 'x', 'p', 'a', 'c', 'k', 'e', 't'};
  RegisterResource(RT_RCDATA, u"Metafile", metafile);
  TResourceStream stream(u"metafile", RT_RCDATA);
  EXPECT_EQ(stream.Size(), 9);
  char head[5] = {};
  stream.ReadBuffer(head, 4);
  EXPECT_STREQ(head, "<?xp");
  // Position 7 of 9 leaves two bytes, so a request for three returns 2 and the next one returns 0.
  stream.SetPosition(7);
  char tail[4] = {};
  EXPECT_EQ(stream.Read(tail, 3), 2);
  EXPECT_STREQ(tail, "et");
  EXPECT_EQ(stream.Read(tail, 3), 0);

  TMemoryStream copy;
  // A count of 0 copies the whole source from its start, although the reads above left it at the
  // end.
  EXPECT_EQ(copy.CopyFrom(&stream, 0), 9);
  EXPECT_EQ(copy.Bytes(), TBytes(std::begin(metafile), std::end(metafile)));
  EXPECT_THROW(stream.WriteBuffer("x", 1), EStreamError);
  EXPECT_THROW(stream.SetSize(0), EStreamError);
  EXPECT_THROW(TResourceStream(u"Cursor", RT_CURSOR), EResNotFound);
}

TEST(Resources, StringTableHoldsTheLoginLabelSets) {
  struct Case {
    Integer id;
    String text;
  };
  const Case cases[] = {
      {100, u"Connect"},
      {105, u"Cancel"},
      {303, u"Host-Zeichenfolge"},
      {501, u"U\u017Cytkownik"},
      {601, u"Nome do Usu\u00E1rio"},
      {3, u"\u0421\u0435\u0440\u0432\u0435\u0440"},
      {703, u"Cadena Conexiyn"},
      {106, u""},
      {99, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadStr(c.id), c.text) << c.id;
  RegisterString(8000, u"Export");
  EXPECT_EQ(LoadStr(8000), u"Export");
}

}  // namespace
}  // namespace velmora::rtl
