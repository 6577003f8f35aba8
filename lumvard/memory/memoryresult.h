#pragma once

// What loading or saving one of the finder's files came to, in words the window can show.

#include <QString>

#include <utility>

namespace lumvard {

struct MemoryResult {
    enum class Kind {
        Ok,
        SetAside,    // the file did not read: it was kept as `strKeptAs`, and what could be read is
                     // used
        PartlyRead,  // some rows or entries were left out (see the message); the file is unchanged
        ReadFailed,  // the file exists but cannot be opened
        WriteFailed, // nothing was written: the file on disk is as it was
        Busy,        // another finder held the file too long: nothing was written
    };
    Kind kind = Kind::Ok;
    QString strMessage; // empty when Ok
    QString strKeptAs;  // the path of the copy kept aside, when there is one

    static MemoryResult Of(Kind kind, QString strMessage) {
        MemoryResult result;
        result.kind = kind;
        result.strMessage = std::move(strMessage);
        return result;
    }
    bool IsOk() const { return kind == Kind::Ok; }
};

} // namespace lumvard
