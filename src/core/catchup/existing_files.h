#pragma once

// How many files a task's folder already holds that the task would upload: a task set up on a
// full folder sends nothing until those files change, which a new user should be told of.

#include <cstddef>
#include <optional>
#include <string>

#include "project/task.h"

namespace harrowdale {

// Nothing when the folder cannot be listed.
std::optional<std::size_t> FilesAlreadyThere(const Task& task);

// "FOLDER already holds N files." (1 file), for the window's question and the CLI's hint.
std::string AlreadyThereText(const Task& task, std::size_t files);

}  // namespace harrowdale
