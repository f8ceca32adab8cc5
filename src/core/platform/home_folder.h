#pragma once

// The user's home folder and name, as every folder of ours under the home is found.

#include <string>

namespace harrowdale {

// $HOME when it is set and not empty (so tests and services can point it elsewhere), else the home
// folder of the user's account; empty when neither is known.
std::string HomeFolder();

// The name of the user's account; $USER when the account has no entry.
std::string LocalUserName();

}  // namespace harrowdale
