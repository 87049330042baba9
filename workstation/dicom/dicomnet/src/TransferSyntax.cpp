/*
 * Reads and writes one transfer syntax item of an association PDU, and translates between its UID
 * text and the toolkit's codec and coding numbers. Read expects the caller to have taken the item
 * type byte already, while Write sends it.
 */
#include "ws/dicomnet/TransferSyntax.h"

#include "ItemIO.h"
#include "ws/dicomdata/Buffer.h"

namespace ws {

bool TransferSyntax::Read(Buffer& in, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (!itemio::ReadItemHeader(in, reserved, length)) return false;
    bool ok = itemio::ReadText(in, length, name);
    // The 4 stands for the type byte the caller took, the reserved byte and the two length bytes.
    bytesRead = 4u + length;
    return ok && !in.InputFailed();
}

void TransferSyntax::Write(Buffer& out) const { itemio::WriteTextItem(out, itemType, name); }

int TransferSyntax::GetEncodingCode() const { return EncodingCodeOfSyntax(name.text); }

void TransferSyntax::GetCodec(int& codec, int& quality) const { CodecOfSyntax(name.text, codec, quality); }

void TransferSyntax::SetForCodec(int codec, int quality) { name.Set(SyntaxForCodec(codec, quality)); }

int TransferSyntax::GetCoding() const { return CodingOfSyntax(name.text); }

}  // namespace ws
