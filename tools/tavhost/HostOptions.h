// tavhost's command line: what to load, which documents to send when, what
// to show and keep.
#ifndef TAVHOST_HOSTOPTIONS_H
#define TAVHOST_HOSTOPTIONS_H

#include <string>
#include <vector>

struct Options {
    std::string plugin;
    std::string workdir;
    std::string saveDir;
    std::string statsFile;
    double seconds = 0;
    bool quietFrames = false;
    bool quietXml = false;
    bool quietLog = false;
    bool status = false;
    bool summary = false;
    bool latency = false;
    double latencyFrom = 0; // seconds after Open before delays are kept
    bool verify = false;
    // The callback blocks once, for stallMilliseconds, at the first frame
    // stallAt seconds after Open (a host held by its disk or a lock); no
    // stall when stallAt is negative.
    double stallAt = -1;
    double stallMilliseconds = 0;
    struct Scheduled {
        double at;
        bool ioctl;
        std::string file;    // as given, for messages
        std::string path;    // resolved against the directory tavhost started in
        std::string content; // read before the plug-in is loaded
    };
    std::vector<Scheduled> documents;
};

enum class ParseOutcome {
    Run,
    Help,
    Fail
};

// Reads the command line; on Fail it has said why on standard error. Paths
// are resolved against the directory tavhost was started in, before
// --workdir moves it.
ParseOutcome parseOptions(int argc, char** argv, Options& options);
void printUsage(bool toStdout);

// Reads every document into memory; false (having said which and why) when
// one cannot be read or is empty.
bool readDocuments(Options& options);

#endif
