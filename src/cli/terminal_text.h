#pragma once

#include <string>

#include "platform/shown_name.h"  // names printed by the commands themselves
#include "upload/upload_notifier.h"

namespace harrowdale::cli {

// Server replies reach a terminal: control characters (escape sequences among them) are shown as
// '?' so that nothing received can move the cursor or hide a line. CR LF becomes LF and trailing
// line feeds are dropped; the line feeds of a reply of several lines stay. Names are written out
// by ShownName before they become part of a line, so no name holds a line feed by then.
std::string ForTerminal(const std::string& text);

// The CLI's upload sound: the terminal bell, on stderr so that stdout stays plain lines.
class TerminalBell : public UploadNotifier {
public:
    void UploadsFinished() override;
};

}  // namespace harrowdale::cli
