#pragma once
// Prints a DICOM file in the line form of DCMTK's dcmdump, so that the two
// can be compared line by line:
//   (gggg,eeee) VR value                           # length, multiplicity Name
// indented two blanks per item level, the comment at dcmdump's column.
// Texts and UIDs stand in brackets, binary numbers in decimal, OB/UN bytes
// and OW words in hex; the meta header and the data set have their own
// sections; sequences, items and encapsulated pixel data show the lengths
// the file stored (from the coder's StreamLayout), with the delimiters
// dcmdump lists. Values longer than 64 characters are cut ("...") unless
// the listing is full, as dcmdump +L lists them.

#include "ws/dicomdata/DICOMCoder.h"
#include "ws/dicomdata/DICOMObject.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace wsdcm {

class DumpWriter {
public:
    explicit DumpWriter(std::FILE* out, bool full = true, const ws::StreamLayout* layout = nullptr)
        : out_(out), full_(full), layout_(layout) {}
    // The file header, meta group and data set; empties both.
    void PrintFile(ws::DICOMObject& dataSet, ws::DICOMObject& meta);
    // Prints and empties a data set (the top level or an item).
    void Print(ws::DICOMObject& dataSet, int depth = 0);

private:
    void PrintElement(ws::VR& element, int depth, const ws::VR* frameOffsets);
    void PrintSequence(ws::VR& element, int depth);
    void PrintPixelItems(ws::VR& element, int depth, const ws::VR* frameOffsets);
    void PrintLine(int depth, std::uint16_t group, std::uint16_t element, const std::string& vr,
                   std::string info, const std::string& length, unsigned long multiplicity,
                   const std::string& name);
    std::uint32_t StoredGroupLength(const ws::DICOMObject& dataSet, std::uint16_t group, bool& found) const;
    unsigned long ElementCount(const ws::DICOMObject& item) const;

    std::FILE* out_;
    bool full_;
    const ws::StreamLayout* layout_;
    const ws::DICOMObject* topLevel_ = nullptr;
};

// The value of an element as dcmdump shows it ("(no value available)" for
// an empty value).
std::string FormatValue(const ws::VR& element);
std::string VRLetters(std::uint16_t code);
// The number of values, as dcmdump counts them.
unsigned long Multiplicity(const ws::VR& element);

}  // namespace wsdcm
