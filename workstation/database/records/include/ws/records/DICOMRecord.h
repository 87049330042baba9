#pragma once
// One row of the study database and, with the same layout, a query: 41
// attribute texts over the patient, study, series and image levels, one
// extra key text, four date/time ranges, a level and a character-set flag.
//
// Texts follow DICOM matching: "*" any, "?" one character, "\" alternatives.
// A text is definite when it is not empty and holds none of the three; it has
// content when it holds a character other than blank and the three. A new
// record holds "*" everywhere.
//
// The modalities of a study (field 15) are a list (ListValues): the study
// matches when any of them matches, and a data set gets them as one
// multi-valued element ("CR\PR").
//
// The study access list (field 17) and the private fields of group 0011 live
// in the database only: they are never read from nor written into DICOM
// objects (IsDataSetField).

#include "ws/foundation/DateTimeSegment.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ws {

class DICOMObject;
class XML;

// Field numbers that other code names.
namespace rec {
inline constexpr int PatID = 0, PatName = 1, PatSex = 2, PatComments = 3, PatOtherIDs = 4;
inline constexpr int StInstUID = 8, StAccessionNum = 9, StID = 10, StRefPhName = 11,
                     StReadPhName = 12, StNumImages = 13, StDescr = 14, StModalities = 15,
                     StRetrieveAE = 16, StAdmin = 17, StStatus = 18, StBodyParts = 19;
// The archives this station itself stored the study to or had it committed
// by (a private field, StRes1: never read from or written into objects).
inline constexpr int StArchivedTo = 22;
inline constexpr int SerInstUID = 23, SerModality = 24, SerNumber = 25, SerBodyPart = 26,
                     SerDescr = 27, SerNumImages = 28;
inline constexpr int ImgSOPInstUID = 32, ImgNumber = 33, ImgType = 34, ImgInstit = 35,
                     ImgComment = 36, Filename = 40, ExtraKey = 41;
inline constexpr int kFieldCount = 42;
// Texts are cut to this many characters.
inline constexpr std::size_t kMaxFieldText = 2047;
}  // namespace rec

// Whether a C-FIND or retrieve identifier can be asked of the database as
// it came: every key fits a field whole, every date or time key is one.
enum class IdentifierCheck {
    Fits,
    TooLong,  // a key longer than a field holds (cut, it would ask another question)
    Invalid,  // a date or time key that is no date, time or range of them
};

// Levels.
inline constexpr std::uint8_t kLevelNone = 0, kLevelPatient = 1, kLevelStudy = 2, kLevelSeries = 3,
                              kLevelImage = 4;

// The saved-query presets; the shell may replace the built-in names with its
// string-table texts at start-up.
const char* QueryPresetSearchName();
const char* QueryPresetLast2DaysName();
void SetQueryPresetNames(const char* search, const char* last2Days);

class DICOMRecord {
public:
    DICOMRecord();
    DICOMRecord(const DICOMRecord& other);
    DICOMRecord& operator=(const DICOMRecord& other);
    virtual ~DICOMRecord() = default;

    // Field access; indexes above 41 are ignored (setters) or give null.
    const char* GetField(int index) const;
    // Blanks around the text are cut, at most 2047 characters are kept; with
    // the Cyrillic flag the text is converted from ISO 8859-5.
    void SetField(int index, const char* text);
    void SetField(int index, const std::string& text) { SetField(index, text.c_str()); }
    const char* GetFieldByTag(std::uint16_t group, std::uint16_t element) const;
    const char* FindInField(int index, const char* text) const;

    // The one mapping of fields to tags, columns and levels.
    static bool GetTag(int index, std::uint16_t& group, std::uint16_t& element);
    static const char* GetColumnName(int index);
    static const char* GetLevelName(int level);
    static int GetFirstField(int level);
    static int GetLastField(int level);
    static bool IsKeyField(int index);
    static int KeyFieldOfLevel(int level);
    // Whether the field is exchanged with DICOM data sets (see the header).
    static bool IsDataSetField(int index);

    std::uint8_t Level() const { return level; }
    void SetLevelValue(int value);
    void SetLevel(int value);
    void ResetFromLevel();
    void Clear();
    void WildcardNonKeys();
    bool Copy(const DICOMRecord& other);
    void CopyKeys(const DICOMRecord& other, bool clear);
    void SetTopLevel(int root, const DICOMRecord* source);

    bool FormatBirthDate(std::string& out, bool dicomForm) const;
    bool FormatStudyDate(std::string& out, bool dicomForm) const;
    bool FormatStudyTime(std::string& out, bool dicomForm) const;
    bool FormatStudyDateTime(std::string& out, bool dicomForm) const;

    // Tests and comparisons.
    static bool MatchPattern(const char* text, const char* pattern, bool caseSensitive = false,
                             bool trim = true);
    int DetectKeyLevel() const;
    int GetQueryLevel() const;
    bool HasAllKeys(bool withFile) const;
    bool HasQueryDetails() const;
    int Compare(const DICOMRecord& other, bool ignoreFile) const;
    int CompareKeys(const DICOMRecord& other, int levels) const;
    bool MatchesKeys(const DICOMRecord& other) const;
    bool MatchesStudy(const DICOMRecord& other) const;
    bool MatchesModality(const char* pattern, const char* pattern2 = nullptr) const;
    // The values of a list the database keeps in one field (the modalities of
    // a study): joined with "," as the database writes them, or with "\" as
    // DICOM does; blanks around values and empty values are dropped.
    static std::vector<std::string> ListValues(const char* list);
    int SortCompare(const DICOMRecord& other) const;
    int CompareFileName(const DICOMRecord& other) const;

    // Forms: the one-line text of the web link (parts separated by 0x01; no
    // terminating zero), the tagged binary stream, the XML exchange, the
    // text report and the description.
    bool ToText(char* buffer, std::size_t& length);
    bool FromText(const char* text, std::size_t position = 0);
    bool Serialize(std::FILE* stream, bool load);
    bool SerializeXML(XML& xml, bool load);
    bool AppendReport(const char* path) const;
    bool AppendReport(std::FILE* file) const;
    // Empty for a size of 0 or less. The file-name form holds only letters,
    // digits, bytes above 127, "." (never first, never two in a row) and "_",
    // so it is always a single safe path component.
    std::string GetDescription(int size, bool fileNameForm) const;

    // Query and list helpers.
    void ClearCounts();
    void PrepareQuery();
    void NormalizeDates();
    void MakeLooseQuery();
    void RefreshQueryPreset();
    void ClearAccessList() { SetField(rec::StAdmin, ""); }
    void SetFileEntry(const char* path, const char* key, bool isFolder, long long size);
    const char* GetFileEntry(long long& size, bool& isFolder) const;
    bool GetFileTime(DateTime& dateTime, char which) const;

    // Records and data sets.
    static bool AddElement(DICOMObject& dataSet, std::uint16_t group, std::uint16_t element,
                           const char* text, int mode);
    bool AddField(DICOMObject& dataSet, int field, int mode) const;
    bool AddQueryLevel(DICOMObject& dataSet);
    bool ReadLevel(DICOMObject& dataSet, bool withUpper);
    bool LoadFromObject(DICOMObject& dataSet, const char* fileName);
    bool LoadFromFile(const char* path);
    bool LoadFromMemory(const std::uint8_t* bytes, std::size_t length);
    void WriteToObject(DICOMObject& dataSet, DICOMObject* templateSet, int mode) const;
    void ApplyToObject(DICOMObject& dataSet) const;
    bool UpdateFile() const;
    void UpdateFrom(const DICOMRecord& other, bool writeFile);
    bool BuildQuery(DICOMObject& dataSet, bool withReturnKeys, int root);
    // The check of an identifier before it becomes a query; `why` names the
    // key that failed it.
    static IdentifierCheck CheckIdentifier(DICOMObject& identifier, std::string* why = nullptr);
    bool ChangeLevel(bool deeper, int root);
    int PrepareLevel(bool limitByKeys, int levelValue);

    // Identities.
    void AssignNewUIDs(int fromLevel);
    bool MakeNewKeys(DICOMObject* dataSet);
    void FillSynthetic();
    void DeriveFrom(const DICOMRecord& source, int mode);
    void FromWebParameters(XML& xml);
    // A URL-server request ("pi=...&pn=...", "<pi=...>" or elements) with
    // the names pi, pn, pd, su, sa, sd, si; false when none was taken.
    bool FromURLQuery(const char* text);

    // Ranges and flags, as the database and the query engine use them.
    DateTimeSegment birthTime;
    DateTimeSegment birthDate;
    DateTimeSegment studyTime;
    DateTimeSegment studyDate;
    std::uint8_t state = 0;
    bool cyrillic = false;

private:
    void ReadRange(DICOMObject& dataSet, DateTimeSegment& range, std::uint16_t group,
                   std::uint16_t element, int kind, bool onlyWhenBound);
    void AddReturnKeys(DICOMObject& dataSet, int queryLevel) const;
    void AddRange(DICOMObject& dataSet, const DateTimeSegment& range, std::uint16_t group,
                  std::uint16_t element, bool time, int mode) const;
    void FillNewIdentity(int mode, const DICOMRecord* source);

    std::string field[rec::kFieldCount];
    std::uint8_t level = 0;
};

// Not empty and none of "*", "?" and "\" (content: HasNonWildcard).
bool IsDefinite(const char* text);

}  // namespace ws
