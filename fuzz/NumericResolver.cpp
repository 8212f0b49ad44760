// Fuzzed documents name time servers and cameras: in the fuzz targets names
// resolve only when they are numeric addresses, so that no input ever sends
// a query to a name server.
#include <dlfcn.h>
#include <netdb.h>

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result)
{
    using Resolver = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const Resolver resolver = reinterpret_cast<Resolver>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (!resolver)
        return EAI_FAIL;
    struct addrinfo numeric = {};
    if (hints)
        numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST | AI_NUMERICSERV;
    return resolver(node, service, &numeric, result);
}
