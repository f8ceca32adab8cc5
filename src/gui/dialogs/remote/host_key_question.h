#pragma once

// The question a window asks before it connects to an SSH server whose host key is not on record
// ("Trust and connect" / "Cancel"), and the loud one for a key that changed. The key is recorded
// only when the user says so, and only the key shown.

#include <QString>
#include <cstdint>
#include <string>

#include "sftp/known_hosts.h"

class QWidget;

namespace harrowdale::gui {

// The text of the question (or, for a revoked key, of the refusal).
QString HostKeyQuestionText(const std::string& host, uint16_t port, const HostKey& offered,
                            const HostKeyCheck& check);

// True when the user trusted the key and it was recorded for host and port (as known_hosts name
// them). A revoked key is refused without a question; a key that cannot be recorded is said so.
bool AskToTrustHostKey(QWidget* parent, const std::string& host, uint16_t port, const HostKey& offered,
                       const HostKeyCheck& check);

}  // namespace harrowdale::gui
