#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "HostDocumentsEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A buffer kept or returned twice is lost memory or a crash in the host.
    fuzzing::HostDocumentsOutcome outcome = fuzzing::hostDocuments(data, size);
    if (!outcome.releasedOnce || !outcome.savedFileParses)
        std::abort();
    // What the host set must survive the next Open.
    if (outcome.reopenedReport != outcome.report)
        std::abort();
    // Every document that reaches the host, and the saved file, is well-formed XML.
    if (!outcome.malformed.empty()) {
        std::fprintf(stderr, "not well-formed: %s\n", outcome.malformed.c_str());
        std::abort();
    }
    return 0;
}
