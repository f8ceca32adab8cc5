#pragma once

#include <string>

#include "upload/upload_notifier.h"

namespace harrowdale::cli {

// Server replies and file names reach a terminal: control characters (escape sequences among
// them) are shown as '?' so that nothing received can move the cursor or hide a line. CR LF
// becomes LF and trailing line feeds are dropped.
std::string ForTerminal(const std::string& text);

// The CLI's upload sound: the terminal bell, on stderr so that stdout stays plain lines.
class TerminalBell : public UploadNotifier {
public:
    void UploadsFinished() override;
};

}  // namespace harrowdale::cli
