#pragma once
// A bitmap that is not changed once made and is held by shared pointers, such as a
// metafile's pattern brush: a canvas record of a brush that draws with it shares it
// instead of copying it.

#include <memory>

#include "platform/graphics/Graphics.h"

namespace velmora::graphics {

class TSharedBitmap final : public TBitmap, public std::enable_shared_from_this<TSharedBitmap> {
 public:
  // Takes the pixels of the bitmap made for it, which becomes empty.
  static std::shared_ptr<TSharedBitmap> Of(TBitmap& made) {
    auto shared = std::make_shared<TSharedBitmap>();
    shared->TakePixels(made);
    return shared;
  }
};

}  // namespace velmora::graphics
