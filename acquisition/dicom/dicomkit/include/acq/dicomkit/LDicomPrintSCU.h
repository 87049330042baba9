#pragma once
// The kit's print client: Basic Grayscale Print Management as service class
// user (PS3.4 annex H). Every call blocks until the printer has answered, so
// a caller runs a job on a thread of its own; the notifications below are
// called on that thread while the calls run.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acq/dicomkit/KitTypes.h"
#include "acq/dicomkit/LDicomDS.h"

namespace dicomkit {

// The print classes an association may carry, as flags.
namespace printclass {
inline constexpr unsigned kGrayscaleMeta = 1;
inline constexpr unsigned kColorMeta = 2;
inline constexpr unsigned kPullStoredMeta = 4;
inline constexpr unsigned kAnnotationBox = 8;
inline constexpr unsigned kImageOverlayBox = 16;
inline constexpr unsigned kPresentationLut = 32;
inline constexpr unsigned kPrintJob = 64;
inline constexpr unsigned kPrinterConfiguration = 128;
}  // namespace printclass

// Results beyond KitResult's.
inline constexpr int kPrintRejected = 303;        // the printer rejected the association
inline constexpr int kPrintFailureStatus = 304;   // the printer answered with a failure status
inline constexpr int kPrintNoImageBox = 305;      // the film box has no image box at that index

// Event codes of the operation status notification.
namespace printevent {
inline constexpr int kConnecting = 1;
inline constexpr int kSendAssociateRq = 2;
inline constexpr int kReceiveAssociateRj = 3;
inline constexpr int kReceiveAssociateAc = 4;
inline constexpr int kSendReleaseRq = 5;
inline constexpr int kClosing = 6;
inline constexpr int kReceiveReleaseRp = 7;
inline constexpr int kReceiveReleaseRq = 8;
inline constexpr int kSendReleaseRp = 9;
inline constexpr int kReceiveAbort = 10;
// Requests and responses: the request's code is odd, its response's the
// next one.
inline constexpr int kFilmSessionCreate = 11;
inline constexpr int kFilmSessionSet = 13;
inline constexpr int kFilmSessionAction = 15;
inline constexpr int kFilmSessionDelete = 17;
inline constexpr int kFilmBoxCreate = 19;
inline constexpr int kFilmBoxSet = 21;
inline constexpr int kFilmBoxAction = 23;
inline constexpr int kFilmBoxDelete = 25;
inline constexpr int kImageBoxSet = 27;
inline constexpr int kAnnotationBoxSet = 29;
inline constexpr int kPrinterGet = 31;
inline constexpr int kPrintJobGet = 33;
inline constexpr int kPrinterConfigurationGet = 35;
inline constexpr int kPresentationLutCreate = 37;
inline constexpr int kPresentationLutDelete = 39;
inline constexpr int kOverlayBoxCreate = 41;
inline constexpr int kOverlayBoxSet = 43;
inline constexpr int kOverlayBoxDelete = 45;
inline constexpr int kPullPrintCreate = 47;
inline constexpr int kPullPrintAction = 49;
inline constexpr int kPullPrintDelete = 51;
inline constexpr int kLast = 52;
}  // namespace printevent

// What is sent; a text left empty (a size of 0) is not sent.
struct FilmSessionValues {
    unsigned copies = 1;
    std::string printPriority = "MED";
};
struct FilmBoxValues {
    std::string imageDisplayFormat = "STANDARD\\1,1";
    std::string filmOrientation = "PORTRAIT";
    std::string filmSizeId = "14INX17IN";
};
struct ImageBoxValues {
    unsigned imagePosition = 1;
    std::string polarity = "NORMAL";
    std::string magnificationType;
    double requestedImageSize = 0;  // millimetres
    std::string decimateCropBehavior;
};

// An N-EVENT-REPORT of the printer, as read from its message.
struct PrintEventReport {
    std::string sopClassUid;
    std::string sopInstanceUid;
    unsigned eventType = 0;
    // Execution Status Info of a print job, Printer Status Info of the
    // printer (the defined terms of PS3.3 C.13.9 and C.13.8).
    std::string statusInfo;
    std::string printerName;     // Printer Name (2110,0030) of a printer report
    std::string filmSessionUid;  // a print job's Referenced Film Session, when given
};
// Reads the event information a printer sent (null: none); unknown
// elements are skipped, a value of the wrong kind is left empty.
PrintEventReport ReadPrintEventReport(std::string sopClassUid, std::string sopInstanceUid, unsigned eventType,
                                      const LDicomDS* eventInformation);

inline constexpr char kPrinterSopClass[] = "1.2.840.10008.5.1.1.16";
inline constexpr char kPrinterSopInstance[] = "1.2.840.10008.5.1.1.17";
inline constexpr char kPrintJobSopClass[] = "1.2.840.10008.5.1.1.14";

class LDicomPrintSCU {
public:
    LDicomPrintSCU();
    virtual ~LDicomPrintSCU();
    LDicomPrintSCU(const LDicomPrintSCU&) = delete;
    LDicomPrintSCU& operator=(const LDicomPrintSCU&) = delete;

    // Connection and response time-out in seconds (0: the toolkit's own).
    void SetTimeout(unsigned seconds);
    bool IsAssociated() const;
    // 0 when associated; kPrintRejected when the printer rejected the
    // request; another KitResult when it could not be made. The grayscale
    // meta class is always proposed; `flags` adds the optional classes.
    virtual int Associate(const std::string& address, int port, const std::string& calledAe,
                          const std::string& callingAe, unsigned flags);
    virtual bool IsClassSupported(unsigned flag) const;
    virtual int CreateFilmSession(const FilmSessionValues& values, int reserved = 0);
    // The printer creates the image boxes; their UIDs are kept in order.
    virtual int CreateFilmBox(const FilmBoxValues& values);
    // "" past the film box's image boxes.
    std::string GetImageBoxInstanceUID(unsigned index) const;
    // The pixel data come from `image` (a loaded print file): its samples
    // through its window to 12 bits (8 bits from an 8-bit image), as
    // MONOCHROME2 presentation values.
    virtual int UpdateImageBox(const std::string& imageBoxUid, const LDicomDS& image, const ImageBoxValues& values);
    void FreeImageBoxesInstanceUIDs();
    virtual int PrintFilmSession();
    virtual int DeleteFilmSession();
    virtual void Release();
    // The status of the last response (0 before any).
    unsigned GetLastOperationStatus() const;

    const std::string& FilmSessionUID() const;
    const std::string& FilmBoxUID() const;

protected:
    // Called on the calling thread while the calls run.
    virtual void OnOperationStatus(int eventCode, bool error);
    virtual void OnPrinterStatus(const PrintEventReport& report);
    virtual void OnPrintJobStatus(const std::string& printJobUid, unsigned eventType, const std::string& statusInfo);
    // Tests may need the status of the last response.
    void SetLastOperationStatus(unsigned status);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The 12-bit (or 8-bit) presentation samples of a print file through its
// window, row by row; empty when it has no usable pixel data.
struct PrintPixels {
    std::uint16_t rows = 0, columns = 0, bits = 0;
    std::vector<std::uint16_t> samples;  // bits ≤ 8: one sample a byte's worth each
};
PrintPixels RenderPrintPixels(const LDicomDS& image, int* error = nullptr);

}  // namespace dicomkit
