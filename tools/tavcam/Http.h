// What the camera reads from a request: the request line, the query items of
// the target and the Authorization header. Everything is taken from the bytes
// of one request head; nothing is read past it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavcam {

struct QueryItem {
    std::string key;   // percent-decoded
    std::string value; // percent-decoded; empty for a bare key
    bool hasValue = false;
};

struct HttpRequest {
    std::string method;
    std::string target; // as received, e.g. "/vb.htm?brightness=50"
    std::string path;   // target before "?"
    std::string version;
    std::vector<QueryItem> items;
    std::string authorization; // value of the Authorization header, trimmed
    bool hasAuthorization = false;
};

// Offset just past the CR LF CR LF that ends a request head, or npos.
size_t findHeadEnd(std::string_view bytes);

// Parses a complete head (request line and headers). False when the request
// line is not "METHOD SP TARGET SP VERSION".
bool parseRequestHead(std::string_view head, HttpRequest& out);

std::string percentDecode(std::string_view text);
std::string base64Encode(std::string_view bytes);

} // namespace tavcam
