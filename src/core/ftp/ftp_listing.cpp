/*
 * Turns the text of a directory listing into RemoteEntry values. ParseListing cuts the text into
 * lines and hands each to the MLSD parser or to ParseListLine, which tries the Unix layout and
 * then the DOS one. The line parsers work on views into the caller's text, copy only the name into
 * the entry, and return nullopt for a line they cannot use, so one bad line never spoils the rest.
 * Dates pass through MakeTime, which checks them and counts seconds since 1970 with no time zone
 * applied. No state is kept between lines; the current time comes in as an argument.
 */
#include "ftp/ftp_listing.h"

#include <array>
#include <cctype>

namespace harrowdale {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Empty text counts as not numeric. Callers rely on that when they dereference ParseNumber's
// result without a check after this test has passed on a short field.
bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters because std::tolower is undefined for negative values, which bytes
        // above 127 become where char is signed.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<uint64_t> ParseNumber(std::string_view text) {
    // Nineteen nines are about 1.0e19 and fit in 64 unsigned bits, whose limit is about 1.8e19;
    // twenty digits might not. The limit counts characters, so leading zeros use it up too.
    if (!AllDigits(text) || text.size() > 19)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (the well-known civil-date algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the very end, so January and
    // February belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
    // and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int YearOf(int64_t seconds) {
    int64_t days = seconds / 86400;
    // Division rounds toward zero, so a moment before 1970 needs one day less: -1 second gives day
    // 0 at first and must be day -1, in 1969.
    if (seconds % 86400 < 0)
        --days;
    // Inverse of DaysFromCivil, year only.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // The internal year starts in March, so January and February get one year added back. Day 0
    // gives yoe 369, era 4 and month 1: 369 + 1600 + 1 = 1970.
    return static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

std::optional<int64_t> MakeTime(int64_t year, int month, int day, int hour, int minute, int second) {
    static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes the table. February is allowed 29 days here, and the
    // leap-year test below narrows that.
    if (month < 1 || month > 12 || day < 1 || day > kDays[static_cast<size_t>(month - 1)])
        return std::nullopt;
    // Second 60 is let through for leap seconds; 23:59:60 comes out as 00:00:00 of the next day.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return std::nullopt;
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60 + second;
}

int MonthNumber(std::string_view token) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (EqualsNoCase(token, kMonths[i]))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// Checks neither length nor content: the caller must already know that both positions exist and
// hold digits.
int TwoDigits(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// The text is a view into the line, valid only as long as the line is. The end position lets a
// caller return to the raw line for a name, whose own blanks tokenizing would lose.
struct Token {
    std::string_view text;
    size_t end = 0;  // position in the line just after the token
};

// Splits off up to `max` blank-separated tokens; returns how many it found.
size_t Tokenize(std::string_view line, Token* tokens, size_t max) {
    size_t count = 0;
    size_t i = 0;
    while (count < max) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        tokens[count++] = {line.substr(start, i - start), i};
    }
    return count;
}

// The name after the token that ends at `end`, past the blanks that separate it.
std::string_view NameAfter(std::string_view line, size_t end) {
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
        ++end;
    return line.substr(end);
}

bool IsDotName(std::string_view name) {
    return name == "." || name == "..";
}

std::optional<RemoteEntry> ParseUnixLine(std::string_view line, int64_t now) {
    // Ten tokens need not cover the whole line, since the name is cut from the line itself and not
    // put together from tokens.
    Token tokens[10];
    const size_t count = Tokenize(line, tokens, 10);
    if (count < 5)
        return std::nullopt;
    const std::string_view mode = tokens[0].text;
    // The permission column has at least ten characters, such as "-rw-r--r--"; a longer one with a
    // trailing mark also passes. This turns away DOS lines, which start with a digit.
    if (mode.size() < 10 || std::string_view("-dlbcpsD").find(mode[0]) == std::string_view::npos) {
        return std::nullopt;
    }
    // Owner and group columns vary (one may be missing); the date is the anchor.
    for (size_t k = 2; k + 2 < count; ++k) {
        const int month = MonthNumber(tokens[k].text);
        if (month == 0 || !AllDigits(tokens[k - 1].text) || !AllDigits(tokens[k + 1].text) ||
            tokens[k + 1].text.size() > 2) {
            continue;
        }
        const std::string_view when = tokens[k + 2].text;
        const int day =
            tokens[k + 1].text.size() == 2 ? TwoDigits(tokens[k + 1].text, 0) : tokens[k + 1].text[0] - '0';
        std::optional<int64_t> modified;
        ListedTime kind = ListedTime::kMinute;
        if (when.size() == 5 && IsDigit(when[0]) && IsDigit(when[1]) && when[2] == ':' && IsDigit(when[3]) &&
            IsDigit(when[4])) {
            const int year = YearOf(now);
            const int hour = TwoDigits(when, 0);
            const int minute = TwoDigits(when, 3);
            modified = MakeTime(year, month, day, hour, minute, 0);
            // A date without a year is tried in the current one first. With now in March 2024,
            // "Dec 25 10:00" would lie more than a day ahead and becomes 2023. The same step
            // rescues Feb 29 when the current year has none but the last one did. If both years
            // fail, the entry stays, without a time.
            if (!modified || *modified > now + 86400)
                modified = MakeTime(year - 1, month, day, hour, minute, 0);
        } else if (when.size() == 4 && AllDigits(when)) {
            modified = MakeTime(*ParseNumber(when), month, day, 0, 0, 0);
            kind = ListedTime::kDay;
        } else {
            continue;
        }
        const auto size = ParseNumber(tokens[k - 1].text);
        if (!size)
            continue;
        // Skips exactly one separator, so that further blanks stay part of the file name.
        const size_t nameStart = tokens[k + 2].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        std::string_view name = line.substr(nameStart);
        if (mode[0] == 'l') {
            // A symbolic link is listed as "name -> target"; only the name belongs in the entry.
            const size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos)
                name = name.substr(0, arrow);
        }
        if (name.empty())
            return std::nullopt;
        RemoteEntry entry;
        entry.name = std::string(name);
        entry.isDirectory = mode[0] == 'd';
        entry.size = *size;
        entry.modified = modified.value_or(-1);
        entry.modifiedKind = modified ? kind : ListedTime::kNone;
        return entry;
    }
    return std::nullopt;
}

std::optional<RemoteEntry> ParseDosLine(std::string_view line) {
    Token tokens[3];
    if (Tokenize(line, tokens, 3) < 3)
        return std::nullopt;
    const std::string_view date = tokens[0].text;
    const std::string_view time = tokens[1].text;
    // MM-DD-YY or MM-DD-YYYY
    if ((date.size() != 8 && date.size() != 10) || (date[2] != '-' && date[2] != '/') || date[5] != date[2] ||
        !AllDigits(date.substr(0, 2)) || !AllDigits(date.substr(3, 2)) || !AllDigits(date.substr(6))) {
        return std::nullopt;
    }
    int year = static_cast<int>(*ParseNumber(date.substr(6)));
    // Two-digit years turn at 70: "69" is 2069 and "70" is 1970.
    if (date.size() == 8)
        year += year < 70 ? 2000 : 1900;
    // HH:MM with AM/PM, or 24-hour HH:MM
    if (time.size() < 5 || !IsDigit(time[0]) || !IsDigit(time[1]) || time[2] != ':' || !IsDigit(time[3]) ||
        !IsDigit(time[4])) {
        return std::nullopt;
    }
    int hour = TwoDigits(time, 0);
    const std::string_view suffix = time.substr(5);
    // On the 12-hour clock 12 is the special case: 12:30AM is 00:30, 12:30PM stays 12:30 and
    // 01:15PM becomes 13:15. An hour such as 13PM rejects the line, whereas an impossible 24-hour
    // time like 25:00 only costs the entry its time, through MakeTime.
    if (EqualsNoCase(suffix, "PM")) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        if (hour != 12)
            hour += 12;
    } else if (EqualsNoCase(suffix, "AM")) {
        if (hour < 1 || hour > 12)
            return std::nullopt;
        if (hour == 12)
            hour = 0;
    } else if (!suffix.empty()) {
        return std::nullopt;
    }
    RemoteEntry entry;
    if (EqualsNoCase(tokens[2].text, "<DIR>")) {
        entry.isDirectory = true;
    } else {
        const auto size = ParseNumber(tokens[2].text);
        if (!size)
            return std::nullopt;
        entry.size = *size;
    }
    const std::string_view name = NameAfter(line, tokens[2].end);
    if (name.empty())
        return std::nullopt;
    entry.name = std::string(name);
    entry.modified =
        MakeTime(year, TwoDigits(date, 0), TwoDigits(date, 3), hour, TwoDigits(time, 3), 0).value_or(-1);
    entry.modifiedKind = entry.modified >= 0 ? ListedTime::kMinute : ListedTime::kNone;
    return entry;
}

}  // namespace

std::optional<RemoteEntry> ParseMlsdLine(std::string_view line) {
    // The first space ends the facts, and what follows is the name as it stands, further spaces
    // included. A line that begins with a space has no facts but still yields an entry.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 >= line.size())
        return std::nullopt;
    const std::string_view facts = line.substr(0, space);
    const std::string_view name = line.substr(space + 1);
    RemoteEntry entry;
    entry.name = std::string(name);
    size_t position = 0;
    while (position < facts.size()) {
        size_t end = facts.find(';', position);
        if (end == std::string_view::npos)
            end = facts.size();
        const std::string_view fact = facts.substr(position, end - position);
        position = end + 1;
        const size_t equals = fact.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = fact.substr(0, equals);
        const std::string_view value = fact.substr(equals + 1);
        if (EqualsNoCase(key, "type")) {
            if (EqualsNoCase(value, "cdir") || EqualsNoCase(value, "pdir"))
                return std::nullopt;
            // Other types, links among them, are entered as non-directories.
            entry.isDirectory = EqualsNoCase(value, "dir");
        } else if (EqualsNoCase(key, "size")) {
            // An unreadable size becomes 0 and does not drop the entry.
            entry.size = ParseNumber(value).value_or(0);
        } else if (EqualsNoCase(key, "modify")) {
            // YYYYMMDDHHMMSS, optionally with fractions
            if (value.size() >= 14 && AllDigits(value.substr(0, 14))) {
                entry.modified =
                    MakeTime(*ParseNumber(value.substr(0, 4)), TwoDigits(value, 4), TwoDigits(value, 6),
                             TwoDigits(value, 8), TwoDigits(value, 10), TwoDigits(value, 12))
                        .value_or(-1);
                entry.modifiedKind = entry.modified >= 0 ? ListedTime::kExact : ListedTime::kNone;
            }
        }
    }
    if (IsDotName(entry.name))
        return std::nullopt;
    return entry;
}

std::optional<RemoteEntry> ParseListLine(std::string_view line, int64_t now) {
    // The order cannot change the outcome: a Unix line must start with a type character from the
    // mode column, a DOS line with a digit. A summary such as "total 12" has too few tokens for
    // either.
    auto entry = ParseUnixLine(line, now);
    if (!entry)
        entry = ParseDosLine(line);
    if (entry && IsDotName(entry->name))
        return std::nullopt;
    return entry;
}

std::vector<RemoteEntry> ParseListing(std::string_view text, bool mlsd, int64_t now) {
    std::vector<RemoteEntry> entries;
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        // The last line may lack its LF; position then moves past the end and the loop stops.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        auto entry = mlsd ? ParseMlsdLine(line) : ParseListLine(line, now);
        if (entry)
            entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace harrowdale
