// 8-bit sequential JPEG through libjpeg. The library reports fatal errors
// through a routine that must not return; it jumps back here, to a point
// kept in this call's own error manager, so calls on several threads never
// share it. Nothing with a destructor lives between the jump point and the
// jumps: the output is a plain std::malloc block freed on the way out.

#include "ws/dicomcodec/JpegBaselineCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace ws {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // A warning that the data stopped or broke: the library pads the rest of
    // the picture, which must never pass for the image.
    bool dataBroken;
};

void ExitWithError(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

void NoteMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            if (!manager->dataBroken) (*cinfo->err->format_message)(cinfo, manager->message);
            manager->dataBroken = true;
            break;
        default: break;  // extraneous bytes, unknown markers: the picture is whole
    }
}

// Fails with `why` (the library's own text when it has one).
CodecBuffer Fail(CodecError* error, const char* why) {
    if (error) *error = std::string("JPEG: ") + why;
    return {};
}

}  // namespace

CodecBuffer JpegBaselineDecode(const std::uint8_t* data, std::size_t size, JpegColour colour, JpegBaselineInfo* info,
                               CodecError* error, std::size_t maxBytes) {
    if (!data || size < 4) return Fail(error, "no stream to decode");
    if (size > 0xFFFFFFFFu) return Fail(error, "stream longer than 4 GB");
    jpeg_decompress_struct cinfo;
    ErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = ExitWithError;
    manager.base.emit_message = NoteMessage;
    manager.message[0] = '\0';
    manager.dataBroken = false;
    std::uint8_t* volatile output = nullptr;
    // Written before a jump may come back here, read after it.
    const char* volatile refusal = nullptr;
    if (setjmp(manager.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(output);
        return Fail(error, refusal ? refusal : manager.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.progressive_mode) refusal = "progressive JPEG is not baseline or extended";
    else if (cinfo.data_precision != 8) refusal = "only 8-bit samples are decoded here";
    else if (cinfo.num_components != 1 && cinfo.num_components != 3) refusal = "only grey or three-component colour";
    if (refusal) std::longjmp(manager.jump, 1);
    if (cinfo.num_components == 3) {
        if (colour != JpegColour::AsMarked) cinfo.jpeg_color_space = colour == JpegColour::RGB ? JCS_RGB : JCS_YCbCr;
        cinfo.out_color_space = JCS_RGB;
    } else {
        cinfo.out_color_space = JCS_GRAYSCALE;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(cinfo.image_width) * cinfo.num_components;
    const std::size_t total = rowBytes * cinfo.image_height;
    if (total == 0 || total > maxBytes) {
        refusal = "the stream holds more samples than the image";
        std::longjmp(manager.jump, 1);
    }
    output = static_cast<std::uint8_t*>(std::malloc(total));
    if (!output) {
        refusal = "out of memory";
        std::longjmp(manager.jump, 1);
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
        cinfo.output_components != cinfo.num_components) {
        refusal = "the decoder's output differs from the stream's header";
        std::longjmp(manager.jump, 1);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = output + static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (manager.dataBroken) std::longjmp(manager.jump, 1);
    }
    jpeg_finish_decompress(&cinfo);
    if (manager.dataBroken) std::longjmp(manager.jump, 1);
    if (info) {
        info->rows = static_cast<int>(cinfo.image_height);
        info->columns = static_cast<int>(cinfo.image_width);
        info->components = cinfo.num_components;
    }
    jpeg_destroy_decompress(&cinfo);
    return CodecBuffer(output, total);
}

}  // namespace ws
