// A camera's Digest checks and their lines in its log:
//   auth C digest ok nonce=N nc=00000001 ALGORITHM
//   auth C digest stale <why>
//   auth C digest refused <why>
#include "Camera.h"

namespace tavcam {

bool digestAuthorized(Camera& camera, const HttpRequest& request, Scope scope, uint64_t connection, bool& stale)
{
    std::string why;
    DigestCheck::Verdict verdict = camera.digest.check(request, camera.user, camera.password, why);
    if (verdict == DigestCheck::Verdict::Accepted) {
        if (auto rule = camera.faults.take({"stale"}, scope)) {
            camera.log.line("fault", connection, rule->describe());
            camera.digest.expireAccepted();
            verdict = DigestCheck::Verdict::Stale;
            why = "nonce given up by the stale fault";
        }
    }
    static const char* const words[] = {"digest ok ", "digest refused ", "digest stale "};
    camera.log.line("auth", connection, words[static_cast<int>(verdict)] + why);
    stale = verdict == DigestCheck::Verdict::Stale;
    return verdict == DigestCheck::Verdict::Accepted;
}

std::string Camera::challengeLine(bool stale)
{
    if (digest.digest())
        return digest.challengeLine(stale);
    return "WWW-Authenticate: Basic realm=\"camera\"\r\n";
}

} // namespace tavcam
