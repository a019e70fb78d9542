/*
 * Tests blob storage from the bottom up: the chain of pieces in TCRBlobData, the reference
 * counting of TSharedObject, and TBlob, which puts text, rollback, streams and files on top of
 * both. Small helpers build a chain with chosen piece borders and read back its layout or its
 * bytes. Objects are released with Free, so each test has to balance the references it takes. The
 * ANSI code page is shared state: tests that switch it put it back, because others expect UTF-8.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "dac/core/MemData.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::EAssertionFailed;
using velmora::rtl::Exception;

namespace {

std::vector<Integer> pieceUsed(const TCRBlobData& data) {
  std::vector<Integer> used;
  for (PPieceHeader piece = data.FirstPiece(); piece != nullptr; piece = piece->Next) used.push_back(piece->Used);
  return used;
}

// Size is the capacity of a piece and may exceed its Used count, so the two lists together show
// the free room.
std::vector<Integer> pieceSizes(const TCRBlobData& data) {
  std::vector<Integer> sizes;
  for (PPieceHeader piece = data.FirstPiece(); piece != nullptr; piece = piece->Next) sizes.push_back(piece->Size);
  return sizes;
}

std::string readAll(TCRBlobData& data) {
  std::string bytes(data.GetSize(), '\0');
  // A count of 0 means everything from the position to the end, so the buffer must already have
  // the full size.
  data.Read(0, 0, bytes.data());
  return bytes;
}

// Content made of the given pieces, each full.
void fillPieces(TCRBlobData& data, const std::vector<std::string>& pieces) {
  for (const std::string& text : pieces) {
    PPieceHeader piece = nullptr;
    TCRBlobData::AllocPiece(piece, static_cast<Integer>(text.size()));
    std::memcpy(PieceData(piece), text.data(), text.size());
    // The bytes were copied in directly instead of through Write, so the used count has to be set
    // by hand.
    piece->Used = static_cast<Integer>(text.size());
    data.AppendPiece(piece);
  }
}

using BlobDataPtr = std::unique_ptr<TCRBlobData, void (*)(TCRBlobData*)>;
BlobDataPtr newData() {
  // The object is reference counted, so the deleter gives up one reference with Free instead of
  // deleting it.
  return BlobDataPtr(new TCRBlobData, [](TCRBlobData* d) { d->Free(); });
}

TEST(BlobDataTest, WriteSplitsIntoPieces) {
  auto data = newData();
  std::vector<Byte> bytes(100000);
  // The byte values wrap at 256. The second piece starts at 65514, where the value is 234 and not
  // 0, so a piece read from the wrong offset would show.
  std::iota(bytes.begin(), bytes.end(), Byte{0});
  data->Write(0, 100000, bytes.data());
  // The first piece takes 65514 bytes and the second the remaining 100000 - 65514 = 34486, yet the
  // second is allocated at full capacity too.
  EXPECT_EQ(pieceUsed(*data), (std::vector<Integer>{65514, 34486}));
  EXPECT_EQ(pieceSizes(*data), (std::vector<Integer>{65514, 65514}));
  std::vector<Byte> back(100000);
  EXPECT_EQ(data->Read(0, 0, back.data()), 100000u);
  EXPECT_EQ(back, bytes);

  // Overwrite across the piece border, then grow into the second piece's free room.
  const std::string patch(20, 'p');
  // Bytes 65504 to 65513 end the first piece, so the patch puts 10 bytes there and 10 in the
  // second, and the size stays the same.
  data->Write(65504, 20, patch.data());
  EXPECT_EQ(data->GetSize(), 100000u);
  std::string around(20, '\0');
  data->Read(65504, 20, around.data());
  EXPECT_EQ(around, patch);
  data->Write(200000, 3, "end");  // beyond the size: appended at the end
  EXPECT_EQ(pieceUsed(*data), (std::vector<Integer>{65514, 34489}));
  std::string tail(3, '\0');
  // Ten bytes are asked for but only three exist past 100000; the return value is the count really
  // read.
  EXPECT_EQ(data->Read(100000, 10, tail.data()), 3u);
  EXPECT_EQ(tail, "end");
}

TEST(BlobDataTest, ReadTruncateAndNull) {
  auto data = newData();
  EXPECT_TRUE(data->IsNull());
  // Null is a flag apart from the size: a write of zero bytes clears it although the content stays
  // empty.
  data->Write(0, 0, nullptr);
  EXPECT_FALSE(data->IsNull());
  EXPECT_TRUE(data->IsEmpty());

  fillPieces(*data, {"0123456789abcdefghij"});
  std::string out(20, '\0');
  EXPECT_EQ(data->Read(5, 0, out.data()), 15u);
  EXPECT_EQ(out.substr(0, 15), "56789abcdefghij");
  // Position 21 lies past the 20 bytes; the read returns 0 instead of throwing.
  EXPECT_EQ(data->Read(21, 0, out.data()), 0u);

  data->Truncate(0);
  fillPieces(*data, {"0123456789abcdef", "ghijklmnop"});
  // The cut falls inside the first piece of 16 bytes. The second piece stays in the chain with
  // nothing used, so code walking the chain must accept empty pieces.
  data->Truncate(10);
  EXPECT_EQ(pieceUsed(*data), (std::vector<Integer>{10, 0}));
  EXPECT_FALSE(data->IsEmpty());
  data->Truncate(0);
  EXPECT_EQ(data->FirstPiece(), nullptr);
  EXPECT_FALSE(data->IsNull());  // truncating keeps the null flag
  data->Clear();
  EXPECT_TRUE(data->IsNull());

  // Growing a cleared blob fills the new bytes with zeros.
  data->SetSize(4);
  EXPECT_EQ(readAll(*data), std::string(4, '\0'));
}

TEST(BlobDataTest, DefragCompressAndCopy) {
  auto data = newData();
  fillPieces(*data, {"abc", "defg", "hi"});
  // With 0 the whole chain is joined into one piece: 3 + 4 + 2 = 9 bytes.
  data->Defrag(0);
  EXPECT_EQ(pieceUsed(*data), (std::vector<Integer>{9}));
  EXPECT_EQ(readAll(*data), "abcdefghi");

  data->Clear();
  fillPieces(*data, {"abcdef", "gh", "ijk", "lmnopq", "r"});
  // The argument is a minimum piece size. The first piece has 6 bytes and is kept; how the smaller
  // ones are joined is left open, but none may end up empty.
  data->Defrag(5);
  EXPECT_EQ(readAll(*data), "abcdefghijklmnopqr");
  EXPECT_EQ(pieceUsed(*data).front(), 6);  // a big enough piece is left alone
  for (Integer used : pieceUsed(*data)) EXPECT_GE(used, 1);

  data->Write(0, 1, "A");
  data->Truncate(3);
  // Truncating to "Abc" lowers only the used count, while Compress also cuts the capacity down to
  // 3.
  data->Compress();
  EXPECT_EQ(pieceSizes(*data), (std::vector<Integer>{3}));

  auto copy = newData();
  fillPieces(*data, {"xyz"});
  // Kept before the copy, because afterwards the first piece of data is a different one.
  const PPieceHeader original = data->FirstPiece();
  data->CopyTo(*copy);
  EXPECT_EQ(copy->FirstPiece(), original);  // the pieces move
  // Each piece points back to its blob, so moving the chain has to update that owner too.
  EXPECT_EQ(original->Blob, copy.get());
  EXPECT_EQ(readAll(*copy), "Abcxyz");
  EXPECT_EQ(pieceUsed(*data), (std::vector<Integer>{6}));  // one contiguous copy stays
  EXPECT_EQ(readAll(*data), "Abcxyz");

  // The piece now belongs to copy, and a blob refuses to delete a piece it does not own.
  EXPECT_THROW(data->DeletePiece(copy->FirstPiece()), EAssertionFailed);
  PPieceHeader loose = nullptr;
  EXPECT_THROW(TCRBlobData::AllocPiece(loose, 0), EAssertionFailed);
}

TEST(BlobDataTest, ReallocLinkedPieceKeepsTheChain) {
  auto data = newData();
  fillPieces(*data, {"one", "two", "six"});
  PPieceHeader middle = data->FirstPiece()->Next;
  // Resizing may move the block, so the pointer is passed by reference and the links of both
  // neighbours must follow it.
  data->ReallocPiece(middle, 100);
  EXPECT_EQ(data->FirstPiece()->Next, middle);
  EXPECT_EQ(middle->Next->Prev, middle);
  // Shrinking below the used count cuts the content: "two" becomes "tw".
  data->ReallocPiece(middle, 2);
  EXPECT_EQ(readAll(*data), "onetwsix");
  PPieceHeader first = data->FirstPiece();
  // Size 0 unlinks and frees the piece and sets the caller's pointer to null.
  data->ReallocPiece(first, 0);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(readAll(*data), "twsix");
}

TEST(BlobDataTest, LineBreaks) {
  struct Case {
    std::vector<std::string> pieces;
    bool add;
    std::string expected;
  };
  // Adding puts a CR before each LF that lacks one and an LF after a CR that ends the content; a
  // lone CR in the middle stays. Removing drops a CR only when an LF follows, even if that LF
  // opens the next piece.
  const Case cases[] = {
      {{"a\nb\r\nc"}, true, "a\r\nb\r\nc"},
      {{"ends\r"}, true, "ends\r\n"},
      {{"a\rb"}, true, "a\rb"},
      {{"x\r", "\ny"}, true, "x\r\ny"},       // a pair split across pieces is kept once
      {{"x\n", "\ny"}, true, "x\r\n\r\ny"},
      {{"a\r\nb\r\n"}, false, "a\nb\n"},
      {{"x\r", "\ny"}, false, "x\ny"},
      {{"lone\r", "r"}, false, "lone\rr"},
      {{"end\r"}, false, "end\r"},
      {{}, true, ""},
  };
  for (const Case& c : cases) {
    auto data = newData();
    fillPieces(*data, c.pieces);
    if (c.add)
      data->AddCRString();
    else
      data->RemoveCRString();
    EXPECT_EQ(readAll(*data), c.expected) << c.expected;
  }
}

std::u16string readWide(TCRBlobData& data) {
  // GetSize counts bytes, and a UTF-16 unit takes two.
  std::u16string text(data.GetSize() / 2, u'\0');
  data.Read(0, 0, text.data());
  return text;
}

void fillWide(TCRBlobData& data, const std::vector<std::u16string>& pieces) {
  std::vector<std::string> bytes;
  for (const std::u16string& text : pieces)
    bytes.emplace_back(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  fillPieces(data, bytes);
}

TEST(BlobDataTest, UnicodeLineBreaks) {
  struct Case {
    std::vector<std::u16string> pieces;
    bool add;
    std::u16string expected;
  };
  // The pieces start out full, so an added CR needs room that its piece does not have. For "x\n"
  // followed by "y" the first piece must grow or split without disturbing the second.
  const Case cases[] = {
      {{u"ă\nb\r\nc"}, true, u"ă\r\nb\r\nc"},
      {{u"ends\r"}, true, u"ends\r"},  // a last lone CR stays alone in UTF-16
      {{u"x\n", u"y"}, true, u"x\r\ny"},
      {{u"x\r", u"\ny"}, true, u"x\r\ny"},
      {{u"a\r\nb"}, false, u"a\nb"},
      {{u"x\r", u"\ny"}, false, u"x\ny"},
  };
  for (const Case& c : cases) {
    auto data = newData();
    fillWide(*data, c.pieces);
    if (c.add)
      data->AddCRUnicode();
    else
      data->RemoveCRUnicode();
    EXPECT_EQ(readWide(*data), c.expected);
  }
}

TEST(BlobDataTest, LineBreaksOverManyPieces) {
  auto data = newData();
  // Set before the write, which is what allocates the pieces. The text repeats every 6 + 4 + 4 =
  // 14 bytes, which does not fit evenly into 16, so line breaks fall at shifting places around the
  // piece borders.
  data->SetPieceSize(16);
  std::string text;
  for (int i = 0; i < 500; ++i) text += (i % 3 == 0) ? "line\r\n" : "row\n";
  data->Write(0, static_cast<Cardinal>(text.size()), text.data());
  data->AddCRString();
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += (i % 3 == 0) ? "line\r\n" : "row\r\n";
  EXPECT_EQ(readAll(*data), expected);
  data->RemoveCRString();
  std::string removed;
  for (int i = 0; i < 500; ++i) removed += (i % 3 == 0) ? "line\n" : "row\n";
  EXPECT_EQ(readAll(*data), removed);
}

TEST(BlobDataTest, OtherWidthOnASingleByteSystem) {
  const Cardinal page = velmora::rtl::GetACP();
  velmora::rtl::SetACP(1252);
  // The destructor puts the old page back however the test ends; OtherWidthUnderUtf8 depends on
  // that.
  struct Restore {
    Cardinal page;
    ~Restore() { velmora::rtl::SetACP(page); }
  } restore{page};
  auto data = newData();
  fillPieces(*data, {std::string(20, 'a')});
  // On a single-byte page the widths differ by a factor of two, so positions need no look at the
  // text: 7 * 2 = 14 one way and 7 / 2 = 3, rounded down, the other. The sizes follow as 20 / 2 =
  // 10 and 20 * 2 = 40.
  EXPECT_EQ(data->TranslatePositionToAnsi(7), 14);
  EXPECT_EQ(data->TranslatePositionToUni(7), 3);
  EXPECT_EQ(data->GetSizeAnsi(), 10);
  EXPECT_EQ(data->GetSizeUni(), 40);
}

// Under the UTF-8 code page a character takes one to four bytes: sizes and positions in the
// other width come from the converted text, and a read fills exactly the size it was told.
TEST(BlobDataTest, OtherWidthUnderUtf8) {
  ASSERT_EQ(velmora::rtl::GetACP(), velmora::rtl::CP_UTF8);
  TData store;
  const String text = velmora::rtl::S("Grüße ă € \xF0\x9F\x98\x80!");
  const std::string utf8 = velmora::rtl::StringToUTF8(text);
  TBlob* wide = new TBlob(true);
  wide->SetAsWideString(text);
  // Read as 8-bit text into a buffer of the size it reports.
  const Cardinal size = store.GetBlobSize(*wide, false, false);
  EXPECT_EQ(size, utf8.size());
  std::vector<char> whole(size);
  EXPECT_EQ(store.ReadBlob(*wide, 0, size, whole.data(), false, false), size);
  EXPECT_EQ(std::string(whole.begin(), whole.end()), utf8);
  // Pieces of it: "Grü" is four bytes, "€" three, the emoji four; 20 in all.
  struct Piece {
    Cardinal position, count;
    const char* bytes;
  };
  // Positions and counts are bytes of the converted text. The emoji fills bytes 15 to 18, so 5
  // bytes from 14 give the space and the emoji. A count of 0 reads to the end, 10 bytes at 19 are
  // clipped to one, and position 20 gives nothing.
  const Piece pieces[] = {{0, 4, "Gr\xC3\xBC"}, {4, 3, "\xC3\x9F" "e"}, {14, 5, " \xF0\x9F\x98\x80"},
                          {19, 0, "!"},         {19, 10, "!"},            {20, 4, ""}};
  for (const Piece& p : pieces) {
    std::vector<char> part(p.count == 0 ? size - p.position : p.count);
    const Cardinal got = store.ReadBlob(*wide, p.position, p.count, part.data(), false, false);
    EXPECT_EQ(std::string(part.data(), got), p.bytes) << p.position;
  }
  wide->Free();

  // The other way: an 8-bit memo read as UTF-16; a character split between two pieces counts once.
  auto content = newData();
  fillPieces(*content, {"a\xC4", "\x83 \xC3\xA9"});
  // The six bytes hold four characters: a, ă, a space and é. That makes 8 bytes in UTF-16.
  EXPECT_EQ(content->GetSizeUni(), 8);
  // The four bytes before this position are a, the two of ă and the space, so three characters. A
  // position past the content throws.
  EXPECT_EQ(content->TranslatePositionToUni(4), 3);
  EXPECT_THROW(content->TranslatePositionToUni(20), Exception);
  TBlob* narrow = new TBlob(false);
  narrow->Write(0, 6, "a\xC4\x83 \xC3\xA9");
  const Cardinal wideSize = store.GetBlobSize(*narrow, false, true);
  EXPECT_EQ(wideSize, 8u);
  String back(wideSize / 2, u'\0');
  EXPECT_EQ(store.ReadBlob(*narrow, 0, wideSize, back.data(), false, true), wideSize);
  EXPECT_EQ(back, velmora::rtl::S("aă é"));
  narrow->Free();
}

TEST(SharedObjectTest, ReferenceCounting) {
  // A new object starts with one reference owned by its creator. AddRef makes it two, the first
  // Free brings it back to one and the last Free destroys it.
  auto* object = new TSharedObject;
  EXPECT_EQ(object->RefCount(), 1);
  object->AddRef();
  object->Free();
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_NO_THROW(object->CheckValid());
  EXPECT_EQ(object->GCHandle(), static_cast<TGCHandle>(object));
  EXPECT_EQ(GCHandleToObject(object->GCHandle()), object);
  object->Free();
}

TEST(SharedObjectTest, VariantForm) {
  using namespace velmora::rtl;
  // Null and unassigned Variants mean no object. A plain number fails an assertion, and a
  // reference to an object of another class fails the cast.
  EXPECT_EQ(TSharedObject::FromVariant(Null()), nullptr);
  EXPECT_EQ(TSharedObject::FromVariant(Unassigned()), nullptr);
  EXPECT_THROW(TSharedObject::FromVariant(Variant(5)), EAssertionFailed);

  auto* blob = new TBlob;
  {
    // The count goes from 1 to 2 here and back to 1 at the Free below. The end of this scope drops
    // the last reference, so blob must not be used after it.
    const Variant held = blob->ToVariant();
    EXPECT_EQ(held.VarType(), varByRef);
    EXPECT_EQ(TSharedObject::FromVariant(held), blob);
    blob->Free();  // the Variant's own reference keeps it alive
    EXPECT_EQ(blob->RefCount(), 1);
    EXPECT_EQ(blob->AsAnsiString(), "");
  }

  const Ref<TInterfacedObject> other(new TInterfacedObject);
  EXPECT_THROW(TSharedObject::FromVariant(Variant::FromRef(other.get())), EInvalidCast);
}

// Gives each test a fresh 8-bit blob holding one reference, which TearDown releases. A test that
// gives up that reference itself must set blob to null, or it would be freed twice.
class BlobTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (blob != nullptr) blob->Free();
  }
  TBlob* blob = new TBlob(false);
};

TEST_F(BlobTest, NewBlobIsNullUntilWritten) {
  EXPECT_TRUE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  blob->Write(0, 0, nullptr);
  EXPECT_FALSE(blob->IsNull());
  EXPECT_TRUE(blob->IsEmpty());
  blob->Clear();
  EXPECT_TRUE(blob->IsNull());
}

TEST_F(BlobTest, RollbackCancelAndCommit) {
  blob->SetAsAnsiString("xyz");
  EXPECT_THROW(
      {
        try {
          blob->SaveToRollback();
        } catch (const Exception& e) {
          EXPECT_EQ(e.Message(), u"Blob must be in cached mode");
          // Thrown again so that EXPECT_THROW still sees the exception after its message was
          // checked.
          throw;
        }
      },
      Exception);
  blob->EnableRollback();
  // With rollback enabled, the first write keeps the old content "xyz" aside before changing it.
  blob->Write(0, 3, "abc");
  EXPECT_TRUE(blob->CanRollback());
  EXPECT_EQ(blob->AsAnsiString(), "abc");

  // Passing true clones the saved content instead of the current one. The blob is switched to its
  // rollback side for this and must be switched back.
  TBlob* old = blob->Clone(true);
  EXPECT_EQ(old->AsAnsiString(), "xyz");
  EXPECT_FALSE(blob->GetUseRollback());  // restored after cloning
  old->Free();

  // While this is on, reads return the saved content; the current "abc" is untouched.
  blob->SetUseRollback(true);
  EXPECT_EQ(blob->AsAnsiString(), "xyz");
  blob->SetUseRollback(false);

  // Cancel restores the saved content and drops the saved copy, so there is nothing left to roll
  // back.
  blob->Cancel();
  EXPECT_EQ(blob->AsAnsiString(), "xyz");
  EXPECT_FALSE(blob->CanRollback());

  blob->Write(0, 3, "abc");
  // Commit drops the saved copy and keeps the new content, so the Cancel after it changes nothing.
  // Rollback itself stays enabled for later writes.
  blob->Commit();
  EXPECT_FALSE(blob->CanRollback());
  blob->Cancel();
  EXPECT_EQ(blob->AsAnsiString(), "abc");
  EXPECT_TRUE(blob->RollbackEnabled());
}

TEST_F(BlobTest, ClonesShareContent) {
  blob->SetAsAnsiString("shared");
  // A plain clone points to the same data object and adds a reference to it. With false as second
  // argument the clone comes without content and is null.
  TBlob* shared = blob->Clone();
  EXPECT_EQ(shared->GetData(), blob->GetData());
  EXPECT_EQ(blob->GetData()->RefCount(), 2);
  TBlob* empty = blob->Clone(false, false);
  EXPECT_TRUE(empty->IsNull());

  TBlob* copy = new TBlob(true);
  // Assign takes over the 8-bit kind, although copy was created as Unicode, and copies the bytes
  // into storage of its own.
  copy->Assign(*blob);
  EXPECT_FALSE(copy->IsUnicode());
  EXPECT_NE(copy->GetData(), blob->GetData());
  EXPECT_EQ(copy->AsAnsiString(), "shared");

  shared->Free();
  empty->Free();
  copy->Free();
  EXPECT_EQ(blob->GetData()->RefCount(), 1);
}

TEST_F(BlobTest, IsUnicodeChangesOnlyWhileEmpty) {
  blob->SetIsUnicode(false);
  blob->SetAsAnsiString("a");
  // The kind decides how the stored bytes are read, so it is fixed while there is content. Setting
  // the value it already has is still allowed.
  blob->SetIsUnicode(false);
  try {
    blob->SetIsUnicode(true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Cannot change IsUnicode if Size > 0");
  }
  blob->Clear();
  blob->SetIsUnicode(true);
  EXPECT_TRUE(blob->IsUnicode());
}

TEST_F(BlobTest, TextAccessors) {
  blob->SetAsWideString(u"ciorbă");
  EXPECT_EQ(blob->AsWideString(), u"ciorbă");
  // Five letters take one byte each and ă takes two.
  EXPECT_EQ(blob->AsBytes().size(), 7u);  // the ANSI page of this system is UTF-8
  {
    // 8-bit content follows the ANSI code page.
    const Cardinal saved = velmora::rtl::GetACP();
    velmora::rtl::SetACP(1250);
    blob->SetAsWideString(u"bă");
    const TBytes bytes = blob->AsBytes();
    const String back = blob->AsWideString();
    // Both results were fetched first, so the page is back before anything is compared. In code
    // page 1250 ă is the single byte 0xE3.
    velmora::rtl::SetACP(saved);
    EXPECT_EQ(bytes, (TBytes{'b', 0xE3}));
    EXPECT_EQ(back, u"bă");
  }

  TBlob* wide = new TBlob(true);
  wide->SetAsWideString(u"ab");
  EXPECT_EQ(wide->GetSize(), 4u);
  // The text is converted to the blob's own kind, so this content is stored as UTF-16.
  wide->SetAsAnsiString("abc");
  EXPECT_EQ(wide->AsWideString(), u"abc");
  EXPECT_EQ(wide->AsAnsiString(), "abc");
  EXPECT_EQ(wide->AsString(), u"abc");
  // An odd byte count keeps its last character, its missing byte zero.
  wide->SetAsBytes({'a', 0, 'b', 0, 'c'});
  EXPECT_EQ(wide->AsWideString(), String(u"abc"));
  EXPECT_EQ(wide->GetSizeAnsi(), 2);
  // Each size conversion accepts only the opposite kind: an 8-bit blob refuses GetSizeAnsi and a
  // Unicode one refuses GetSizeUni.
  EXPECT_THROW(blob->GetSizeAnsi(), EAssertionFailed);
  EXPECT_THROW(wide->GetSizeUni(), EAssertionFailed);
  wide->Free();
}

TEST_F(BlobTest, AddAndRemoveCRFollowTheKind) {
  blob->SetAsAnsiString("a\nb");
  // AddCR and RemoveCR choose the 8-bit or the UTF-16 routine by the kind of the blob, so callers
  // need not know it.
  blob->AddCR();
  EXPECT_EQ(blob->AsAnsiString(), "a\r\nb");
  blob->RemoveCR();
  EXPECT_EQ(blob->AsAnsiString(), "a\nb");

  TBlob* wide = new TBlob(true);
  wide->SetAsWideString(u"x\ny");
  wide->AddCR();
  EXPECT_EQ(wide->AsWideString(), u"x\r\ny");
  wide->Free();
}

TEST_F(BlobTest, StreamsAndFiles) {
  using namespace velmora::rtl;
  // Pieces this small make the 38 bytes of text span several of them.
  blob->SetPieceSize(7);
  TMemoryStream source;
  const std::string text = "menu for monday, tuesday and wednesday";
  source.WriteBuffer(text.data(), static_cast<Integer>(text.size()));  // position at the end
  blob->SetAsAnsiString("old");
  // The source stands at its end, so the load has to rewind it to get the whole text. It also
  // replaces "old".
  blob->LoadFromStream(source);
  EXPECT_EQ(blob->AsAnsiString(), text);

  TMemoryStream target;
  target.WriteBuffer("leftover bytes that must go away", 32);
  // The target stands at byte 32, so the save must empty it first; otherwise the text would follow
  // the leftover bytes.
  blob->SaveToStream(target);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()), static_cast<std::size_t>(target.Size())), text);

  TMemoryStream empty;
  blob->LoadFromStream(empty);
  // An empty stream leaves the blob null and not merely empty.
  EXPECT_TRUE(blob->IsNull());

  // The process id keeps test runs at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("velmora-blob-" + std::to_string(::getpid()) + ".txt");
  const String name = UTF8ToString(path.string());
  blob->SetAsAnsiString(text);
  blob->SaveToFile(name);
  TBlob* loaded = new TBlob;
  loaded->LoadFromFile(name);
  EXPECT_EQ(loaded->AsAnsiString(), text);
  loaded->Free();
  std::filesystem::remove(path);
  EXPECT_THROW(blob->LoadFromFile(name), EFOpenError);
  EXPECT_EQ(blob->AsAnsiString(), text);  // a file that cannot be opened loses nothing
}

TEST_F(BlobTest, ReleaseRules) {
  blob->AddRef();
  blob->Free();
  EXPECT_EQ(blob->RefCount(), 1);
  blob->Free();
  // The second Free destroyed the blob, so TearDown must find null here.
  blob = nullptr;

  // A blob being destroyed refuses work instead of touching its content, and has no
  // reference left to release.
  struct Probe : TBlob {
    ~Probe() override {
      try {
        Write(0, 1, "x");
      } catch (const Exception& e) {
        seen->push_back(e.Message());
      }
      try {
        Free();
      } catch (const EAssertionFailed& e) {
        // The assertion text goes on with a part that starts at " (", which is cut off before
        // comparing.
        seen->push_back(e.Message().substr(0, e.Message().find(u" (")));
      }
    }
    // Points to a list outside the object, because the messages are checked after the probe is
    // gone.
    std::vector<String>* seen = nullptr;
  };
  std::vector<String> seen;
  auto* probe = new Probe;
  probe->seen = &seen;
  probe->Free();
  EXPECT_EQ(seen, (std::vector<String>{u"Invalid BLOB", u"TBlob.Free RefCount = 0"}));
}

}  // namespace
