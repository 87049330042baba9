#pragma once
// Free text typed by the operator, in a text box given in image pixels.

#include "acq/models/CAnnObj.h"

#include <string>

namespace annotation {

class CAnnText : public CAnnObj {
public:
    CAnnText(const Rect& bounds, std::string text);
    CAnnText(const CAnnText& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    void Draw(QPainter& graphics) override;

    std::string m_strText;  // UTF-8
};

}  // namespace annotation
