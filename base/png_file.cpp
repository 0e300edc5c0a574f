/*
 * Turns bottom-up RGBA rows into a top-down RGB buffer and has libpng write it to a file. Success
 * needs the write, the flush and the close all to work; otherwise the file is removed.
 */
#include "base/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

bool writePngFile(const char* path, const uint8_t* rgbaRows, int width, int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "empty picture";
        return false;
    }
    // Top row first, alpha dropped: three bytes a pixel.
    const size_t w = static_cast<size_t>(width);
    std::vector<uint8_t> rgb(3 * w * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // With height 3, output row 0 comes from input row 2 and output row 2 from input row 0.
        const uint8_t* in = rgbaRows + 4 * w * static_cast<size_t>(height - 1 - y);
        uint8_t* out = rgb.data() + 3 * w * static_cast<size_t>(y);
        for (size_t x = 0; x < w; ++x) {
            out[3 * x] = in[4 * x];
            out[3 * x + 1] = in[4 * x + 1];
            out[3 * x + 2] = in[4 * x + 2];
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = png_image_write_to_stdio(&image, file, 0, rgb.data(), 0, nullptr) != 0;
    if (!written) error = image.message;
    png_image_free(&image);
    // Buffered bytes may reach the disk only here or at the close, so a full disk can show up this
    // late. Each later step sets error only if the earlier ones succeeded, which keeps the first
    // cause.
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    if (written && !flushed) error = std::strerror(errno);
    const bool closed = std::fclose(file) == 0;
    if (written && flushed && !closed) error = std::strerror(errno);
    if (written && flushed && closed) return true;
    std::remove(path);  // no half-written picture left behind
    return false;
}
