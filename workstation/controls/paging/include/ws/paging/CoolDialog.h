#pragma once
// The paging row of the control panel: a "previous" and a "next"
// auto-repeat button above a drop-down list of up to five paging levels
// (image, page, series, study, patient), each shown as its name with its
// current page and page count ("Ser 3/10"). With no level shown the list
// gives way to "NO DATA". Holding a button pages through the selected
// level; on release the owner's page callback hears the final page and may
// answer with a new page count.

#include <QString>
#include <QWidget>

#include <array>

class QLabel;

namespace ws {

class AutoButton;
class AutoComboBox;

class CoolDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLevels = 5;
    static constexpr int kPreviousId = 512;
    static constexpr int kNextId = 513;
    static constexpr int kListId = 514;
    static constexpr int kLabelId = 515;
    static constexpr int kTopOffset = 8;
    static inline const QString kNoData = QStringLiteral("NO DATA");

    // (level, final page, page count to fill in; it starts at 0)
    using PageCallback = void (*)(int level, int page, int* count);

    explicit CoolDialog(QWidget* parent = nullptr);

    void SetPrevButtonImages(int activeIcon, int normalIcon);
    void SetNextButtonImages(int activeIcon, int normalIcon);
    void SetPageCallback(PageCallback callback) { callback_ = callback; }
    void SetSize(int height, int width);
    // The level names, patient first; an empty text keeps "Pat", "Std", "Ser", "Page" or "Img".
    void SetLabels(const QString& patient = {}, const QString& study = {}, const QString& series = {},
                   const QString& page = {}, const QString& image = {});

    // Builds the row in `parent` at (0, 0) and shows every level at page 1 of 1.
    bool Create(QWidget* parent);

    // A page of 0 or less hides the level; a positive count replaces its page count.
    void SetItem(int level, int page, int count);
    // A positive count shows the level at page 1; 0 or less hides it.
    void SetItemCount(int level, int count);
    void ShowItem(int level);
    void HideItem(int level);

    int Page(int level) const;
    int Count(int level) const;
    // The level's place in the list, -1 when it is hidden.
    int Position(int level) const;
    QString Name(int level) const;
    int Selection() const { return selection_; }

    AutoComboBox* List() const { return list_; }
    AutoButton* PreviousButton() const { return previous_; }
    AutoButton* NextButton() const { return next_; }
    QLabel* NoDataLabel() const { return label_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Level {
        QString name;
        int count = 0;
        int page = 0;
        int position = -1;
    };
    static int AnswerQuery(int kind, void* owner);
    static void TakeChange(int kind, int value, void* owner);
    static void TakeSelection(int selection, void* owner);

    bool Valid(int level) const { return level >= 0 && level < kLevels; }
    int LevelAt(int position) const;
    int ShownCount() const;
    void Layout();
    void UpdateVisibility();
    void FillList();

    std::array<Level, kLevels> levels_;
    AutoComboBox* list_ = nullptr;
    AutoButton* previous_ = nullptr;
    AutoButton* next_ = nullptr;
    QLabel* label_ = nullptr;
    int selection_ = 0;
    PageCallback callback_ = nullptr;
    int previousIcons_[2] = {0, 0};
    int nextIcons_[2] = {0, 0};
    int width_ = 100;
    int height_ = 56;
};

}  // namespace ws
