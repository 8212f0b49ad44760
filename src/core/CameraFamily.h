// The camera family the identity offers the host as its OEM maker, and whose
// MPEG-4 rates run on a finer ladder: named by the first word of the maker
// the camera reports.
#ifndef TAVPI_CORE_CAMERAFAMILY_H
#define TAVPI_CORE_CAMERAFAMILY_H

inline constexpr const char* finerLadderMaker = "Corvane";

#endif
