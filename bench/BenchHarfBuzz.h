#pragma once
// HarfBuzz as the yardstick of text measuring benchmarks: shapes UTF-16 text with the face
// and em size of a scaled font, ligatures and kerning off, as the layout measures.

#include <hb.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/FontFaces.h"

namespace velmora::bench {

class HarfBuzzShaper {
 public:
  explicit HarfBuzzShaper(const graphics::TScaledFont& scaled)
      : HarfBuzzShaper(scaled.Face().FileBytes(), scaled.EmPixels()) {}

  // A face file's bytes (kept alive by the caller) shaped at emScale units per em.
  HarfBuzzShaper(const std::vector<std::uint8_t>& bytes, int emScale) {
    blob_ = hb_blob_create(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face_ = hb_face_create(blob_, 0);
    font_ = hb_font_create(face_);
    hb_font_set_scale(font_, emScale, emScale);
    buffer_ = hb_buffer_create();
  }
  ~HarfBuzzShaper() {
    hb_buffer_destroy(buffer_);
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }
  HarfBuzzShaper(const HarfBuzzShaper&) = delete;
  HarfBuzzShaper& operator=(const HarfBuzzShaper&) = delete;

  // The positions of the shaped glyphs, valid until the next call.
  const hb_glyph_position_t* Shape(std::u16string_view text) {
    static const hb_feature_t features[] = {
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf16(buffer_, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer_);
    hb_shape(font_, buffer_, features, 2);
    return hb_buffer_get_glyph_positions(buffer_, nullptr);
  }

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
  hb_buffer_t* buffer_;
};

}  // namespace velmora::bench
