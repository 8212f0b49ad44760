// What the plug-in will make of a document tavhost is about to send: the
// plug-in ignores a wrong root, a foreign identifier or a device number out
// of range without a word, so tavhost says it.
#ifndef TAVHOST_DOCUMENTCHECK_H
#define TAVHOST_DOCUMENTCHECK_H

#include <map>
#include <string>
#include <vector>

struct DocumentFindings {
    std::vector<std::string> warnings;
    std::map<int, int> requestedRates; // camera -> Framerate asked of its channel 0
};

DocumentFindings checkConfiguration(const std::string& text);
DocumentFindings checkCommands(const std::string& text);

#endif
