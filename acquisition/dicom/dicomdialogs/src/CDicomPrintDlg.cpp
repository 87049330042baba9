/*
 * Collects images for film and prints them on a DICOM printer or on paper. Images go into two
 * previews, portrait and landscape, which are kept in step so that an index means the same image
 * in both. OnPrint copies the settings and images into a Job and starts RunJob on a worker thread;
 * RunJob drives the print client and sends status lines back as queued calls to the GUI thread.
 * JobEnded, queued last, joins the worker and clears busy_, which until then blocks a second job,
 * a change of client and closing. PrintToPaper runs on the GUI thread instead.
 */
#include "acq/dicomdialogs/CDicomPrintDlg.h"

#include "acq/appcore/AppLog.h"
#include "acq/appcore/CSystemConfiguration.h"
#include "acq/appcore/GetResString.h"
#include "acq/strings/StringIds.h"
#include "acq/widgets/CPaperPrintDlg.h"
#include "acq/widgets/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>

namespace dicomdialogs {

namespace id = strings::id;

namespace {

QString Text(int stringId) { return QString::fromUtf8(appcore::GetResString(stringId)); }

// The optional print classes as the status list names them, in flag order.
struct ClassName {
    // The bit that RunJob passes to IsClassSupported to learn whether the printer accepted the
    // class.
    unsigned flag;
    const char* name;
};
constexpr ClassName kClassNames[] = {
    {dicomkit::printclass::kGrayscaleMeta, "Basic Grayscale PM Meta SOP Class"},
    {dicomkit::printclass::kColorMeta, "Basic Color PM Meta SOP Class"},
    {dicomkit::printclass::kPullStoredMeta, "Pull Stored PM Meta SOP Class"},
    {dicomkit::printclass::kAnnotationBox, "Basic Annotation Box SOP Class"},
    {dicomkit::printclass::kImageOverlayBox, "Basic Print Image Overlay Box SOP Class"},
    {dicomkit::printclass::kPresentationLut, "Presentation LUT SOP Class"},
    {dicomkit::printclass::kPrintJob, "Print Job SOP Class"},
    {dicomkit::printclass::kPrinterConfiguration, "Printer Configuration Retrieval SOP Class"},
};

// Grayscale print management with the Presentation LUT and Print Job classes.
constexpr unsigned kAssociateFlags =
    dicomkit::printclass::kGrayscaleMeta | dicomkit::printclass::kPresentationLut | dicomkit::printclass::kPrintJob;

// Codes 11 to 52: one request/response pair per class and service.
struct ServicePair {
    const char* service;  // "N-CREATE", ...
    const char* className;
};
// EventText finds a row by its position, so the order must follow the event codes: row n serves
// the request code at offset 2n from the first film session code and the response code right after
// it.
constexpr ServicePair kPairs[] = {
    {"N-CREATE", "Basic Film Session SOP Class"}, {"N-SET", "Basic Film Session SOP Class"},
    {"N-ACTION", "Basic Film Session SOP Class"}, {"N-DELETE", "Basic Film Session SOP Class"},
    {"N-CREATE", "Basic Film Box SOP Class"},     {"N-SET", "Basic Film Box SOP Class"},
    {"N-ACTION", "Basic Film Box SOP Class"},     {"N-DELETE", "Basic Film Box SOP Class"},
    {"N-SET", "Basic Grayscale Image Box SOP Class"},
    {"N-SET", "Basic Annotation Box SOP Class"},
    {"N-GET", "Printer SOP Class"},
    {"N-GET", "Print Job SOP Class"},
    {"N-GET", "Printer Configuration Retrieval SOP Class"},
    {"N-CREATE", "Presentation LUT SOP Class"},   {"N-DELETE", "Presentation LUT SOP Class"},
    {"N-CREATE", "Basic Print Image Overlay Box SOP Class"}, {"N-SET", "Basic Print Image Overlay Box SOP Class"},
    {"N-DELETE", "Basic Print Image Overlay Box SOP Class"},
    {"N-CREATE", "Pull Print Request SOP Class"}, {"N-ACTION", "Pull Print Request SOP Class"},
    {"N-DELETE", "Pull Print Request SOP Class"},
};
// 21 rows make 42 codes, which after the ten association codes end at 52. A row too many or too
// few stops the build, but two swapped rows would pass.
static_assert(std::size(kPairs) * 2 + 10 == dicomkit::printevent::kLast);

// Columns × rows of one film by display format, portrait and landscape.
struct Layout {
    unsigned portraitColumns, portraitRows, landscapeColumns, landscapeRows;
};
// Indexed by the entry chosen in the format box, so the order must match kDisplayFormats. The
// second row is "2 on 1": one column of two rows in portrait, two columns of one row in landscape.
constexpr Layout kLayouts[] = {{1, 1, 1, 1}, {1, 2, 2, 1}, {2, 2, 2, 2}, {2, 3, 3, 2}};

QString Dotted(std::uint32_t address) {
    // The first part of the dotted form is the highest byte of the number, the last part the
    // lowest.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// A print file as a picture for paper: its samples through its window, as
// the film would get them; inverted as the viewer showed it.
QImage PaperPicture(const PrintImage& image, int& error) {
    dicomkit::LDicomDS ds;
    error = ds.LoadDS(image.printFile, 0);
    // On failure the result is a null image, and error holds the code for the caller to log.
    if (error != dicomkit::kSuccess) return {};
    const dicomkit::PrintPixels pixels = dicomkit::RenderPrintPixels(ds, &error);
    if (error != dicomkit::kSuccess) return {};
    QImage picture(pixels.columns, pixels.rows, QImage::Format_Grayscale8);
    // Deeper samples are reduced to their top 8 bits: at 12 bits the shift is 4, and 4095 becomes
    // 255. Samples of 8 bits or fewer are taken as they are.
    const int shift = pixels.bits > 8 ? pixels.bits - 8 : 0;
    for (int y = 0; y < pixels.rows; ++y) {
        // Each row is fetched through scanLine because QImage may pad its rows, so the picture
        // cannot be filled as one block.
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < pixels.columns; ++x) {
            const int value = pixels.samples[static_cast<std::size_t>(y) * pixels.columns + x] >> shift;
            // Inversion comes after the shift, on the 8-bit value: 200 becomes 55.
            line[x] = static_cast<uchar>(image.inverted ? 255 - value : value);
        }
    }
    return picture;
}

}  // namespace

// -- CPrintSCU ------------------------------------------------------------------

QString CPrintSCU::EventText(int eventCode, bool error, unsigned lastStatus) {
    using namespace dicomkit::printevent;
    switch (eventCode) {
    case kConnecting: return QStringLiteral("Connecting");
    case kSendAssociateRq: return QStringLiteral("Send: A-ASSOCIATE-RQ");
    case kReceiveAssociateRj: return QStringLiteral("Recv: A-ASSOCIATE-RJ");
    case kReceiveAssociateAc: return QStringLiteral("Recv: A-ASSOCIATE-AC");
    case kSendReleaseRq: return QStringLiteral("Send: A-RELEASE-RQ");
    case kClosing: return QStringLiteral("Closing");
    case kReceiveReleaseRp: return QStringLiteral("Recv: A-RELEASE-RP");
    case kReceiveReleaseRq: return QStringLiteral("Recv: A-RELEASE-RQ");
    case kSendReleaseRp: return QStringLiteral("Send: A-RELEASE-RP");
    case kReceiveAbort: return QStringLiteral("Recv: A-ABORT");
    default: break;
    }
    // A code outside the known range gives an empty string, which OnOperationStatus drops without
    // a status line.
    if (eventCode < kFilmSessionCreate || eventCode > kLast) return {};
    // Half the offset picks the pair and the remainder tells request from response. Offset 3 gives
    // pair 1, the N-SET of the film session, with remainder 1, so it is the response.
    const ServicePair& pair = kPairs[(eventCode - kFilmSessionCreate) / 2];
    if ((eventCode - kFilmSessionCreate) % 2 == 0)
        return QStringLiteral("Send: %1-RQ (%2)").arg(pair.service, pair.className);
    char status[16];
    std::snprintf(status, sizeof status, "0x%04X", lastStatus & 0xFFFFu);
    // The error flag goes before the status: a failed operation reads as a failure even with
    // status 0. Without an error, a status other than 0 counts as a warning.
    const char* verdict = error ? " [Failure]" : lastStatus != 0 ? " [Warning]" : " [Success]";
    return QStringLiteral("Recv: %1-RSP (%2). Status: %3%4").arg(pair.service, pair.className, status, verdict);
}

void CPrintSCU::OnOperationStatus(int eventCode, bool error) {
    if (owner_ == nullptr) return;
    // The text, with the last status in it, is built at once and not in the queued call, because
    // by then a later operation may have replaced that status.
    const QString line = EventText(eventCode, error, GetLastOperationStatus());
    if (line.isEmpty()) return;
    // The client may report from the worker thread, and widgets belong to the GUI thread, so the
    // line is queued. The owner is tested again when the call runs, since the dialog may have gone
    // in the meantime.
    QMetaObject::invokeMethod(owner_.data(), [owner = owner_, line] {
        if (owner != nullptr) owner->AddStatusLine(line);
    }, Qt::QueuedConnection);
}

void CPrintSCU::OnPrinterStatus(const dicomkit::PrintEventReport&) {}

void CPrintSCU::OnPrintJobStatus(const std::string& printJobUid, unsigned eventType, const std::string&) {
    if (owner_ == nullptr || eventType == 0) return;
    // Event types of the Print Job SOP Class: 1 pending, 2 printing, 3
    // done, 4 failure.
    const int status = eventType == 2   ? id::kPrintJobPrinting
                       : eventType == 3 ? id::kPrintJobDone
                       : eventType == 4 ? id::kPrintJobFailed
                                        : id::kPrintJobPending;
    const QString first = Text(id::kPrintJobUid).replace(QStringLiteral("%s"), QString::fromStdString(printJobUid));
    const QString second = Text(status);
    // Both lines travel in one queued call, so no other status line can come between the job's UID
    // and its state.
    QMetaObject::invokeMethod(owner_.data(), [owner = owner_, first, second] {
        if (owner == nullptr) return;
        owner->AddStatusLine(first);
        owner->AddStatusLine(second);
    }, Qt::QueuedConnection);
}

// -- CDicomPrintDlg ---------------------------------------------------------------

const char* const CDicomPrintDlg::kDisplayFormats[4] = {"1 on 1", "2 on 1", "4 on 1", "6 on 1"};
const char* const CDicomPrintDlg::kFilmSizes[9] = {"8INX10IN", "10INX12IN", "10INX14IN", "11INX14IN", "11INX17IN",
                                                   "14INX14IN", "14INX17IN", "24CMX24CM", "24CMX30CM"};

// All that the worker needs for one print, copied on the GUI thread, so that RunJob reads neither
// widgets nor the configuration while the user goes on working.
struct CDicomPrintDlg::Job {
    QString nodeAe, address, callingAe;
    int port = 0;
    unsigned timeout = 0;
    unsigned copies = 1;
    bool trueSize = false;
    // Images down and across on one film. Their product is a divisor in RunJob and must not be 0.
    unsigned rows = 1, columns = 1;
    dicomkit::FilmBoxValues film;
    // Shared ownership keeps the images alive for the worker even if the previews are emptied
    // during the job.
    std::vector<std::shared_ptr<const PrintImage>> images;
};

CDicomPrintDlg::CDicomPrintDlg(appcore::CSystemConfiguration& config, QWidget* parent)
    : QDialog(parent), config_(config), client_(std::make_unique<CPrintSCU>(this)) {
    setWindowTitle(QStringLiteral("DICOM Print"));
    setModal(false);

    printers_ = new QComboBox;
    copies_ = new QSpinBox;
    copies_->setRange(1, 5);
    copies_->setValue(1);
    trueSize_ = new QCheckBox(QStringLiteral("True Size"));
    format_ = new QComboBox;
    for (const char* text : kDisplayFormats) format_->addItem(QString::fromLatin1(text));
    filmSize_ = new QComboBox;
    for (const char* text : kFilmSizes) filmSize_->addItem(QString::fromLatin1(text));
    filmSize_->setCurrentIndex(6);  // "14INX17IN"
    orientation_ = new QComboBox;
    orientation_->addItems({QStringLiteral("PORTRAIT"), QStringLiteral("LANDSCAPE")});
    status_ = new QListWidget;
    status_->setMinimumWidth(540);

    // Both previews exist from the start and one of them is hidden, so changing the orientation is
    // a matter of showing the other.
    portrait_ = new CDicomPrintPreview;
    portrait_->setFixedSize(240, 300);
    landscape_ = new CDicomPrintPreview;
    landscape_->setFixedSize(300, 240);
    landscape_->hide();

    add_ = new QPushButton(QStringLiteral("Add"));
    delete_ = new QPushButton(QStringLiteral("Delete"));
    clearAll_ = new QPushButton(QStringLiteral("Clear All"));
    print_ = new QPushButton(QStringLiteral("Print"));
    close_ = new QPushButton(QStringLiteral("Close"));
    clear_ = new QPushButton(QStringLiteral("Clear"));
    clear_->hide();
    clear_->setEnabled(false);
    paper_ = new QCheckBox(QStringLiteral("Paper"));
    pageUp_ = new QPushButton(QStringLiteral("\u25B2"));
    pageDown_ = new QPushButton(QStringLiteral("\u25BC"));
    for (QPushButton* button : {pageUp_, pageDown_}) button->setFixedWidth(32);
    for (CDicomPrintPreview* preview : {portrait_, landscape_}) {
        preview->SetButtons(print_, clearAll_, delete_);
        preview->SetLayout(1, 1);
    }
    portrait_->UpdateButtons();

    auto* fields = new QGridLayout;
    int row = 0;
    auto field = [&](const char* label, QWidget* widget) {
        fields->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
        fields->addWidget(widget, row++, 1);
    };
    field("Printer:", printers_);
    field("Number of Copies:", copies_);
    fields->addWidget(trueSize_, row++, 1);
    field("Image Display Format:", format_);
    field("Film Size:", filmSize_);
    field("Film Orientation:", orientation_);
    auto* left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(status_, 1);
    left->addWidget(clear_);

    auto* previews = new QHBoxLayout;
    previews->addStretch();
    previews->addWidget(portrait_);
    previews->addWidget(landscape_);
    previews->addStretch();
    auto* paging = new QHBoxLayout;
    paging->addStretch();
    paging->addWidget(pageUp_);
    paging->addWidget(pageDown_);
    paging->addStretch();
    auto* middle = new QVBoxLayout;
    middle->addLayout(previews);
    middle->addLayout(paging);
    middle->addStretch();

    auto* buttons = new QVBoxLayout;
    for (QWidget* widget : std::initializer_list<QWidget*>{add_, delete_, clearAll_, print_, close_, paper_})
        buttons->addWidget(widget);
    buttons->addStretch();

    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(middle);
    top->addLayout(buttons);
    setFixedSize(sizeHint().expandedTo(QSize(1000, 420)));

    // activated fires for a choice by the user but not for setCurrentIndex, so code that changes
    // the printer or the format calls the handler itself.
    connect(printers_, &QComboBox::activated, this, &CDicomPrintDlg::OnPrinterChanged);
    // currentIndexChanged also fires for changes made by code, so the text follows when a printer
    // brings its own film size.
    connect(filmSize_, &QComboBox::currentIndexChanged, this, [this] { filmSizeText_ = filmSize_->currentText(); });
    connect(format_, &QComboBox::activated, this, &CDicomPrintDlg::OnDisplayFormatChanged);
    connect(orientation_, &QComboBox::activated, this, &CDicomPrintDlg::OnOrientationChanged);
    connect(add_, &QPushButton::clicked, this, &CDicomPrintDlg::OnAdd);
    connect(delete_, &QPushButton::clicked, this, &CDicomPrintDlg::OnDelete);
    connect(clearAll_, &QPushButton::clicked, this, &CDicomPrintDlg::OnClearAll);
    connect(print_, &QPushButton::clicked, this, &CDicomPrintDlg::OnPrint);
    connect(close_, &QPushButton::clicked, this, &CDicomPrintDlg::OnClose);
    connect(clear_, &QPushButton::clicked, status_, &QListWidget::clear);
    connect(pageUp_, &QPushButton::clicked, this, [this] { OnPageStep(1); });
    connect(pageDown_, &QPushButton::clicked, this, [this] { OnPageStep(-1); });
    // The dialog filters its own events, which lets eventFilter see a mouse press before the
    // dialog handles it.
    installEventFilter(this);
}

CDicomPrintDlg::~CDicomPrintDlg() {
    // The worker uses this dialog and its client, so it has to finish before either goes. The
    // destructor blocks for as long as the running job takes.
    if (worker_.joinable()) worker_.join();
    if (client_ != nullptr) client_->SetOwner(nullptr);
}

void CDicomPrintDlg::SetPrintClient(std::unique_ptr<CPrintSCU> client) {
    // A running job holds a reference to the current client, so the client cannot be replaced
    // until the job is over.
    if (busy_ || client == nullptr) return;
    client_ = std::move(client);
    client_->SetOwner(this);
}

CDicomPrintPreview* CDicomPrintDlg::VisiblePreview() const {
    return orientationText_ == QLatin1String("LANDSCAPE") ? landscape_ : portrait_;
}

void CDicomPrintDlg::showEvent(QShowEvent* event) {
    status_->clear();
    QDialog::showEvent(event);
}

void CDicomPrintDlg::LoadPrinters() {
    printers_->clear();
    const int count = std::clamp(config_.printNodeCount, 0, appcore::kPrintNodeCapacity);
    for (int i = 0; i < count; ++i) {
        const appcore::PrintNode& node = config_.printNodes[static_cast<std::size_t>(i)];
        // The item data carries the film size index of the printer, which OnPrinterChanged reads
        // and OnPrint updates.
        printers_->addItem(QString::fromStdString(node.aeTitle), node.index);
    }
    if (count > 0) {
        // A remembered selection that no longer fits the list falls back to the first printer:
        // with two printers, a stored 4 selects entry 0.
        printers_->setCurrentIndex(config_.selectedPrintNode >= 0 && config_.selectedPrintNode < count
                                       ? config_.selectedPrintNode
                                       : 0);
        OnPrinterChanged();
    }
    for (QPushButton* button : {print_, clearAll_, delete_}) button->setEnabled(false);
}

void CDicomPrintDlg::OnPrinterChanged() {
    const int size = printers_->currentData().toInt();
    // An index outside the film size box leaves the current size selected. The text is refreshed
    // in both cases, because selecting the size that is already current sends no signal.
    if (size >= 0 && size < filmSize_->count()) filmSize_->setCurrentIndex(size);
    filmSizeText_ = filmSize_->currentText();
}

void CDicomPrintDlg::SelectImagesPerFilm(int n) {
    const int entry = format_->findText(Text(id::kImagesPerFilm).replace(QStringLiteral("%d"), QString::number(n)));
    // The entry is looked up by its text, built from the resource string and the number. If no
    // format has that text, the present layout stays.
    if (entry < 0) return;
    format_->setCurrentIndex(entry);
    OnDisplayFormatChanged();
}

void CDicomPrintDlg::OnDisplayFormatChanged() {
    // An empty selection reports index -1, which the clamp turns into the first format.
    const Layout& layout = kLayouts[std::clamp(format_->currentIndex(), 0, 3)];
    const bool landscape = orientationText_ == QLatin1String("LANDSCAPE");
    columns_ = landscape ? layout.landscapeColumns : layout.portraitColumns;
    rows_ = landscape ? layout.landscapeRows : layout.portraitRows;
    // Both previews are laid out, the hidden one too, so that a later change of orientation finds
    // it ready. For "6 on 1" the portrait preview gets 3 rows by 2 columns and the landscape
    // preview 2 by 3.
    portrait_->SetLayout(std::max(rows_, columns_), std::min(rows_, columns_));
    landscape_->SetLayout(std::min(rows_, columns_), std::max(rows_, columns_));
}

void CDicomPrintDlg::OnOrientationChanged() {
    const bool landscape = orientation_->currentIndex() == 1;
    orientationText_ = landscape ? QStringLiteral("LANDSCAPE") : QStringLiteral("PORTRAIT");
    portrait_->setVisible(!landscape);
    landscape_->setVisible(landscape);
    // Portrait keeps at least as many rows as columns, landscape the reverse. Going to landscape
    // with 3 rows and 2 columns gives 2 rows and 3 columns; square layouts stay, and choosing the
    // same orientation again changes nothing.
    if ((!landscape && rows_ < columns_) || (landscape && rows_ > columns_)) std::swap(rows_, columns_);
}

void CDicomPrintDlg::OnPageStep(int step) {
    for (CDicomPrintPreview* preview : {portrait_, landscape_}) {
        // A positive step goes back a page and a negative one forward. Both previews turn
        // together, so they stay on matching pages.
        if (step > 0) preview->PreviousPage();
        else if (step < 0) preview->NextPage();
    }
}

void CDicomPrintDlg::AddImage(std::shared_ptr<const PrintImage> image) {
    if (image == nullptr) return;
    portrait_->AddImage(image);
    landscape_->AddImage(image);
}

void CDicomPrintDlg::AddStatusLine(const QString& text) {
    if (text.isEmpty()) return;
    status_->addItem(text);
    // Moves the current row to the newest line, so the list follows the progress of the job.
    status_->setCurrentRow(status_->count() - 1);
}

void CDicomPrintDlg::AddStatusText(int stringId, int value) {
    AddStatusLine(Text(stringId).replace(QStringLiteral("%d"), QString::number(value)));
}

void CDicomPrintDlg::OnAdd() {
    pickMode_ = true;
    // Grabbing the mouse brings the next click to this dialog even when it lands elsewhere, on the
    // image to be picked. eventFilter ends the grab after a left click.
    grabMouse(Qt::CrossCursor);
}

bool CDicomPrintDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && pickMode_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The global position is used because the click may lie outside this dialog.
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Pick mode ends before the host is asked for the image, so one press of Add takes a
        // single click. If the host returns no image, AddImage ignores the null and the pick still
        // ends.
        pickMode_ = false;
        picking_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (pickHost_ != nullptr) AddImage(pickHost_->PickImageAt(at));
        QApplication::restoreOverrideCursor();
        picking_ = false;
        releaseMouse();
    }
    return QDialog::eventFilter(watched, event);
}

void CDicomPrintDlg::OnDelete() {
    const bool landscape = VisiblePreview() == landscape_;
    const int index = VisiblePreview()->RemoveSelected();
    // A negative index means that nothing was selected, and the other preview must then stay
    // untouched as well.
    if (index < 0) return;
    CDicomPrintPreview* other = landscape ? portrait_ : landscape_;
    // The same position is removed from the hidden preview, as both hold the same images in the
    // same order.
    other->RemoveImage(index);
    other->UpdateButtons();
}

void CDicomPrintDlg::OnClearAll() {
    portrait_->RemoveAll();
    landscape_->RemoveAll();
}

bool CDicomPrintDlg::OnClose() {
    // While a job runs the dialog stays open, and the false result makes closeEvent ignore the
    // close request.
    if (busy_) {
        widgets::MessageBox(id::kPrintBusy, platform::PromptButtons::Ok, platform::PromptIcon::Stop);
        return false;
    }
    if (worker_.joinable()) worker_.join();
    // If the client still holds an association, its film session is deleted first, since that
    // takes a request over the open association.
    if (client_->IsAssociated()) {
        client_->DeleteFilmSession();
        client_->Release();
    }
    OnClearAll();
    // The chosen printer is stored for LoadPrinters to select next time. With no printers listed
    // the stored choice is left alone.
    if (printers_->currentIndex() >= 0) {
        config_.selectedPrintNode = printers_->currentIndex();
        config_.SaveSelectedPrintSCP();
    }
    hide();
    return true;
}

void CDicomPrintDlg::closeEvent(QCloseEvent* event) {
    if (!OnClose()) event->ignore();
    else QDialog::closeEvent(event);
}

// Escape takes the same way as the Close button, so it cannot hide the dialog during a job either.
void CDicomPrintDlg::reject() { OnClose(); }

bool CDicomPrintDlg::WaitForJob(int milliseconds) {
    QElapsedTimer timer;
    // The loop has to process events, not just sleep, because busy_ is cleared by JobEnded, which
    // arrives as a queued call. The result is false if the time runs out first.
    timer.start();
    while (busy_ && timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
    return !busy_;
}

void CDicomPrintDlg::OnPrint() {
    if (paper_->isChecked()) {
        PrintToPaper();
        return;
    }
    const int selected = printers_->currentIndex();
    if (selected < 0 || selected >= appcore::kPrintNodeCapacity || busy_) return;
    // Assigning to a thread object that is still joinable would terminate the program, so any
    // earlier worker is joined before a new one is started.
    if (worker_.joinable()) worker_.join();
    // Set before the thread starts, so that a further press of Print finds the job under way.
    busy_ = true;
    print_->setEnabled(false);
    client_->SetTimeout(static_cast<unsigned>(std::max(config_.connectionTimeout, 0)));

    // The printer keeps the film size it printed on.
    appcore::PrintNode& node = config_.printNodes[static_cast<std::size_t>(selected)];
    node.index = filmSize_->currentIndex();
    // The entry in the box has to follow the node, otherwise choosing this printer again would
    // bring back the former film size.
    printers_->setItemData(selected, node.index);
    config_.SavePrintSCPs();

    Job job;
    job.nodeAe = QString::fromStdString(node.aeTitle);
    job.address = Dotted(node.ipAddress);
    job.port = node.port;
    job.callingAe = QString::fromStdString(config_.localAE);
    job.copies = static_cast<unsigned>(copies_->value());
    job.trueSize = trueSize_->isChecked();
    job.rows = rows_;
    job.columns = columns_;
    // The DICOM format names columns before rows: "6 on 1" in portrait gives STANDARD\2,3.
    displayFormat_ = QStringLiteral("STANDARD\\%1,%2").arg(columns_).arg(rows_);
    job.film = {displayFormat_.toStdString(), orientationText_.toStdString(), filmSizeText_.toStdString()};
    // Only the visible preview is read; the other holds the same images.
    job.images = VisiblePreview()->Images();
    // The job is moved into the thread's own function object, so it lives until RunJob returns.
    worker_ = std::thread([this, job = std::move(job)] { RunJob(job); });
}

// Runs on the worker thread and touches no widget directly. Every way out queues JobEnded once
// through end(); a path that missed it would leave busy_ set and the Print button off. Failures
// after the association is made also release it before they return.
void CDicomPrintDlg::RunJob(const Job& job) {
    auto post = [this](QString line) {
        // Text and integers are captured by value, because the call runs later, when the worker
        // may have moved on. Queued calls to the same dialog keep their order, so the lines appear
        // as they were posted.
        QMetaObject::invokeMethod(this, [this, line] { AddStatusLine(line); }, Qt::QueuedConnection);
    };
    auto postText = [&post](int stringId, int value) {
        post(Text(stringId).replace(QStringLiteral("%d"), QString::number(value)));
    };
    auto end = [this] { QMetaObject::invokeMethod(this, [this] { JobEnded(); }, Qt::QueuedConnection); };
    CPrintSCU& scu = *client_;

    // An association that is still open is used again after its old film session is deleted;
    // otherwise a new one is made.
    if (scu.IsAssociated()) {
        scu.DeleteFilmSession();
    } else {
        const int result = scu.Associate(job.address.toStdString(), job.port, job.nodeAe.toStdString(),
                                         job.callingAe.toStdString(), kAssociateFlags);
        if (result != dicomkit::kSuccess) {
            // A refusal by the printer gets its own message, apart from the other ways in which
            // the association can fail.
            post(Text(result == dicomkit::kPrintRejected ? id::kAssociationRejected : id::kAssociationFailed));
            return end();
        }
    }
    post(Text(id::kAssociationAcceptedClasses));
    for (const ClassName& entry : kClassNames)
        if (scu.IsClassSupported(entry.flag)) post(QStringLiteral("      %1").arg(QString::fromLatin1(entry.name)));

    // The session carries the number of copies and MED, the medium print priority of DICOM.
    if (const int error = scu.CreateFilmSession({job.copies, "MED"}, 0); error != dicomkit::kSuccess) {
        scu.Release();
        postText(id::kFilmSessionFailed, error);
        return end();
    }
    const std::size_t perFilm = static_cast<std::size_t>(job.rows) * job.columns;
    // Rounds up so that a partly filled film counts: 7 images at 4 per film give (7 + 3) / 4 = 2
    // films.
    const std::size_t films = (job.images.size() + perFilm - 1) / perFilm;
    char line[512];
    // snprintf cuts the line off at the size of the buffer, so long names shorten the log entry
    // and cannot overrun it.
    std::snprintf(line, sizeof line, "DICOM Print: (%s) Format:%s, Films:%d, Copies:%u, Size:%s, Orientation:%s",
                  job.nodeAe.toStdString().c_str(), job.film.imageDisplayFormat.c_str(), static_cast<int>(films),
                  job.copies, job.film.filmSizeId.c_str(), job.film.filmOrientation.c_str());
    appcore::Log(line, true);

    std::size_t placed = 0;
    for (std::size_t film = 0; film < films; ++film) {
        if (const int error = scu.CreateFilmBox(job.film); error != dicomkit::kSuccess) {
            scu.Release();
            postText(id::kFilmBoxFailed, error);
            return end();
        }
        // Image positions on a film count from 1, while the images and the image box UIDs count
        // from 0, hence the p - 1. For 7 images at 4 per film the second film starts with placed
        // at 4 and ends after p = 3, which leaves its last box empty.
        for (std::size_t p = 1; p <= perFilm && placed + p <= job.images.size(); ++p) {
            const PrintImage& image = *job.images[placed + p - 1];
            dicomkit::LDicomDS ds;
            if (const int error = ds.LoadDS(image.printFile, 0); error != dicomkit::kSuccess) {
                scu.Release();
                postText(id::kPrintImageLoadFailed, error);
                return end();
            }
            dicomkit::ImageBoxValues values;
            values.imagePosition = static_cast<unsigned>(p);
            // Inversion is left to the printer through the polarity; the samples are sent as the
            // print file has them.
            values.polarity = image.inverted ? "REVERSE" : "NORMAL";
            if (job.trueSize) {
                values.magnificationType = "CUBIC";
                // In DICOM the requested size is the width of the image in millimetres. 2000
                // columns at 0.15 mm come to 300, and with the added half to 300.5. CROP asks the
                // printer to cut an image that is too large instead of scaling it down, which
                // would spoil the true size.
                values.requestedImageSize = image.columns * image.pixelSpacing + 0.5;
                values.decimateCropBehavior = "CROP";
            }
            const int error =
                scu.UpdateImageBox(scu.GetImageBoxInstanceUID(static_cast<unsigned>(p - 1)), ds, values);
            if (error != dicomkit::kSuccess) {
                scu.Release();
                postText(id::kImageBoxFailed, error);
                return end();
            }
        }
        placed += perFilm;
        // The image box UIDs belong to the film just filled and are dropped before the next film
        // box is created, since the index p - 1 counts within one film.
        scu.FreeImageBoxesInstanceUIDs();
    }
    // A single request prints the whole session, with all film boxes filled above. The association
    // is released whether it succeeds or not.
    if (const int error = scu.PrintFilmSession(); error != dicomkit::kSuccess) postText(id::kPrintToFilmFailed, error);
    else post(Text(id::kPrintRequestIssued));
    scu.Release();
    end();
}

void CDicomPrintDlg::JobEnded() {
    // The worker queued this call as its last step, so the join is short. busy_ is cleared after
    // it, and a new job then finds no thread left over.
    if (worker_.joinable()) worker_.join();
    busy_ = false;
    print_->setEnabled(true);
}

void CDicomPrintDlg::PrintToPaper() {
    std::unique_ptr<QPrinter> ownPrinter;
    QPrinter* printer = paperPrinter_;
    // A printer set in paperPrinter_ goes first. Otherwise the system's default printer is opened
    // and ownPrinter keeps it until this method returns; without a default printer the user is
    // told and nothing is printed.
    if (printer == nullptr) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            widgets::MessageBox(id::kNoDefaultPrinter, platform::PromptButtons::Ok, platform::PromptIcon::None);
            return;
        }
        ownPrinter = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        printer = ownPrinter.get();
    }
    widgets::CPaperPrintDlg progress(this);
    progress.setWindowTitle(Text(id::kPaperPrint));
    progress.SetProgressText(Text(id::kPaperPreparing));
    progress.show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    printer->setPageOrientation(orientationText_ == QLatin1String("LANDSCAPE") ? QPageLayout::Landscape
                                                                                : QPageLayout::Portrait);
    printer->setDocName(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Tessaro")
                                                                         : QApplication::applicationDisplayName());
    const std::vector<std::shared_ptr<const PrintImage>>& images = VisiblePreview()->Images();
    const std::size_t perFilm = static_cast<std::size_t>(rows_) * columns_;
    // The same rounding up as for film: 5 images at 2 per page make 3 pages.
    const std::size_t pages = (images.size() + perFilm - 1) / perFilm;
    if (pages > 0) {
        QPainter painter;
        if (painter.begin(printer)) {
            // The printable area is moved to the origin, because the painter's own origin already
            // lies at its top left corner and the margins would otherwise count twice.
            const QRect page(QPoint(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size());
            std::size_t first = 0;
            for (std::size_t number = 1; number <= pages; ++number) {
                // The first page is there once the painter has begun, so a new one is asked for
                // only from the second on. If the printer refuses, the remaining pages are
                // dropped.
                if (number > 1 && !printer->newPage()) break;
                progress.SetProgressText(
                    Text(id::kPaperPrintingPage).replace(QStringLiteral("%d"), QString::number(number)));
                // The printing keeps the GUI thread busy, so events are processed here to let the
                // new progress text be painted.
                QApplication::processEvents();
                DrawPaperPage(painter, page, first);
                first += perFilm;
            }
            painter.end();
        } else {
            appcore::Log("Paper print: the printer could not be started", true);
        }
    }
    QApplication::restoreOverrideCursor();
}

// Draws the images from index first on into a grid on one page, row by row. The caller keeps first
// below the number of images; otherwise the subtraction for count would wrap around.
void CDicomPrintDlg::DrawPaperPage(QPainter& painter, const QRect& page, std::size_t first) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = page.width(), h = page.height();
    const int columns = static_cast<int>(columns_), rows = static_cast<int>(rows_);
    // One pixel is left between neighbouring cells. A page 1000 wide with 3 columns gives (1000 -
    // 3 + 1) / 3 = 332, and the cells start at 0, 333 and 666.
    const int width = (w - columns + 1) / columns, height = (h - rows + 1) / rows;
    const std::vector<std::shared_ptr<const PrintImage>>& images = VisiblePreview()->Images();
    // The last page may hold fewer images than the grid has cells.
    const std::size_t count = std::min(static_cast<std::size_t>(rows * columns), images.size() - first);
    for (std::size_t k = 0; k < count; ++k) {
        const int r = static_cast<int>(k) / columns, c = static_cast<int>(k) % columns;
        const int left = c * (width + 1), top = r * (height + 1);
        // The last column and row run to the edge of the page and take up what the division left
        // over: in the example above the third cell ends at 999 instead of 997.
        const int right = c == columns - 1 ? w - 1 : left + width - 1;
        const int bottom = r == rows - 1 ? h - 1 : top + height - 1;
        int error = 0;
        const QImage picture = PaperPicture(*images[first + k], error);
        // An image that cannot be loaded or rendered ends this page after a log entry. Images
        // drawn before it stay, and the caller goes on with the next page.
        if (picture.isNull()) {
            appcore::Log("GetImage error = " + std::to_string(error), true);
            return;
        }
        // A QRect built from two points includes both of them, which is why right and bottom are
        // counted to the last pixel and not one past it.
        const QRect target =
            CDicomPrintPreview::Letterbox(QRect(QPoint(left, top), QPoint(right, bottom)), picture.width(),
                                          picture.height());
        painter.drawImage(target, picture);
    }
}

}  // namespace dicomdialogs
