// What the configuration file may be when it is read back at Open: anything
// the plug-in can write, and nothing more. The limits follow from what a
// device can hold, so they grow with its bounds.
#ifndef TAVPI_MANAGER_CONFIGURATIONFILE_H
#define TAVPI_MANAGER_CONFIGURATIONFILE_H

#include <cstddef>
#include <cstdint>

#include "core/HostXml.h"
#include "manager/Manager.h"
#include "media/Schedule.h"

// The host elements an input keeps: its schedule and its audio's, each at
// most kMaxStoredScheduleBytes in the file, and its OSD and digital PTZ, at
// most kMaxStoredElementBytes.
constexpr size_t kKeptSchedulesPerDevice = 2;
constexpr size_t kKeptOtherElementsPerDevice = 2;
// Everything else a device can hold, at every bound of the host's texts,
// presets and tours and of the camera's names and lists, escaped as the
// file writes it: the largest measured is about 27 KB.
constexpr size_t kMaxDeviceBytesBesideKeptElements = 64u << 10;
constexpr size_t kMaxDeviceFileBytes = kKeptSchedulesPerDevice * kMaxStoredScheduleBytes +
                                       kKeptOtherElementsPerDevice * kMaxStoredElementBytes +
                                       kMaxDeviceBytesBesideKeptElements;
// Every device at every bound, and the report's own elements.
constexpr size_t kMaxConfigFileBytes = (64u << 10) + ipManager::kMaxDeviceNumber * kMaxDeviceFileBytes;

// The file is read a camera at a time, so neither its element count nor
// the attribute pairs TinyXML compares over all of it hold anything for
// long. Nesting is bounded for the stack, and no element of the plug-in's
// or of a host document carries more attributes than a host document may.
constexpr XmlLimits kConfigFileLimits {kMaxConfigFileBytes, kMaxXmlDepth, kMaxXmlAttributes, UINT64_MAX,
                                       static_cast<size_t>(-1)};
// A file that cannot be read a camera at a time is none the plug-in wrote
// (a truncated file, one written by hand): read whole, TinyXML's tree of it
// is bounded as that of a host document is.
constexpr XmlLimits kWholeConfigFileLimits {kMaxConfigFileBytes, kMaxXmlDepth, kMaxXmlAttributes, kMaxXmlAttributePairs,
                                            kMaxXmlElements};

#endif
