#pragma once
// Side marker: the word LEFT or RIGHT (in the language active when it was
// placed) in a text box given in image pixels.

#include "acq/models/CAnnObj.h"

#include <string>

namespace annotation {

class CAnnMarker : public CAnnObj {
public:
    // `bounds`: the text box in image pixels; `left`: 1 for LEFT, 0 for RIGHT.
    CAnnMarker(const Rect& bounds, std::string text, int left);
    CAnnMarker(const CAnnMarker& other);

    std::unique_ptr<CAnnObj> Clone() const override;
    // The text, sized so that it covers m_rcDraw (at least 19 points).
    void Draw(QPainter& graphics) override;

    std::string m_strText;  // UTF-8
    int m_bLeft = 0;
};

// Draws `text` so that it covers `box` (markers and free text share it).
void DrawTextBox(QPainter& graphics, const std::string& text, const Rect& box);

}  // namespace annotation
