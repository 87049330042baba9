#pragma once
// The main view: the image cells of the loaded studies on black. It grows
// the cells, the scanner controller and the study workflow.

#include <QWidget>

namespace app {

class CTessaroView : public QWidget {
    Q_OBJECT
public:
    explicit CTessaroView(QWidget* parent = nullptr);
    // Frees the study being shown (nothing loaded yet).
    void UnloadStudy();
};

}  // namespace app
