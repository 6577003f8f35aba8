#pragma once

// The columns of the units model and the roles it answers besides Qt's own.

#include <Qt>

namespace lumvard {

enum UnitColumn {
    COLUMN_ADDRESS, // as the label writes it, "192.168.010.050"
    COLUMN_MAC,
    COLUMN_NAME,
    COLUMN_DESCRIPTION,
    COLUMN_ADAPTER,
    COLUMN_STATE,
    COLUMN_BOOT,  // the boot-file check in words
    COLUMN_LABEL, // the engineer's name for the unit, editable
    COLUMN_FIRST_SEEN,
    COLUMN_LAST_SEEN,
    COLUMN_COUNT
};

// The whole label ("IP=...  MAC=...  name  description") of a line.
inline constexpr int LABEL_ROLE = Qt::UserRole + 20;
// The address in plain dotted form, as the user types it in the filter.
inline constexpr int PLAIN_ADDRESS_ROLE = Qt::UserRole + 21;
// 1 to 7, see GetStateImageIndex.
inline constexpr int STATE_IMAGE_ROLE = Qt::UserRole + 22;

} // namespace lumvard
