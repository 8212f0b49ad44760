// Some of what the host must know of a frame travels only in the
// configuration report (what an audio block holds): a change of it sends the
// report at once, before the frame it concerns. The manager says how a
// report is sent; without one (tests and tools that drive an input alone)
// nothing is sent.
#ifndef TAVPI_CORE_REPORTNOW_H
#define TAVPI_CORE_REPORTNOW_H

using ReportSender = void (*)(void* context);

// The loop's thread, or before and after the loop runs (Load, Unload).
void setReportSender(ReportSender send, void* context);
// Forgets the sender, if it is still that of context.
void clearReportSender(void* context);
void sendReportNow();

#endif
