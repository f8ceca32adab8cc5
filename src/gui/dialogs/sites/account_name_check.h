#pragma once

#include <QString>
#include <optional>

namespace harrowdale::gui {

// Why the Site Editor cannot store an account under `name`, or nothing when it can. The name is
// read from its first character on, so a name holding both a control character and a slash gets
// the message of whichever comes first. An empty name would address the whole list of accounts
// rather than one of them, so it is refused as well.
std::optional<QString> AccountNameProblem(const QString& name);

}  // namespace harrowdale::gui
