#pragma once

// Why a file of a transfer could not be opened, as far as the peer and the user are told.
enum class FileOpenResult {
    Opened,
    Failed,        // missing, not a regular file, refused, or a link where none may be
    NoDescriptors, // the process or the system has no file descriptor left
    Exists,        // an upload's name exists, and the upload policy keeps it
};
