#pragma once
// " Reader Usage ": for one plate reader its lifetime counters, the scans
// since its last calibration, and the list of its scans filtered by
// operator, view and reject state, sortable by any column. The list is read
// a page at a time as it scrolls, never the whole Scans table at once.
// "Report" writes the listed scans in their order into a workbook with its
// charts. The page only reads the database.

#include "acq/admin/CPropertyPage.h"
#include "acq/readerusage/UsageQueries.h"

#include <QAbstractTableModel>

#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;

namespace admin {

class IAdminHost;

// The scan list: rows fetched in pages as the view asks for more.
class CScanListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 500;

    explicit CScanListModel(IAdminHost& host, QObject* parent = nullptr);
    // A new query: the list starts over with its first page. False (the
    // list empty) on a database failure.
    bool Reset(const readerusage::ScanQuery& query, const std::map<std::string, std::string>* operatorNames);
    // Every row of the query in its order, page by page.
    bool AllRows(std::vector<readerusage::CAScan>& scans);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    int TotalRows() const { return total_; }
    static QString TimeText(const ado::CADODateTime& time);
    QString OperatorName(const std::string& userName) const;

private:
    IAdminHost& host_;
    readerusage::ScanQuery query_;
    const std::map<std::string, std::string>* operatorNames_ = nullptr;
    std::vector<readerusage::CAScan> rows_;
    int total_ = 0;
};

class CScannerUsage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CScannerUsage(IAdminHost& host, QWidget* parent = nullptr);

    // The serial number of the connected reader (empty: none), set by the
    // view before the sheet opens.
    void SetCurrentReader(const std::string& reader) { currentReader_ = reader; }
    const std::string& CurrentReader() const { return currentReader_; }
    void OnSetActive() override;

    // Writes the listed scans into a workbook at `path`; false after a
    // message saying why.
    bool WriteReport(const std::string& path);

    QComboBox* ReaderList() const { return readers_; }
    QComboBox* OperatorList() const { return operators_; }
    QComboBox* ViewList() const { return views_; }
    QCheckBox* RejectBox() const { return reject_; }
    QTableView* ScanList() const { return list_; }
    CScanListModel* Scans() const { return model_; }
    QString ScansText() const;
    QString ErasesText() const;
    QString SinceCalibrationText() const;

public slots:
    void LoadScanList();
    void OnReport();

private:
    void InitDialog();
    void LoadOperators();
    void LoadReaderCounters();
    void ShowNotAvailable();
    void OnColumnClicked(int column);
    void ShowDatabaseError(ado::CADODatabase* database);

    IAdminHost& host_;
    QComboBox* readers_;
    QComboBox* operators_;
    QComboBox* views_;
    QCheckBox* reject_;
    QLabel* scans_;
    QLabel* erases_;
    QLabel* sinceCalibration_;
    QTableView* list_;
    CScanListModel* model_;
    std::map<std::string, std::string> operatorNames_;
    std::string currentReader_;
    std::string loadedReader_;
    QString operatorText_;
    QString viewText_;
    int sortColumn_ = 0;
    static bool descending_;
};

}  // namespace admin
