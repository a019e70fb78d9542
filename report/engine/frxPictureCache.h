#pragma once
// The pictures of a prepared report, kept once outside the page XML: each picture's bytes,
// as its graphic class saves them, sit in one of a series of segments (memory streams, or
// temporary files with the file cache). Prepared picture objects keep only their number.
//
// Out-of-range picture numbers give an empty picture and raise nothing. LoadFromXML raises
// TfrxInvalidXMLException "Invalid file format" for a stream attribute that is not
// hexadecimal text. File errors of temporary segments propagate.

#include <memory>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

namespace velmora::graphics {
class TGraphic;
}

namespace velmora::report {

using rtl::Cardinal;
using rtl::Int64;
using rtl::Integer;
using rtl::String;

class TfrxPictureView;
class TfrxXMLItem;

struct TfrxCacheItem {
  Integer Segment = 0;
  Int64 Offset = 0;
};
using PfrxCacheItem = TfrxCacheItem*;

class TfrxCacheList {
 public:
  PfrxCacheItem Add();
  Integer Count() const { return static_cast<Integer>(items_.size()); }
  PfrxCacheItem Get(Integer index) const { return items_[static_cast<std::size_t>(index)].get(); }
  PfrxCacheItem Items(Integer index) const { return Get(index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TfrxCacheItem>> items_;
};

// Segment streams: while FSz is not 0, the end of the stream is FSz (seeks to the end and
// Size), so a graphic reading a picture finds the end of that picture.
class TfrxMemoryStream : public rtl::TMemoryStream {
  VELMORA_CLASS(TfrxMemoryStream, rtl::TMemoryStream)

 public:
  using rtl::TMemoryStream::Seek;
  Int64 Seek(Int64 offset, rtl::TSeekOrigin origin) override;
  Int64 Size() override;
  Cardinal FSz = 0;
};

class TfrxFileStream : public rtl::TFileStream {
  VELMORA_CLASS(TfrxFileStream, rtl::TFileStream)

 public:
  TfrxFileStream(const String& fileName, rtl::Word mode) : rtl::TFileStream(fileName, mode) {}
  using rtl::TFileStream::Seek;
  Int64 Seek(Int64 offset, rtl::TSeekOrigin origin) override;
  Int64 Size() override;
  Cardinal FSz = 0;
};

class TfrxPictureCache {
 public:
  TfrxPictureCache();
  // Clear: the temporary files go too.
  ~TfrxPictureCache();
  TfrxPictureCache(const TfrxPictureCache&) = delete;
  TfrxPictureCache& operator=(const TfrxPictureCache&) = delete;

  // Frees the segments, deletes their temporary files and forgets every picture.
  void Clear();
  // A picture object with a graphic gets the next number and its bytes are stored; one
  // without gets 0.
  void AddPicture(TfrxPictureView* picture);
  // Nothing for a nil or 0 x 0 graphic; otherwise imageIndex := the new number.
  void AddPicture(graphics::TGraphic* graphic, Integer& imageIndex);
  // The picture of the object's ImageIndex; an out-of-range number empties the picture.
  void GetPicture(TfrxPictureView* picture);
  // Loads the graphic from the picture of that number; nothing for an out-of-range one.
  void GetPicture(graphics::TGraphic* graphic, Integer imageIndex);
  // One "item" child per picture with its bytes as upper-case hexadecimal "stream".
  void SaveToXML(TfrxXMLItem* item);
  void LoadFromXML(TfrxXMLItem* item);
  void AddSegment();

  Integer Count() const { return FItems.Count(); }
  bool UseFileCache() const { return FUseFileCache; }
  // Both are taken only while the cache has no segment.
  void SetUseFileCache(bool value);
  const String& TempDir() const { return FTempDir; }
  void SetTempDir(const String& value);
  // The temporary files of the segments, in segment order.
  const rtl::TStringList& TempFiles() const { return FTempFile; }

 private:
  PfrxCacheItem AddEntry();
  // Bytes of entry index (0-based): from its offset to the next entry of its segment, else
  // to the segment's end.
  Int64 entryLength(Integer index);
  // Positions the entry's segment and limits it to the entry; the limit is lifted after. An
  // empty entry gets an empty stream, since a limit of 0 would mean no limit at all.
  rtl::TStream* openEntry(Integer index);
  void closeEntry(Integer index);

  TfrxCacheList FItems;
  std::vector<std::unique_ptr<rtl::TStream>> FCacheStreamList;
  rtl::TStringList FTempFile;
  String FTempDir;
  bool FUseFileCache = false;
  rtl::TMemoryStream emptyEntry_;
};

}  // namespace velmora::report
