#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;

namespace platform {

// Four octet fields, the first octet in the left box.
class CIPAddressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CIPAddressCtrl(QWidget* parent = nullptr);

    // The first octet is the highest byte of the value.
    void SetAddress(std::uint32_t address);
    void SetAddress(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    // Gives the number of fields that are not blank; blank fields count as 0.
    int GetAddress(std::uint32_t& address) const;
    void ClearAddress();
    bool IsBlank() const;
    QString Text() const; // "a.b.c.d", blank fields empty

private:
    std::array<QLineEdit*, 4> m_fields{};
};

} // namespace platform
