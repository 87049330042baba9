/*
 * Shows a DICOM data set as plain text, one line per element, in a read-only dialog. DicomTagLines
 * walks the elements depth first through ListLevel and returns the lines; AddLine gathers such
 * lines in text_, and showEvent copies the whole of text_ into the box. A line added while the
 * dialog is open therefore stays out of sight until the next show.
 */
#include "acq/dicomdialogs/CDicomInfo.h"

#include "acq/dicomkit/LDicomDS.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace dicomdialogs {

using dicomkit::LDicomDS;
using dicomkit::pDICOMELEMENT;

CDicomInfo::CDicomInfo(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("DICOM Information"));
    box_ = new QPlainTextEdit(this);
    box_->setReadOnly(true);
    box_->setLineWrapMode(QPlainTextEdit::NoWrap);
    box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box_);
    layout->addWidget(buttons);
    resize(640, 480);
}

void CDicomInfo::AddLine(const std::string& line) { text_ += line + "\r\n"; }

void CDicomInfo::showEvent(QShowEvent* event) {
    QString shown = QString::fromStdString(text_);
    // Lines are stored with CR LF; the CR is dropped here so that the line feed alone breaks the
    // lines in the box.
    shown.remove(QLatin1Char('\r'));
    box_->setPlainText(shown);
    QDialog::showEvent(event);
}

namespace {

void ListLevel(const LDicomDS& ds, pDICOMELEMENT first, std::vector<std::string>& lines) {
    for (pDICOMELEMENT element = first; element != nullptr; element = ds.GetNextElement(element)) {
        const std::uint32_t tag = LDicomDS::GetElementTag(element);
        if (tag == dicomkit::kTagPixelData) continue;
        char head[16];
        std::snprintf(head, sizeof head, "%04X:%04X", dicomkit::TagGroup(tag), dicomkit::TagElement(tag));
        const bool container = LDicomDS::IsSequence(element) || LDicomDS::IsItem(element);
        // Sequences and items carry no text of their own, so their value stays empty and their
        // children follow as lines after them. An element whose value has no text form also gets
        // an empty value rather than being left out.
        const std::string value = container ? std::string() : ds.GetValueText(element).value_or(std::string());
        lines.push_back(std::string(head) + " - " + LDicomDS::GetTagName(tag) + " - " + value);
        if (container) ListLevel(ds, ds.GetChildElement(element), lines);
    }
}

}  // namespace

std::vector<std::string> DicomTagLines(const LDicomDS& dataSet) {
    std::vector<std::string> lines;
    ListLevel(dataSet, dataSet.GetFirstElement(nullptr), lines);
    return lines;
}

}  // namespace dicomdialogs
