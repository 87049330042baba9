#pragma once
// Hanging protocols: per modality, how a series of that modality was last
// laid out in the viewer (its image layout, whether its frames are laid out
// too, the frame grid). The study model stores the layout under the series'
// modality when the user changes it and applies the stored one when a
// series of that modality opens. The application keeps one list and writes
// it with its settings, in the settings stream and in the XML settings.
//
// Used on the user-interface thread only: the list is not locked.

#include "ws/foundation/Array.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ws {

class DICOMRecord;
class XML;

class HangingProtocol {
public:
    static constexpr std::size_t kMaxModality = 6;

    virtual ~HangingProtocol() = default;

    // The modality from the record's series modality, cut to 6 characters
    // and in upper case (ASCII letters only), and the three layout values.
    void Set(const DICOMRecord& seriesRecord, int imageLayout, std::uint32_t frameGrid, bool frameLayout);
    // The modality as the list keys it: at most 6 characters, as given.
    void SetModality(const std::string& text) { modality = text.substr(0, kMaxModality); }
    bool SameModality(const char* other) const;

    // The frames are laid out too ("HProtocol.SerFrameLayout").
    bool serFrameLayout = true;
    std::string modality;  // "HProtocol.Modality"
    int serImageLayout = 0;  // the viewer's series image layout code
    // The frame grid: two 16-bit numbers packed as high * 65536 + low.
    std::uint32_t frameXY = 0;
};

class HangingProtocols : public Array<HangingProtocol> {
public:
    HangingProtocols() : Array<HangingProtocol>(1) {}

    HangingProtocol& AddNew() { return Array<HangingProtocol>::AddNew()->element; }
    HangingProtocol& AddCopy(const HangingProtocol& protocol) { return Add(protocol)->element; }
    // The first entry of the protocol's modality (ignoring case) takes its
    // values; with none, a copy is appended.
    HangingProtocol& Store(const HangingProtocol& protocol);
    // The first entry of the record's series modality (ignoring case).
    HangingProtocol* FindByModality(const DICOMRecord& seriesRecord);

    // Both forms append what they load (the list is not emptied first) and
    // stop at the first protocol that cannot be read. The stream form is
    // false when the count cannot be exchanged.
    bool Serialize(std::FILE* stream, bool load);
    bool SerializeXML(XML& xml, bool load);
};

}  // namespace ws
