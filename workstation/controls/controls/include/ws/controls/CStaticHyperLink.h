#pragma once
// A text label that looks and acts like a web link: underlined, blue until
// it has been opened, then purple; a click opens its target with the
// desktop's handler.

#include <QColor>
#include <QLabel>

namespace ws {

class CStaticHyperLink : public QLabel {
    Q_OBJECT

public:
    static inline const QColor kLinkColour{0, 0, 255};
    static inline const QColor kVisitedColour{128, 0, 128};

    explicit CStaticHyperLink(QWidget* parent = nullptr);

    void SetTarget(const QString& target);
    QString Target() const { return target_; }
    QColor LinkColour() const { return colour_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColour();

    QString target_;
    QColor colour_ = kLinkColour;
};

}  // namespace ws
