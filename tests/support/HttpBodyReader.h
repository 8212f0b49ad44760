// A reader of HTTP bodies written by software other than the plug-in and the
// simulator, kept apart from both: chunked transfer coding undone, and the
// parts of a multipart body cut out the way a plain HTTP client cuts them,
// by the boundary named for it and each part's Content-Length. The tests use
// it to know, independently, what a muxer or a server wrote.
#ifndef TAVPI_TESTS_SUPPORT_HTTPBODYREADER_H
#define TAVPI_TESTS_SUPPORT_HTTPBODYREADER_H

#include <string>
#include <utility>
#include <vector>

struct ChunkedReading {
    std::string data;      // the chunks' data, joined
    std::string trailer;   // the trailer lines after the last chunk, through the blank line
    size_t chunks = 0;     // data chunks
    size_t extensions = 0; // size lines that carried an extension
    bool complete = false; // the last chunk and the trailer's end were read
    std::string error;     // why reading stopped, if not at the end of the bytes or the body
};

ChunkedReading decodeChunked(const std::string& coded);

struct MultipartPart {
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent
    std::string payload;
    // Bytes between the end of the payload and the next boundary line (or
    // the end of the body): CR LF in the standard form.
    std::string after;

    std::string header(const std::string& name) const; // the first, name in any case; "" when absent
};

struct MultipartBody {
    std::vector<MultipartPart> parts; // whole parts only
    std::string preamble;             // bytes before the first boundary line
    std::string error;                // why cutting stopped before the end, if it did
};

// word: the boundary without the two leading dashes of its delimiter lines.
MultipartBody readMultipart(const std::string& body, const std::string& word);

// The head and the body of a response, split at its blank line; false when
// the head has not ended.
bool splitResponse(const std::string& response, std::string& head, std::string& body);
// A header of a response head ("" when absent), name in any case.
std::string responseHeader(const std::string& head, const std::string& name);

#endif
