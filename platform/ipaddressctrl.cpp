/*
 * Builds an address entry widget from four borderless line edits separated by dot labels. It
 * converts between those fields and a 32-bit value, with the first field as the highest byte. Each
 * field takes up to three digits checked against 0 to 255. The constructor fills the field array
 * once, and every other method reads or writes the fields in that order.
 */
#include "platform/ipaddressctrl.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

namespace platform {

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* field = new QLineEdit(this);
        // The validator is parented to its field, so it is deleted along with it.
        field->setValidator(new QIntValidator(0, 255, field));
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setFrame(false);
        m_fields[i] = field;
        layout->addWidget(field);
    }
    // Focus given to the widget passes to the first field.
    setFocusProxy(m_fields[0]);
}

void CIPAddressCtrl::SetAddress(std::uint32_t address) {
    SetAddress(static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
               static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address));
}

void CIPAddressCtrl::SetAddress(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                std::uint8_t b3) {
    const std::array<std::uint8_t, 4> octets{b0, b1, b2, b3};
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(QString::number(octets[i]));
}

int CIPAddressCtrl::GetAddress(std::uint32_t& address) const {
    address = 0;
    int filled = 0;
    for (const QLineEdit* field : m_fields) {
        // The shift happens before every field, blank or not, so each octet keeps its own byte:
        // fields 10, blank, 0 and 1 give 0x0A000001 and a count of 3.
        address <<= 8;
        if (!field->text().isEmpty()) {
            // Masking keeps any value above 255 inside its own byte instead of spilling into the
            // next.
            address |= static_cast<std::uint32_t>(field->text().toUInt() & 0xFF);
            ++filled;
        }
    }
    return filled;
}

void CIPAddressCtrl::ClearAddress() {
    for (QLineEdit* field : m_fields)
        field->clear();
}

bool CIPAddressCtrl::IsBlank() const {
    for (const QLineEdit* field : m_fields)
        if (!field->text().isEmpty())
            return false;
    return true;
}

QString CIPAddressCtrl::Text() const {
    QStringList parts;
    for (const QLineEdit* field : m_fields)
        parts << field->text();
    return parts.join(QLatin1Char('.'));
}

} // namespace platform
