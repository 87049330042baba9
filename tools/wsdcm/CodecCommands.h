#pragma once
// The pixel codec commands of wsdcm:
//   wsdcm compress [--near N] [--interleave 0|1|2] [--quality Q] SYNTAX IN OUT
//        codes the pixel data of IN in SYNTAX: rle, jpegls, jpegls-near,
//        jpeg-lossless (any predictor), jpeg-sv1, jpeg-baseline (8-bit
//        samples, quality Q, 90 by default), jpeg2000 (reversible),
//        jpeg2000-lossy (the rate Q / 100, 10 by default), or a transfer
//        syntax UID; SYNTAX zip packs the whole file as entry "t" of a ZIP
//        archive (the ZIP codec)
//   wsdcm decompress IN OUT
//        writes IN with native pixel data (explicit VR little endian); a ZIP
//        archive IN gives its entry 0
//   wsdcm pixeq [--tolerance N] A B
//        compares the samples of two files (decoded, in their stored bits,
//        signed where Pixel Representation says so; planar configuration
//        does not matter): exit 0 when equal (within N), 1 when not

#include <string>

namespace wsdcm {

// The command's exit code, or -1 when the command is not one of these.
int RunCodecCommand(const std::string& command, int argc, char** argv);

}  // namespace wsdcm
