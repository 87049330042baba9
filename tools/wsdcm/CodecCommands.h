#pragma once
// The pixel codec commands of wsdcm:
//   wsdcm compress [--near N] [--interleave 0|1|2] SYNTAX IN OUT
//        codes the pixel data of IN in SYNTAX: rle, jpegls, jpegls-near,
//        jpeg-lossless (any predictor), jpeg-sv1, or a transfer syntax UID
//   wsdcm decompress IN OUT
//        writes IN with native pixel data (explicit VR little endian)
//   wsdcm pixeq [--tolerance N] A B
//        compares the samples of two files (decoded, in their stored bits,
//        signed where Pixel Representation says so; planar configuration
//        does not matter): exit 0 when equal (within N), 1 when not

#include <string>

namespace wsdcm {

// The command's exit code, or -1 when the command is not one of these.
int RunCodecCommand(const std::string& command, int argc, char** argv);

}  // namespace wsdcm
