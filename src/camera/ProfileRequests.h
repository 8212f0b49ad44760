// Request heads of the multi-profile command set. Keys of a profile carry its
// number between "profile" and the key's own name ("profile1ratename").
#ifndef TAVPI_CAMERA_PROFILEREQUESTS_H
#define TAVPI_CAMERA_PROFILEREQUESTS_H

#include <string>
#include <string_view>

std::string buildProfileNumbersHead();                                            // GET /vb.htm?getnumprofile
std::string buildProfileSupportHead(unsigned profile);                            // ...?supportprofile1
std::string buildProfileRateNamesHead(unsigned profile);                          // ...?profile1ratename
std::string buildProfileResolutionNamesHead(unsigned profile);                    // ...?profile1resolutionname
std::string buildNowProfileSettingsHead(unsigned profile);                        // the sixteen items
std::string buildProfileFormatHead(unsigned profile, std::string_view value);     // value percent-encoded
std::string buildProfileResolutionHead(unsigned profile, std::string_view value); // value percent-encoded
std::string buildProfileRateHead(unsigned profile, int rate);                     // rate written unsigned
std::string buildProfileQualityHead(unsigned profile, int hostQuality);
std::string buildProfileMotionSensitivityHead(int sensitivity);
std::string buildProfileAudioInEnableHead(bool enabled);

#endif
