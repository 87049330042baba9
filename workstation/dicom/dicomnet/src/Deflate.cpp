/*
 * Compresses and inflates whole data sets in memory through zlib, as raw deflate streams. Each
 * call sets up and ends its own z_stream, so nothing is carried from one call to the next.
 */
#include "Deflate.h"

#include <zlib.h>

#include <climits>

namespace ws::deflate {

namespace {
// Negative window bits: raw deflate, as the transfer syntax has it.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kChunk = 65536;
}  // namespace

bool Compress(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& out) {
    out.clear();
    if (n > UINT_MAX) return false;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, static_cast<uLong>(n)));
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = ::deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Z_OK would mean that the output ran out before the stream was finished, so only Z_STREAM_END
    // counts.
    return rc == Z_STREAM_END;
}

bool Decompress(const std::uint8_t* bytes, std::size_t n, std::vector<std::uint8_t>& out, std::size_t limit) {
    out.clear();
    if (n > UINT_MAX) return false;
    z_stream z{};
    if (inflateInit2(&z, kRawWindowBits) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(n);
    int rc = Z_OK;
    while (rc == Z_OK) {
        std::size_t at = out.size();
        // Room is checked by the whole chunk: with a limit of 100000 a second chunk would reach
        // 131072, so a stream not ended within the first fails. rc is still Z_OK here, which makes
        // the result false.
        if (at + kChunk > limit) break;
        out.resize(at + kChunk);
        z.next_out = out.data() + at;
        z.avail_out = static_cast<uInt>(kChunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(at + kChunk - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // the stream ended early
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

}  // namespace ws::deflate
