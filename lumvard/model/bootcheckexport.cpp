/*
 * Turns a node's boot-file check into the forms the finder writes out: a JSON object, a CSV field,
 * a one-line summary and lines of the plain list. A plain node reports its own result. A group
 * node, in WorstBootCheck and BootCheckLine, sums up its interface children, which hang off
 * m_pChildren as a list linked through m_pNext.
 */
#include "bootcheckexport.h"

#include "unitexport.h"

namespace lumvard {

namespace {

// How bad a state is, for the mark of a unit with several interfaces.
int Rank(BootCheckState state) {
    // NotChecked ranks lowest, so any checked interface replaces it. Every state not listed here,
    // the failures, shares the top rank.
    switch (state) {
    case BootCheckState::NotChecked:
        return 0;
    case BootCheckState::NoFile:
        return 1;
    case BootCheckState::Served:
        return 2;
    case BootCheckState::Checking:
        return 3;
    default:
        return 4;
    }
}

} // namespace

QJsonObject BootCheckToJson(const UnitNode& node) {
    const BootCheckResult& r = node.m_boot;
    if (r.state == BootCheckState::NotChecked)
        return {};
    QJsonObject boot{
        {"result", QString::fromLatin1(BootCheckStateName(r.state))},
        {"text", QString::fromStdString(DescribeBootCheck(r))},
        {"server", DottedAddress(r.server)},
        {"file", QString::fromStdString(DecodeUnitText(r.file))},
        {"thisPc", r.thisPc},
        {"adapter", QString::fromStdString(r.adapter)},
    };
    // size goes in only when the optional holds a value, widened to qint64 for the JSON value. A
    // Served result without a size reports atLeast instead.
    if (r.size)
        boot.insert("size", static_cast<qint64>(*r.size));
    if (r.state == BootCheckState::Served && !r.size)
        boot.insert("atLeast", static_cast<qint64>(r.atLeast));
    // errorCode and serverMessage are written together, and only when errorCode is not negative.
    if (r.errorCode >= 0) {
        boot.insert("errorCode", r.errorCode);
        boot.insert("serverMessage", QString::fromStdString(r.serverMessage));
    }
    if (!r.reason.empty())
        boot.insert("reason", QString::fromStdString(r.reason));
    return boot;
}

QString BootCheckCsvField(const UnitNode& node) {
    if (node.m_boot.state == BootCheckState::NotChecked)
        return {};
    return QString::fromLatin1(BootCheckStateName(node.m_boot.state)) + QStringLiteral(": ") +
           QString::fromStdString(DescribeBootCheck(node.m_boot));
}

bool AnyBootChecked(const std::vector<const UnitNode*>& roots) {
    // Looks one level down only: each root and its direct interface children.
    for (const UnitNode* root : roots) {
        if (root->m_boot.state != BootCheckState::NotChecked)
            return true;
        for (const UnitNode* pIf = root->m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            if (pIf->m_boot.state != BootCheckState::NotChecked)
                return true;
    }
    return false;
}

BootCheckState WorstBootCheck(const UnitNode& node) {
    if (!node.IsGroup())
        return node.m_boot.state;
    BootCheckState worst = BootCheckState::NotChecked;
    // Only the children count here, not the group's own m_boot. With equal ranks the first child
    // keeps its place, so Served, FileNotFound, NoAnswer gives FileNotFound.
    for (const UnitNode* pIf = node.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
        if (Rank(pIf->m_boot.state) > Rank(worst))
            worst = pIf->m_boot.state;
    return worst;
}

QString BootCheckLine(const UnitNode& node) {
    if (!node.IsGroup()) {
        if (node.m_boot.state == BootCheckState::NotChecked)
            return {};
        return QStringLiteral("Boot file: ") +
               QString::fromStdString(DescribeBootCheck(node.m_boot));
    }
    int checked = 0;
    int troubled = 0;
    for (const UnitNode* pIf = node.m_pChildren; pIf != nullptr; pIf = pIf->m_pNext) {
        // Children for which IsDone is false are left out of both counts. With three done
        // interfaces and one of them not IsFine, the line reads "trouble on 1 of 3".
        if (!pIf->m_boot.IsDone())
            continue;
        ++checked;
        if (!pIf->m_boot.IsFine())
            ++troubled;
    }
    if (checked == 0)
        return {};
    if (troubled == 0)
        return QStringLiteral("Boot files: no trouble found on %1 checked interface(s)")
            .arg(checked);
    return QStringLiteral("Boot files: trouble on %1 of %2 checked interface(s); see the "
                          "interfaces")
        .arg(troubled)
        .arg(checked);
}

QString ListLineWithBoot(const UnitNode& node) {
    QString line = QString::fromStdString(FormatListLine(node));
    // A remembered unit that did not answer gets its state text in brackets, placed before the
    // boot part.
    if (node.m_memo.bMissing)
        line += QStringLiteral("  [") + StateText(node) + QLatin1Char(']');
    if (node.m_boot.state != BootCheckState::NotChecked)
        line += QStringLiteral("  boot: ") + QString::fromStdString(DescribeBootCheck(node.m_boot));
    return line;
}

QString ListTextWithBoot(const std::vector<const UnitNode*>& roots) {
    QString text;
    for (const UnitNode* root : roots) {
        text += ListLineWithBoot(*root) + QLatin1Char('\n');
        for (const UnitNode* pIf = root->m_pChildren; pIf != nullptr; pIf = pIf->m_pNext)
            text += QStringLiteral("  ") + ListLineWithBoot(*pIf) + QLatin1Char('\n');
    }
    return text;
}

} // namespace lumvard
