/*
 * Stores viewer layouts by modality and moves them to and from a settings stream or an XML tree.
 * Set and SetModality shorten the modality that serves as key, SameModality compares it without
 * regard to case, and Store and FindByModality both walk the list from the front, so the first
 * match wins. Both load paths take a count and then read protocols until that count is reached or
 * one is missing.
 */
#include "ws/hanging/HangingProtocols.h"

#include "ws/foundation/SettingsStream.h"
#include "ws/foundation/XML.h"
#include "ws/records/DICOMRecord.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <string>

namespace ws {
namespace {

constexpr const char* kCountKey = "HangingProtocols.size";
// A longer modality text in a stream is read whole and cut like any other.
constexpr std::size_t kMaxStoredModality = 255;

// Changes a to z and nothing else, whatever the locale: 'c' (99) becomes 99 - 97 + 65 = 67, 'C'.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// SetModality cuts before the loop raises the letters, so "ecgwave1" is kept as "ECGWAV".
void HangingProtocol::Set(const DICOMRecord& seriesRecord, int imageLayout, std::uint32_t frameGrid,
                          bool frameLayout) {
    SetModality(seriesRecord.GetField(rec::SerModality));
    for (char& c : modality) c = AsciiUpper(c);
    serImageLayout = imageLayout;
    frameXY = frameGrid;
    serFrameLayout = frameLayout;
}

bool HangingProtocol::SameModality(const char* other) const {
    // A null text matches no entry, and the test also keeps strcasecmp from being handed one.
    return other && ::strcasecmp(modality.c_str(), other) == 0;
}

HangingProtocol& HangingProtocols::Store(const HangingProtocol& protocol) {
    for (Node* node = First(); node; node = node->next) {
        if (!node->element.SameModality(protocol.modality.c_str())) continue;
        // The assignment below replaces the whole element, so the entry's own spelling is put back
        // afterwards. Storing "cr" over "CR" changes the layout values but leaves "CR".
        std::string keptName = node->element.modality;
        node->element = protocol;
        node->element.modality = keptName;
        return node->element;
    }
    return AddCopy(protocol);
}

HangingProtocol* HangingProtocols::FindByModality(const DICOMRecord& seriesRecord) {
    const char* modality = seriesRecord.GetField(rec::SerModality);
    for (Node* node = First(); node; node = node->next)
        if (node->element.SameModality(modality)) return &node->element;
    return nullptr;
}

bool HangingProtocols::Serialize(std::FILE* stream, bool load) {
    std::uint32_t count = Count();
    // The same call writes the count or, on loading, overwrites it with the stored one. Without a
    // count there is nothing to go by, and the list stays as it was.
    if (!SerializeUnsigned(stream, count, load)) return false;
    if (!load) {
        for (Node* node = First(); node; node = node->next) {
            HangingProtocol& p = node->element;
            std::int32_t layout = p.serImageLayout;
            // The loading loop below reads these four values in this same order; changing one side
            // alone would make existing streams unreadable.
            if (!SerializeText(stream, p.modality, false) || !SerializeInt(stream, layout, false) ||
                !SerializeBool(stream, p.serFrameLayout, false) || !SerializeUnsigned(stream, p.frameXY, false))
                break;
        }
        return true;
    }
    // A protocol is appended only once all four of its values were read: a
    // count that the stream does not hold adds nothing.
    for (std::uint32_t i = 0; i < count; ++i) {
        HangingProtocol p;
        // Read into a local first, because the text may exceed six characters: "LONGMODALITY"
        // becomes "LONGMO" through SetModality.
        std::string modality;
        std::int32_t layout = 0;
        if (!SerializeText(stream, modality, true, false, kMaxStoredModality) ||
            !SerializeInt(stream, layout, true) || !SerializeBool(stream, p.serFrameLayout, true) ||
            !SerializeUnsigned(stream, p.frameXY, true))
            break;
        p.SetModality(modality);
        p.serImageLayout = layout;
        AddCopy(p);
    }
    return true;
}

bool HangingProtocols::SerializeXML(XML& xml, bool load) {
    if (!load) {
        // The count goes under its own key and the protocols under "0", "1" and so on, the names
        // that loading asks for.
        xml.SetValue(kCountKey, std::to_string(Count()));
        int i = 0;
        for (Node* node = First(); node; node = node->next, ++i) {
            HangingProtocol& p = node->element;
            XML item;
            item.SetValue("HProtocol.Modality", p.modality);
            item.SetInt("HProtocol.SerImageLayout", p.serImageLayout);
            item.SetBool("HProtocol.SerFrameLayout", p.serFrameLayout);
            // Written as unsigned decimal text, since a grid such as 0xFFFF0004 is 4294901764 and
            // would not fit a signed 32-bit integer.
            item.SetValue("HProtocol.FrameXY", std::to_string(p.frameXY));
            xml.ExchangeTree(item, std::to_string(i).c_str(), false);
        }
        return true;
    }
    std::uint32_t count = 0;
    if (!xml.ExchangeUnsigned(kCountKey, count, true)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        XML item;
        // The first index without a readable tree ends the loop, so an overstated count costs one
        // failed lookup and adds nothing.
        if (xml.ExchangeTree(item, std::to_string(i).c_str(), true) != 2) break;
        // Unlike the stream form, the entry joins the list before its values are read. An item
        // without a grid keeps 0, and a grid above 4294967295 is held at that maximum.
        HangingProtocol& p = AddNew();
        std::string modality;
        item.ExchangeString("HProtocol.Modality", modality, true);
        p.SetModality(modality);
        item.ExchangeInt("HProtocol.SerImageLayout", p.serImageLayout, true);
        item.ExchangeBool("HProtocol.SerFrameLayout", p.serFrameLayout, true);
        // The grid's high half reaches past the signed range.
        if (const char* grid = item.GetValue("HProtocol.FrameXY"))
            p.frameXY = static_cast<std::uint32_t>(std::min<unsigned long long>(std::strtoull(grid, nullptr, 10), UINT32_MAX));
    }
    return true;
}

}  // namespace ws
