/*
 * Builds the parts of an output line: the time of day, a level's name, and a system error text for
 * a number that ends a message. The functions keep no state between calls, and hostLine puts the
 * time in front of a level and a text.
 */
#include "LogText.h"

#include <netdb.h>
#include <sys/time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

std::string clockText()
{
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    struct tm local;
    time_t seconds = now.tv_sec;
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    return text;
}

std::string levelName(int level)
{
    static const struct {
        int level;
        const char* name;
    } names[] = {{75, "error"}, {50, "warning"}, {25, "state"}, {0, "trace"}};
    for (const auto& n : names)
        if (n.level == level)
            return n.name;
    return "level-" + std::to_string(level);
}

std::string explainCodes(const std::string& message)
{
    static const char marker[] = " error ";
    // In "connect socket error 111" the marker is at 14 and the number starts at 21. Text after
    // the digits, or more than six of them, leaves the message unchanged.
    size_t at = message.rfind(marker);
    if (at == std::string::npos)
        return message;
    size_t digits = at + sizeof marker - 1;
    size_t p = digits;
    if (p < message.size() && message[p] == '-')
        ++p;
    size_t first = p;
    while (p < message.size() && std::isdigit(static_cast<unsigned char>(message[p])))
        ++p;
    if (p == first || p - first > 6 || p != message.size())
        return message;
    int code = std::atoi(message.c_str() + digits);
    bool resolver = at >= 13 && message.compare(at - 13, 13, "getaddrinfo()") == 0;
    // Only the resolver has negative codes; elsewhere zero and negative numbers get no text.
    const char* text = resolver ? ::gai_strerror(code) : code > 0 ? std::strerror(code) : nullptr;
    if (!text || !*text)
        return message;
    return message + " (" + text + ")";
}

void hostLine(const char* level, const std::string& text)
{
    std::fprintf(stderr, "%s %s tavhost: %s\n", clockText().c_str(), level, text.c_str());
}
