/*
 * Edits an IPv4 address in one masked line of four fields, each up to three digits and possibly
 * blank. Reading goes through Fields, which splits the shown text at its dots, so value, blank
 * test and dotted text agree on what was typed.
 */
#include "acq/dicomdialogs/CIPAddressCtrl.h"

#include <QStringList>
#include <QValidator>

#include <array>

namespace dicomdialogs {

namespace {

constexpr int kFields = 4;
constexpr int kFieldWidth = 3;  // digits of a field; the mask's blanks fill the rest
// A field is three digit places, blank where nothing was typed.
const QString kMask = QStringLiteral("000.000.000.000; ");

// The digits of each field as typed (empty for a blank field).
std::array<QString, kFields> Fields(const QString& shown) {
    std::array<QString, kFields> fields;
    const QStringList parts = shown.split(QLatin1Char('.'));
    for (int i = 0; i < kFields && i < parts.size(); ++i)
        for (const QChar c : parts[i])
            if (c.isDigit()) fields[static_cast<std::size_t>(i)] += c;
    return fields;
}

// No field above 255.
class FieldValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // Invalid makes the line edit refuse the change: after "25", typing 6 would give 256. Blank
    // fields pass, so callers check for them.
    State validate(QString& input, int&) const override {
        for (const QString& field : Fields(input))
            if (!field.isEmpty() && field.toInt() > 255) return Invalid;
        return Acceptable;
    }
};

}  // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QLineEdit(parent) {
    setInputMask(kMask);
    setValidator(new FieldValidator(this));
    setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000.0000.0000.0000")));
}

// Packs the first field into the highest byte and returns how many fields are filled. With 10 and
// 5 in the outer fields and blanks between, the address is 0x0A000005 and the result 2.
int CIPAddressCtrl::GetAddress(std::uint32_t& address) const {
    address = 0;
    int filled = 0;
    for (const QString& field : Fields(displayText())) {
        address <<= 8;
        if (field.isEmpty()) continue;
        address |= static_cast<std::uint32_t>(field.toInt() & 0xFF);
        ++filled;
    }
    return filled;
}

void CIPAddressCtrl::SetAddress(std::uint32_t address) {
    QStringList fields;
    // Padding keeps each number within its own three mask places.
    for (int shift = 24; shift >= 0; shift -= 8)
        fields << QString::number((address >> shift) & 0xFF).leftJustified(kFieldWidth, QLatin1Char(' '));
    setText(fields.join(QLatin1Char('.')));
}

void CIPAddressCtrl::ClearAddress() { clear(); }

bool CIPAddressCtrl::IsBlank() const {
    std::uint32_t address = 0;
    return GetAddress(address) == 0;
}

int CIPAddressCtrl::FirstBlankField() const {
    const auto fields = Fields(displayText());
    for (int i = 0; i < kFields; ++i)
        if (fields[static_cast<std::size_t>(i)].isEmpty()) return i;
    return -1;
}

void CIPAddressCtrl::SetFieldFocus(int field) {
    setFocus();
    // Each field takes three places and a dot, so field 2 starts at 8; field must be 0 to 3.
    const int start = field * (kFieldWidth + 1);
    setSelection(start, kFieldWidth);
}

// Blank fields read as 0 and leading zeros go: 010 becomes 10.
std::string CIPAddressCtrl::DottedText() const {
    QStringList fields;
    for (const QString& field : Fields(displayText())) fields << QString::number(field.isEmpty() ? 0 : field.toInt());
    return fields.join(QLatin1Char('.')).toStdString();
}

}  // namespace dicomdialogs
