// PNG files of bitmaps.
#pragma once

namespace corvane::ui::model {

// Writes h rows of w cairo RGB24 pixels, `stride` bytes apart, as an 8-bit
// RGB PNG file; false (and no file) when it cannot be written.
bool write_png_rgb24(const char* path, const unsigned char* data, int w, int h, int stride);

}  // namespace corvane::ui::model
