// Bitmaps written as PNG files with libpng directly, to choose the row
// filter and level: cairo's writer tries every filter on every row.
#include "png_file.hpp"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>

namespace corvane::ui::model {

bool write_png_rgb24(const char* path, const unsigned char* data, int w, int h, int stride) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Graphs repeat their rows (background, grid, traces crossing): the
        // row-above filter at level 5 keeps the default writer's size, in
        // half its time.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(png, 5);
        png_write_info(png, info);
        // A pixel is one native-endian word, x R G B from the top byte down.
        if constexpr (std::endian::native == std::endian::little) {
            png_set_bgr(png);
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        } else {
            png_set_filler(png, 0, PNG_FILLER_BEFORE);
        }
        for (int y = 0; y < h; ++y)
            png_write_row(png, const_cast<png_bytep>(data + std::size_t(y) * std::size_t(stride)));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::remove(path);  // no half-written image left behind
    return ok;
}

}  // namespace corvane::ui::model
