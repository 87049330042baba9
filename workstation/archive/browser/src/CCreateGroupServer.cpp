/*
 * Edits the name and members of a server group, for either the DICOM or the file tree side. The
 * caller hands in the tree's root item, the group objects and the hooks; the list is filled from
 * that root's children, and a double click flips a tick that lives in the item's image number. OK
 * runs the checks and, when they pass, writes the same name and members into both group objects,
 * so the caller can read the one that fits its tree. Until then the ticks in the list are the sole
 * record of changed membership.
 */
#include "ws/browser/CCreateGroupServer.h"

#include "ws/browser/RecordList.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QRadioButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace ws::browser {

namespace {
constexpr int kImageRole = Qt::UserRole + 1;
// Images 0 to 3 give the archive kind and adding 4 means ticked, so kind 2 becomes 6 once it joins
// the group. MemberIcon gets the kind back with image & 3, which works because 4 is a separate
// bit.
constexpr int kMarked = 4;
}  // namespace

CCreateGroupServer::CCreateGroupServer(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Group server properties"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name_ = new QLineEdit;
    form->addRow(QStringLiteral("Server Name:"), name_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Remote Archive (double click to add or remove a member):")));
    list_ = new QListWidget;
    list_->setIconSize(QSize(16, 16));
    layout->addWidget(list_, 1);
    inRoot_ = new QRadioButton(QStringLiteral("Search in Root Directory"));
    inCurrent_ = new QRadioButton(QStringLiteral("Search in Current Directory"));
    layout->addWidget(inRoot_);
    layout->addWidget(inCurrent_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, &CCreateGroupServer::OnMemberDoubleClick);
    AskUser = [this](const QString& text, bool yesNo) {
        if (!yesNo) {
            QMessageBox::warning(this, windowTitle(), text);
            return false;
        }
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
}

QIcon CCreateGroupServer::MemberIcon(int image) {
    // The archive kinds (file tree; DICOM patient, study, patient/study-only
    // root) and, from 4, the same with the member tick.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor colours[4] = {QColor(250, 215, 90), QColor(255, 220, 170), QColor(150, 200, 255),
                                      QColor(200, 170, 240)};
    static const char* letters[4] = {"F", "P", "S", "O"};
    const int kind = image & 3;
    p.setPen(colours[kind].darker(170));
    p.setBrush(colours[kind]);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
    QFont font = p.font();
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(letters[kind]));
    if (image >= kMarked) {
        p.setPen(QPen(QColor(0, 130, 0), 2.2));
        p.drawLine(QPointF(8, 12), QPointF(11, 15));
        p.drawLine(QPointF(11, 15), QPointF(16, 7));
    }
    return QIcon(pixmap);
}

int CCreateGroupServer::ImageOf(const QListWidgetItem* item) { return item ? item->data(kImageRole).toInt() : -1; }

void CCreateGroupServer::SetImage(QListWidgetItem* item, int image) {
    item->setData(kImageRole, image);
    item->setIcon(MemberIcon(image));
}

// RootItem, the group objects and QueryRootOf must be set before this runs, as they are read here.
// The owner may call it ahead of showing; showEvent then skips it. Without a RootItem the root
// data counts as 0, which gives the DICOM form with an empty list.
void CCreateGroupServer::OnInitDialog() {
    initialised_ = true;
    list_->clear();
    const quint32 rootData = RootItem ? RootItem->data(0, Qt::UserRole).toUInt() : 0;
    isFileTree_ = (rootData >> 16) != 0;
    const std::vector<std::string>& members = isFileTree_ ? FileGroup.Members : DicomGroup.Members;
    const std::string groupName = isFileTree_ ? FileGroup.Name : DicomGroup.Name;
    for (int i = 0; RootItem && i < RootItem->childCount(); ++i) {
        QTreeWidgetItem* child = RootItem->child(i);
        const quint32 data = child->data(0, Qt::UserRole).toUInt();
        const int kind = static_cast<int>(data >> 16), index = static_cast<int>(data & 0xFFFF);
        // The upper 16 bits of the data are the kind and the lower 16 the index: 0x00020003 is
        // kind 2, index 3. Other kinds, such as existing groups, are passed over, so a group
        // cannot take in another group.
        if (kind != 2 && kind != 3) continue;
        int image = 0;
        if (kind == 2) {
            const int root = QueryRootOf ? QueryRootOf(index) : 1;
            // Query roots 0, 1 and anything else map to images 1, 2 and 3, leaving 0 for file
            // archives. A server with root 1 that is already a member ends up as 2 + 4 = 6.
            image = root == 0 ? 1 : root == 1 ? 2 : 3;
        }
        const std::string text = child->text(0).toStdString();
        for (const std::string& member : members)
            if (member == text) image += kMarked;
        auto* item = new QListWidgetItem(child->text(0), list_);
        SetImage(item, std::min(image, 7));
    }
    name_->setText(QString::fromStdString(groupName));
    // OnOK compares against this, so a group that keeps its name is not refused for clashing with
    // itself.
    PreviousName = groupName;
    inRoot_->setVisible(isFileTree_);
    inCurrent_->setVisible(isFileTree_);
    (FileGroup.SearchRoot ? inRoot_ : inCurrent_)->setChecked(true);
}

void CCreateGroupServer::OnMemberDoubleClick(QListWidgetItem* item) {
    if (!item) return;
    int image = ImageOf(item);
    if (image < kMarked) image += kMarked;
    else if (image + kMarked > 7) image -= kMarked;
    SetImage(item, image);
}

// Nothing is written to the groups until every check has passed, so a refused OK leaves both as
// they were. Returning false keeps the dialog open.
bool CCreateGroupServer::OnOK() {
    const std::string name = name_->text().toStdString();
    if (name.empty()) {
        AskUser(QStringLiteral("The Server Name can not be empty!"), false);
        return false;
    }
    if ((PreviousName.empty() || PreviousName != name) && IsServerNameUsed && IsServerNameUsed(name, isFileTree_)) {
        AskUser(QStringLiteral("Server name is already in use."), false);
        return false;
    }
    std::vector<std::string> chosen;
    int firstImage = -1;
    bool accepted = false;
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const int image = ImageOf(item);
        if (image < kMarked || image > 7) continue;
        chosen.push_back(item->text().toStdString());
        if (firstImage < 0) {
            firstImage = image;
        } else if (image != firstImage && !accepted) {
            // The first ticked image is the reference. With images 5, 6, 6 the question comes up
            // at the second member, and a Yes stops it from coming up again at the third.
            if (!AskUser(QStringLiteral("Search Levels in the members are different!\nAccept it?"), true)) return false;
            accepted = true;
        }
    }
    if (chosen.empty()) {
        AskUser(QStringLiteral("Group servers must have at least one memeber!"), false);
        return false;
    }
    DicomGroup.Name = name;
    FileGroup.Name = name;
    DicomGroup.SetMembers(chosen);
    FileGroup.SetMembers(chosen);
    if (isFileTree_) FileGroup.SearchRoot = inRoot_->isChecked();
    return true;
}

void CCreateGroupServer::showEvent(QShowEvent* event) {
    if (!initialised_) OnInitDialog();
    QDialog::showEvent(event);
}

// The button box is connected to QDialog::accept, which is virtual, so OK lands here and the
// dialog closes as accepted only after OnOK has stored the result.
void CCreateGroupServer::accept() {
    if (OnOK()) QDialog::accept();
}

}  // namespace ws::browser
