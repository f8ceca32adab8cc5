#pragma once

// Safe replace on the server: a file is uploaded under a hidden name beside its final one and
// renamed onto it only once it is complete, so that whoever reads the final name (the visitors
// of a web site) sees the old file or the new one, never a part of the new one.

#include <cstddef>
#include <string>
#include <string_view>

#include "connection/internet_error.h"
#include "platform/expected.h"

namespace harrowdale {

class RemoteConnection;

// Names longer than this get a part name of a fixed length.
inline constexpr std::size_t kLongestReadablePartName = 100;

// The hidden name a file is uploaded under: "/site/.index.html.hwdpart" for "/site/index.html".
// A relative path keeps its folders ("a/.b.txt.hwdpart"). A name longer than
// kLongestReadablePartName bytes gets ".<16 hex digits>.hwdpart" instead. A later upload of the
// same file uses the same name, so a part file left by a broken upload is overwritten, never piled up.
std::string PartFilePath(const std::string& target);

// Whether the last part of a path is named like one of our part files. Such a local file is never
// uploaded: it would land on another file's part name, and its bytes on that file.
bool IsPartFileName(std::string_view name);

// What became of a complete part file.
struct PartMove {
    bool moved = false;  // it now is the file under its final name
    // Otherwise the server's reason for refusing to rename at all (one line); the part file is
    // where it was.
    std::string refusal;
    // The rename found no part file: something else on the server moved or deleted it after it
    // was stored, so the refusal says nothing about renaming. The file is to be sent again.
    bool partGone = false;
};

// Renames the part file onto the final name. A server that will not rename onto a name that is
// taken gets that name deleted first. Fails, for the retry rule to judge, when the connection
// breaks or the server answers 4xx; a 5xx refusal of renaming as such is a PartMove that says so.
Expected<PartMove, InternetError> MovePartOntoTarget(RemoteConnection& connection, const std::string& part,
                                                     const std::string& target);

}  // namespace harrowdale
