/*
 * Appends the bytes of pictures one after another to segment streams and reads them back by a
 * 1-based number. An entry records its segment and offset but no length; the length follows from
 * where the next entry starts. For reading, the segment is made to end where the picture ends, and
 * that limit must be lifted before anything is added or measured again. The XML methods carry the
 * same bytes as hexadecimal text, with the order of the children giving the numbers.
 */
#include "report/engine/frxPictureCache.h"

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Files.h"
#include "report/core/frxClass.h"
#include "report/core/frxUtils.h"
#include "report/core/frxXML.h"

namespace velmora::report {

using namespace rtl;

namespace {

// A segment takes no new picture beyond this size; a picture begun below it is written whole.
constexpr Int64 kSegmentLimit = 1789569705;

// The bytes of a picture's hexadecimal text; anything else is not a prepared-report file.
TBytes decodeHex(const String& text) {
  // Two digits make one byte, so an odd count is refused before the conversion sees it.
  if (text.size() % 2 != 0) throw TfrxInvalidXMLException();
  TMemoryStream bytes;
  try {
    HexTextToStream(text, &bytes);
  } catch (const EConvertError&) {
    throw TfrxInvalidXMLException();
  }
  return bytes.Bytes();
}

// The two segment classes each declare their own FSz, with no common base for it, so the class is
// found by a cast. The static_cast relies on AddSegment making no third kind of stream.
Cardinal& limitOf(TStream* segment) {
  if (auto* memory = dynamic_cast<TfrxMemoryStream*>(segment)) return memory->FSz;
  return static_cast<TfrxFileStream*>(segment)->FSz;
}

}  // namespace

// The items are held by pointer, so the one returned stays valid while the list grows, until
// Clear.
PfrxCacheItem TfrxCacheList::Add() {
  items_.push_back(std::make_unique<TfrxCacheItem>());
  return items_.back().get();
}

// With a limit set, asking for the end answers FSz and leaves the position alone; every other seek
// goes to the real stream.
Int64 TfrxMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  if (FSz != 0 && offset == 0 && origin == TSeekOrigin::soEnd) return FSz;
  return TMemoryStream::Seek(offset, origin);
}

Int64 TfrxMemoryStream::Size() { return FSz != 0 ? Int64{FSz} : TMemoryStream::Size(); }

Int64 TfrxFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  if (FSz != 0 && offset == 0 && origin == TSeekOrigin::soEnd) return FSz;
  return TFileStream::Seek(offset, origin);
}

// Without a limit the size is measured by going to the end and back, so the caller's position is
// kept.
Int64 TfrxFileStream::Size() {
  if (FSz != 0) return FSz;
  const Int64 position = TFileStream::Seek(Int64{0}, TSeekOrigin::soCurrent);
  const Int64 size = TFileStream::Seek(Int64{0}, TSeekOrigin::soEnd);
  TFileStream::Seek(position, TSeekOrigin::soBeginning);
  return size;
}

TfrxPictureCache::TfrxPictureCache() = default;

TfrxPictureCache::~TfrxPictureCache() { Clear(); }

void TfrxPictureCache::SetUseFileCache(bool value) {
  // Clear looks at this flag to decide whether segments have files to delete, so it must not
  // change while segments exist.
  if (FCacheStreamList.empty()) FUseFileCache = value;
}

void TfrxPictureCache::SetTempDir(const String& value) {
  if (FCacheStreamList.empty()) FTempDir = value;
}

void TfrxPictureCache::Clear() {
  for (auto& segment : FCacheStreamList) {
    // The stream is released before its file is deleted. Names stand in segment order and the
    // first is removed each time, so index 0 belongs to the segment in hand.
    segment.reset();
    if (FUseFileCache && FTempFile.Count() > 0) {
      DeleteFile(FTempFile.Strings(0));
      FTempFile.Delete(0);
    }
  }
  FCacheStreamList.clear();
  FItems.Clear();
}

void TfrxPictureCache::AddSegment() {
  if (!FUseFileCache) {
    FCacheStreamList.push_back(std::make_unique<TfrxMemoryStream>());
    return;
  }
  String folder = FTempDir.empty() ? GetTempPath() : FTempDir;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  const String fileName = CreateTempFile(folder, u"frxpc");
  FTempFile.Add(fileName);
  FCacheStreamList.push_back(std::make_unique<TfrxFileStream>(fileName, fmOpenReadWrite | fmShareDenyWrite));
}

PfrxCacheItem TfrxPictureCache::AddEntry() {
  // The size is tested before the new picture's length is known: a segment of 1789569705 bytes
  // still takes one more picture, one of 1789569706 makes a new segment start.
  if (FCacheStreamList.empty() || FCacheStreamList.back()->Size() > kSegmentLimit) AddSegment();
  TStream* segment = FCacheStreamList.back().get();
  PfrxCacheItem item = FItems.Add();
  item->Segment = static_cast<Integer>(FCacheStreamList.size()) - 1;
  item->Offset = segment->Size();
  // The picture is saved right after this by the caller, so the segment has to stand at its end or
  // older bytes would be overwritten.
  segment->SetPosition(item->Offset);
  return item;
}

void TfrxPictureCache::AddPicture(TfrxPictureView* picture) {
  graphics::TGraphic* graphic = picture->Picture()->Graphic();
  if (graphic == nullptr) {
    picture->SetImageIndex(0);
    return;
  }
  // Taken before AddEntry raises the count: the first picture gets 1, which leaves 0 to mean no
  // picture.
  picture->SetImageIndex(Count() + 1);
  PfrxCacheItem item = AddEntry();
  graphic->SaveToStream(*FCacheStreamList[static_cast<std::size_t>(item->Segment)]);
}

void TfrxPictureCache::AddPicture(graphics::TGraphic* graphic, Integer& imageIndex) {
  if (graphic == nullptr || (graphic->Width() == 0 && graphic->Height() == 0)) return;
  imageIndex = Count() + 1;
  PfrxCacheItem item = AddEntry();
  graphic->SaveToStream(*FCacheStreamList[static_cast<std::size_t>(item->Segment)]);
}

// Works from neighbouring offsets: entries at 0, 500 and 1200 in a segment of 1500 bytes are 500,
// 700 and 300 long. The last entry of a segment relies on Size, so no limit may be set on the
// segment at that moment.
Int64 TfrxPictureCache::entryLength(Integer index) {
  PfrxCacheItem item = FItems.Get(index);
  if (index + 1 < Count() && FItems.Get(index + 1)->Segment == item->Segment) {
    return FItems.Get(index + 1)->Offset - item->Offset;
  }
  return FCacheStreamList[static_cast<std::size_t>(item->Segment)]->Size() - item->Offset;
}

TStream* TfrxPictureCache::openEntry(Integer index) {
  PfrxCacheItem item = FItems.Get(index);
  TStream* segment = FCacheStreamList[static_cast<std::size_t>(item->Segment)].get();
  const Int64 length = entryLength(index);
  if (length == 0) {
    emptyEntry_.Clear();
    return &emptyEntry_;
  }
  const Int64 end = item->Offset + length;
  segment->SetPosition(item->Offset);
  limitOf(segment) = static_cast<Cardinal>(end);
  return segment;
}

// While the limit stands, Size reports the end of this picture, and a picture added then would be
// written over later ones. After an empty entry the limit is 0 already and this changes nothing.
void TfrxPictureCache::closeEntry(Integer index) {
  limitOf(FCacheStreamList[static_cast<std::size_t>(FItems.Get(index)->Segment)].get()) = 0;
}

void TfrxPictureCache::GetPicture(TfrxPictureView* picture) {
  const Integer number = picture->ImageIndex();
  if (number <= 0 || number > Count()) {
    picture->Picture()->SetGraphic(nullptr);
    return;
  }
  if (FCacheStreamList.empty()) return;
  TStream* segment = openEntry(number - 1);
  try {
    picture->LoadPictureFromStream(*segment, false);
  } catch (...) {
    // A picture that fails to load must not leave its limit behind; the error still reaches the
    // caller.
    closeEntry(number - 1);
    throw;
  }
  closeEntry(number - 1);
}

void TfrxPictureCache::GetPicture(graphics::TGraphic* graphic, Integer imageIndex) {
  if (graphic == nullptr || imageIndex <= 0 || imageIndex > Count() || FCacheStreamList.empty()) return;
  TStream* segment = openEntry(imageIndex - 1);
  try {
    graphic->LoadFromStream(*segment);
  } catch (...) {
    closeEntry(imageIndex - 1);
    throw;
  }
  closeEntry(imageIndex - 1);
}

void TfrxPictureCache::SaveToXML(TfrxXMLItem* item) {
  item->Clear();
  // One rewind is enough: entries lie back to back in number order, so after reading one the
  // segment already stands at its next.
  for (auto& segment : FCacheStreamList) segment->SetPosition(0);
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  for (Integer i = 0; i < Count(); ++i) {
    TStream* segment = FCacheStreamList[static_cast<std::size_t>(FItems.Get(i)->Segment)].get();
    TBytes bytes(static_cast<std::size_t>(entryLength(i)));
    if (!bytes.empty()) segment->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    String hex;
    hex.reserve(bytes.size() * 2);
    for (Byte b : bytes) {
      // The high half of the byte comes first: 63 is written as 3F.
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    item->Add(u"item")->SetText(u"stream=\"" + hex + u"\"");
  }
}

void TfrxPictureCache::LoadFromXML(TfrxXMLItem* item) {
  Clear();
  for (Integer i = 0; i < item->Count(); ++i) {
    // Decoded before the entry is made, so text that is refused adds no picture. The first child
    // becomes picture 1, the second 2, and an empty one still takes its number.
    const TBytes bytes = decodeHex(item->Items(i)->Prop(u"stream"));
    PfrxCacheItem entry = AddEntry();
    if (!bytes.empty()) {
      FCacheStreamList[static_cast<std::size_t>(entry->Segment)]->WriteBuffer(bytes.data(),
                                                                             static_cast<Integer>(bytes.size()));
    }
  }
}

}  // namespace velmora::report
