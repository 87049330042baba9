// The picture readers of the import (TIFF through libtiff, JPEG, bitmap
// files and packed bitmaps) on files from anywhere: sizes in headers are
// believed only as far as the bytes go, and a decoded picture always holds
// exactly the samples its size says.

#include <cstdint>

#include "ws/files/Pictures.h"

namespace {

void Check(ws::PictureResult result, const ws::Picture& p) {
    if (result != ws::PictureResult::Ok) return;
    if (p.samples.size() != p.RowBytes() * static_cast<std::size_t>(p.height)) __builtin_trap();
    volatile std::uint8_t sink = 0;
    for (int y = 0; y < p.height; ++y) sink = sink ^ p.Row(y)[p.RowBytes() - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ws::Picture p;
    switch (ws::RecognisePicture(data, size)) {
        case ws::PictureKind::Jpeg: Check(ws::DecodeJpegPicture(data, size, p), p); break;
        case ws::PictureKind::Tiff: Check(ws::DecodeTiffPicture(data, size, p), p); break;
        case ws::PictureKind::Bitmap: Check(ws::DecodeBitmapFile(data, size, p), p); break;
        case ws::PictureKind::Unknown: break;
    }
    // The same bytes as a scanner's packed bitmap.
    Check(ws::DecodeDib(data, size, p), p);
    return 0;
}
