// 8-bit baseline JPEG through libjpeg. As in the decoder, the library's
// fatal errors jump back to a point kept in this call's own error manager,
// and nothing with a destructor lives between that point and the jumps:
// the output is the library's std::malloc block, freed on the way out.

#include "ws/dicomcodec/JpegBaselineCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace ws {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void ExitWithError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void Quiet(j_common_ptr, int) {}

CodecBuffer Fail(CodecError* error, const char* why) {
    if (error) *error = std::string("JPEG: ") + why;
    return {};
}

}  // namespace

CodecBuffer JpegBaselineEncode(const std::uint8_t* samples, const FrameFormat& f, int quality, CodecError* error) {
    if (!samples || !f.IsValid() || f.bytesPerSample != 1 || (f.components != 1 && f.components != 3))
        return Fail(error, "baseline JPEG codes 8-bit grey or RGB samples");
    jpeg_compress_struct cinfo;
    ErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = ExitWithError;
    manager.base.emit_message = Quiet;
    manager.message[0] = '\0';
    // The library's output block, which it moves as it grows: read through
    // a volatile access after a jump, never from a copy made earlier.
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    if (setjmp(manager.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(*static_cast<unsigned char* volatile*>(&output));
        return Fail(error, manager.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &output, &outputSize);
    cinfo.image_width = static_cast<JDIMENSION>(f.columns);
    cinfo.image_height = static_cast<JDIMENSION>(f.rows);
    cinfo.input_components = f.components;
    cinfo.in_color_space = f.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, kJpegBaselineLowestQuality, kJpegBaselineHighestQuality), TRUE);
    if (f.components == 3) {
        // 4:2:2, which YBR_FULL_422 describes (libjpeg's default is 4:2:0).
        cinfo.comp_info[0].h_samp_factor = 2;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    // A DICOM fragment carries no JFIF header: the data set says how the
    // colours are coded.
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(f.columns) * static_cast<std::size_t>(f.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes rows through non-const pointers but only reads them.
        JSAMPROW row = const_cast<JSAMPROW>(samples + static_cast<std::size_t>(cinfo.next_scanline) * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return CodecBuffer(output, outputSize);
}

}  // namespace ws
