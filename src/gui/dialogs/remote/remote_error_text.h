#pragma once

#include <QString>

#include "connection/internet_error.h"

namespace harrowdale::gui {

// What went wrong with a server, for a dialog's status line: the server's own words when it
// refused (its reply code once), else our text for the failure.
QString RemoteErrorText(const InternetError& error);

}  // namespace harrowdale::gui
