#pragma once

// A settings file of the test's own in a temporary folder: the store's file while the test runs,
// the platform's default again after it. Put and Stored read and write its values the way
// another program or a hand edit would, past the store.
//
// In CMake: link `lh::settingsfixture`.

#include "settingsstore.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace lh::testsupport {

// Where the store keeps its values inside the file.
inline const QString SETTINGS_KEY = QStringLiteral("SOFTWARE/Velmora/TFTP/Settings/");

class SettingsFileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_strFile = m_tmp.filePath(QStringLiteral("halvex.ini"));
        halvex::SetSettingsFile(m_strFile);
    }
    void TearDown() override { halvex::SetSettingsFile(QString()); }

    void Put(const QString& name, const QVariant& value) const {
        QSettings(m_strFile, QSettings::IniFormat).setValue(SETTINGS_KEY + name, value);
    }
    QVariant Stored(const QString& name) const {
        return QSettings(m_strFile, QSettings::IniFormat).value(SETTINGS_KEY + name);
    }

    QTemporaryDir m_tmp;
    QString m_strFile;
};

} // namespace lh::testsupport
