#pragma once
// How deeply the items of a file or of a received data set nest, read from
// their bytes before the toolkit parses them. The toolkit's reader recurses
// once per sequence and once per item, so a few thousand levels (a file of
// some hundred kilobytes) overflow the stack of whatever thread reads it.
// Internal to the kit: every load of a file and every data set taken from
// the network passes here first.
//
// The scan follows the reader's own rules for where a sequence starts and
// ends (explicit and implicit VR in either byte order, defined and
// undefined lengths, a value of unknown VR read as a sequence in implicit
// VR little endian, pixel sequences, the meta information, deflated data
// sets). A deflated data set is refused when a value claims more bytes than
// the inflated data holds: from a compressed stream the reader cannot tell,
// and would allocate whatever a forged length claims (from a file it
// checks). Where the reader's choice depends on its dictionary (an implicit
// VR value that could be a sequence) the scan takes every reading it could
// make, so its depth is never below the reader's; where the reader stops on
// an error, nothing after it is parsed, and the scan stops there too.

#include <cstdint>
#include <span>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

namespace dicomkit::nesting {

enum class Verdict {
    kWithin,    // no item lies deeper than the limit
    kTooDeep,   // items nest deeper than the limit, or the nesting cannot be told
    kDamaged,   // a deflated data set with a value that runs past its end
    kNoMemory,  // a deflated data set could not be inflated for the scan
};

// A Part-10 file: preamble and meta information as the reader finds them,
// the data set in the transfer syntax the meta information names (every
// uncompressed coding when it names none the toolkit knows).
Verdict ScanFile(std::span<const std::uint8_t> bytes, int limit);

// A data set without meta information, coded in `xfer` (EXS_Unknown: every
// uncompressed coding).
Verdict ScanDataSet(std::span<const std::uint8_t> bytes, E_TransferSyntax xfer, int limit);

}  // namespace dicomkit::nesting
