#pragma once
// The IPv4 address field of the worklist and print pages: one edit of four
// fields of up to three digits, each at most 255, any of them blank.

#include <QLineEdit>

#include <cstdint>
#include <string>

namespace dicomdialogs {

class CIPAddressCtrl : public QLineEdit {
    Q_OBJECT
public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    // The fields (blank ones as 0) as one address in host byte order; the
    // number of fields that are not blank.
    int GetAddress(std::uint32_t& address) const;
    void SetAddress(std::uint32_t address);
    void ClearAddress();
    bool IsBlank() const;
    // The first blank field (0 to 3), or -1 when all four are filled.
    int FirstBlankField() const;
    // Focus on a field, its digits selected.
    void SetFieldFocus(int field);
    // "a.b.c.d", blank fields as 0.
    std::string DottedText() const;
};

}  // namespace dicomdialogs
