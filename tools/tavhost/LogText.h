// How tavhost writes a line: the time, the level's name, and error numbers
// with their meaning.
#ifndef TAVHOST_LOGTEXT_H
#define TAVHOST_LOGTEXT_H

#include <string>

// Local wall-clock time with milliseconds, "07:35:08.123".
std::string clockText();
// The name of a log level of the plug-in: 75 error, 50 warning, 25 state,
// 0 trace.
std::string levelName(int level);
// The message with the text of the number it ends in appended, when that is
// an errno value ("connect socket error 111") or a resolver code
// ("getaddrinfo() error -2").
std::string explainCodes(const std::string& message);
// One line of tavhost's own on standard error: time, level, text.
void hostLine(const char* level, const std::string& text);

#endif
