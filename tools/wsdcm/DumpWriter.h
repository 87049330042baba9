#pragma once
// Prints a data set in the line form of DCMTK's dcmdump, so that the two can
// be compared line by line after the normalisation the toolkit's tests use:
//   (gggg,eeee) VR value    # length, multiplicity Name
// indented two blanks per item level. Texts and UIDs stand in brackets,
// binary numbers in decimal, OB/UN bytes and OW words in hex, sequences and
// items as "(Sequence #=n)" and "(Item #=n)". Pixel data is summarised (its
// length and frames), not printed.

#include "dicomdata/DICOMObject.h"

#include <cstdio>
#include <string>

namespace wsdcm {

class DumpWriter {
public:
    explicit DumpWriter(std::FILE* out) : out_(out) {}
    // Prints and empties the data set.
    void Print(ws::DICOMObject& dataSet, int depth = 0);

private:
    void PrintElement(ws::VR& element, int depth, const ws::VR* frameOffsets);
    void PrintLine(int depth, std::uint16_t group, std::uint16_t element, const std::string& vr,
                   const std::string& value, const std::string& length, const std::string& name);
    std::FILE* out_;
};

// The value of an element as dcmdump shows it (without the brackets' meaning
// of absence: "(no value available)" for an empty value).
std::string FormatValue(const ws::VR& element);
std::string VRLetters(std::uint16_t code);

}  // namespace wsdcm
