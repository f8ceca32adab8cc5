#pragma once

// Host patterns as OpenSSH writes them in known_hosts and ssh_config: "*" for any run of
// characters, "?" for one, compared without regard to ASCII case; a "!" before a pattern negates it.

#include <string>
#include <string_view>

namespace harrowdale {

// Host names are compared in ASCII lower case throughout, as ssh does.
std::string LowercaseAscii(std::string_view text);

bool MatchSshPattern(std::string_view name, std::string_view pattern);

enum class SshPatternMatch { kNone, kMatch, kNegated };

// A list of patterns (split by the caller: commas in known_hosts, white space in ssh_config). A
// negated pattern that matches decides against the name whatever else matches.
class SshPatternList {
public:
    explicit SshPatternList(std::string_view name) : name_(name) {}
    void Add(std::string_view pattern);
    SshPatternMatch result() const;

private:
    std::string_view name_;
    bool matched_ = false;
    bool negated_ = false;
};

}  // namespace harrowdale
