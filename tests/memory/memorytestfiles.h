#pragma once

// Small helpers for the memory tests: bytes in and out of files, and a MAC from a number.

#include "unitrecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace lumvard::test {

inline QByteArray ReadBytes(const QString& strPath) {
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& strPath, const QByteArray& bytes) {
    QFile file(strPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// 02:00:00:xx:xx:xx, the low three bytes from n; `first` may tell two sets apart.
inline MacAddress MacOf(std::uint32_t n, std::uint8_t first = 0x02) {
    return {first,
            0,
            0,
            static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
}

} // namespace lumvard::test
