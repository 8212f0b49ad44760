// Which parser reads which stream.
#include "media/StreamFraming.h"
#include "media/StreamParts.h"

namespace {

// A linear search over this constant table picks a stream's step function by exact profile class
// and codec; callers get pointers into the table itself.
const StreamForm forms[] = {
    {"mjpeg", 0, 0, mjpegStep},
    {"mpeg4", 0, 4, mpeg4Step},
    {"profile-jpeg", 1, 0, profileJpegStep},
    {"profile-h264", 1, 5, profileH264Step},
};

} // namespace

const StreamForm* streamFormFor(unsigned profileId, int codec)
{
    // The table knows only 0 and 1, so id 7 with codec 5 finds the profile-h264 row.
    unsigned profile = profileId != 0 ? 1 : 0;
    for (const StreamForm& form : forms)
        if (form.profile == profile && form.codec == codec)
            return &form;
    return nullptr;
}

const StreamForm* streamForms(unsigned& count)
{
    count = sizeof forms / sizeof forms[0];
    return forms;
}
