#pragma once
// The program's document. It holds nothing: the studies live in the view and
// the database. Kept because the frame, the view and the document are made
// together at start-up.

#include <QObject>

namespace app {

class CTessaroDoc : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool OnNewDocument() { return true; }
};

}  // namespace app
