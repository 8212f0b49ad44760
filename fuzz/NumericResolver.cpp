// Fuzzed documents name time servers and cameras: in the fuzz targets names
// resolve only when they are numeric addresses, so that no input ever sends
// a query to a name server.
#include "core/NameResolver.h"

namespace {

const bool numericOnly = (nameResolver().refuseNamesForTesting(true), true);

} // namespace
