/*
 * Makes received text fit to print on a terminal and rings the terminal's bell when uploads
 * finish.
 */
#include "cli/terminal_text.h"

#include <cstdio>
#include <iostream>

namespace harrowdale::cli {

std::string ForTerminal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up, such as those of UTF-8 letters, pass the test
        // below instead of comparing as negative.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (byte == '\n' || (byte >= 0x20 && byte != 0x7F)) {
            out.push_back(text[i]);
        } else {
            out.push_back('?');
        }
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

void TerminalBell::UploadsFinished() {
    std::fputs("\a", stderr);
    std::fflush(stderr);
}

}  // namespace harrowdale::cli
