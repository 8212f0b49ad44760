// What the plug-in will make of a document tavhost is about to send: the
// plug-in ignores a wrong root, a foreign identifier or a device number out
// of range without a word, and takes a new camera without an address or
// without a video input as it comes, so tavhost says it.
#ifndef TAVHOST_DOCUMENTCHECK_H
#define TAVHOST_DOCUMENTCHECK_H

#include <map>
#include <string>
#include <vector>

struct DocumentFindings {
    std::vector<std::string> warnings;
    std::map<int, int> requestedRates; // camera -> Framerate asked of its channel 0
};

// The cameras the plug-in will know when a document arrives: those of the
// tavpi.xml it reads at Open, then those the documents before it created.
struct KnownCameras {
    std::map<int, bool> hasInput; // camera -> it has its video input
    // The cameras of a tavpi.xml; a file that cannot be read adds none.
    void readSavedFile(const std::string& path);
};

// Checks a configuration document and notes the cameras it makes known.
DocumentFindings checkConfiguration(const std::string& text, KnownCameras& known);
DocumentFindings checkCommands(const std::string& text);

#endif
