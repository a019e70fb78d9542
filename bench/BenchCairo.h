#pragma once
// cairo as the yardstick of PDF writing benchmarks: the Liberation Sans faces for its
// FreeType font faces, and HarfBuzz placing the glyphs of a text as cairo_show_glyphs takes
// them.

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <vector>

#include "platform/rtl/Strings.h"

namespace velmora::bench {

inline const char* const kLiberationSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char* const kLiberationSansBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

// Glyph runs of one face file, in points.
class CairoShaper {
 public:
  explicit CairoShaper(const char* path) {
    blob_ = hb_blob_create_from_file(path);
    face_ = hb_face_create(blob_, 0);
    font_ = hb_font_create(face_);
    hb_font_set_scale(font_, 1000, 1000);
  }
  ~CairoShaper() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }
  CairoShaper(const CairoShaper&) = delete;
  CairoShaper& operator=(const CairoShaper&) = delete;

  // The glyphs of text at size points, from x on the baseline y; with endsAtX the text
  // ends at x instead (right alignment).
  std::vector<cairo_glyph_t> Shape(const rtl::String& text, double x, double y, double size, bool endsAtX = false) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font_, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    if (endsAtX) {
      for (unsigned i = 0; i < count; ++i) x -= positions[i].x_advance * size / 1000;
    }
    std::vector<cairo_glyph_t> glyphs;
    for (unsigned i = 0; i < count; ++i) {
      glyphs.push_back({infos[i].codepoint, x + positions[i].x_offset * size / 1000, y});
      x += positions[i].x_advance * size / 1000;
    }
    hb_buffer_destroy(buffer);
    return glyphs;
  }

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
};

// The regular and bold faces opened with FreeType, for cairo's font faces.
struct FreeTypeFaces {
  FT_Library library = nullptr;
  FT_Face regular = nullptr, bold = nullptr;
  FreeTypeFaces() {
    FT_Init_FreeType(&library);
    FT_New_Face(library, kLiberationSansRegular, 0, &regular);
    FT_New_Face(library, kLiberationSansBold, 0, &bold);
  }
  ~FreeTypeFaces() {
    FT_Done_Face(regular);
    FT_Done_Face(bold);
    FT_Done_FreeType(library);
  }
  FreeTypeFaces(const FreeTypeFaces&) = delete;
  FreeTypeFaces& operator=(const FreeTypeFaces&) = delete;
};

// An A4 cairo PDF surface writing through write, its context with lines of 0.75 points,
// and the two faces (0 regular, 1 bold); finished when it goes.
struct CairoPdfDocument {
  CairoPdfDocument(cairo_write_func_t write, void* closure, const FreeTypeFaces& freeType)
      : surface(cairo_pdf_surface_create_for_stream(write, closure, 595.28, 841.89)),
        cr(cairo_create(surface)),
        faces{cairo_ft_font_face_create_for_ft_face(freeType.regular, 0),
              cairo_ft_font_face_create_for_ft_face(freeType.bold, 0)} {
    cairo_set_line_width(cr, 0.75);
  }
  ~CairoPdfDocument() {
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(faces[0]);
    cairo_font_face_destroy(faces[1]);
  }
  CairoPdfDocument(const CairoPdfDocument&) = delete;
  CairoPdfDocument& operator=(const CairoPdfDocument&) = delete;

  cairo_surface_t* surface;
  cairo_t* cr;
  cairo_font_face_t* faces[2];
};

}  // namespace velmora::bench
