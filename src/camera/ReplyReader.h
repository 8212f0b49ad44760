// Reads the values of one parsed camera reply. The two camera generations
// spell their keys differently: where a reader is given two keys, the first
// is the newer (multi-profile) spelling and the second the older one.
#ifndef TAVPI_CAMERA_REPLYREADER_H
#define TAVPI_CAMERA_REPLYREADER_H

#include <string>

#include "camera/ReplyParser.h"

class ReplyReader {
public:
    ReplyReader(const ReplyValues& values, bool multiprofile) : values(values), multiprofile(multiprofile) { }

    void setGeneration(bool newer) { multiprofile = newer; }
    bool newerGeneration() const { return multiprofile; }

    const std::string* find(const std::string& key) const { return findReplyValue(values, key); }
    const std::string* find(const char* newer, const char* older) const
    {
        return findReplyValue(values, multiprofile ? newer : older);
    }

    bool integer(const std::string& key, int& target) const { return readInteger(find(key), target); }
    bool integer(const char* newer, const char* older, int& target) const
    {
        return readInteger(find(newer, older), target);
    }
    bool flag(const char* newer, const char* older, bool& target) const
    {
        return readSwitch(find(newer, older), target);
    }
    bool word(const std::string& key, std::string& target) const { return readWord(find(key), target); }
    bool word(const char* newer, const char* older, std::string& target) const
    {
        return readWord(find(newer, older), target);
    }

private:
    const ReplyValues& values;
    bool multiprofile;
};

#endif
