/*
 * Scans JSON text byte by byte, without parsing it, and records for each value the 1-based line
 * where it starts, keyed by its path. A stack of frames stands for the open arrays and objects;
 * each frame keeps its own path plus the next array index or the last key read, so that ChildPath
 * can name whatever value starts next. Strings are skipped whole, so braces, commas and quotes
 * inside them are not counted.
 */
#include "jsonlines.h"

#include <vector>

namespace lumvard::unitsim {

namespace {

// One open array or object on the scan stack.
struct Frame {
    bool isArray = false;
    QString path;
    int index = 0; // next element of an array
    QString key;   // last key of an object
};

// Names the value about to start in this container: an array frame with path "interfaces" and
// index 1 gives "interfaces[1]"; an object frame with an empty path and key "interfaces" gives
// "interfaces".
QString ChildPath(const Frame& frame) {
    if (frame.isArray)
        return frame.path + QLatin1Char('[') + QString::number(frame.index) + QLatin1Char(']');
    return frame.path.isEmpty() ? frame.key : frame.path + QLatin1Char('.') + frame.key;
}

} // namespace

int LineOfOffset(const QByteArray& text, qsizetype offset) {
    return 1 + static_cast<int>(text.left(offset).count('\n'));
}

QHash<QString, int> MapJsonLines(const QByteArray& text) {
    QHash<QString, int> lines;
    std::vector<Frame> stack;
    int line = 1;
    // Set after '{' and after a ',' inside an object, so that the next string is read as a key
    // rather than as a value.
    bool expectKey = false;

    // The outermost value has no enclosing frame and so is never recorded; a later value with the
    // same path overwrites the earlier line.
    auto valueStarts = [&]() -> QString {
        if (stack.empty())
            return QString();
        const QString path = ChildPath(stack.back());
        lines.insert(path, line);
        return path;
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '"') {
            const qsizetype start = i + 1;
            // An escaping backslash skips the byte after it, so \" does not end the string; i is
            // left on the closing quote.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            // A string counts as a key only when one is expected and the innermost frame is an
            // object.
            if (expectKey && !stack.empty() && !stack.back().isArray) {
                stack.back().key = QString::fromUtf8(text.mid(start, i - start));
                expectKey = false;
            } else {
                valueStarts();
            }
        } else if (c == '{' || c == '[') {
            const QString path = valueStarts();
            // The new frame's own path is the path the container itself was recorded under.
            stack.push_back(Frame{c == '[', path, 0, QString()});
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            if (!stack.empty())
                stack.pop_back();
        } else if (c == ',') {
            // A comma moves an array to its next index, or makes the next string of an object a
            // key.
            if (!stack.empty()) {
                if (stack.back().isArray)
                    ++stack.back().index;
                else
                    expectKey = true;
            }
        } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
            // Numbers, true, false and null are recorded, then skipped up to the byte before a
            // delimiter, so the loop's ++i lands on it and ',', '}', ']' or '\n' is still handled.
            valueStarts();
            while (i + 1 < text.size() && QByteArray(",}] \t\r\n").indexOf(text[i + 1]) < 0)
                ++i;
        }
    }
    return lines;
}

} // namespace lumvard::unitsim
