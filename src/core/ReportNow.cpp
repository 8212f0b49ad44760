/*
 * Keeps one callback with its context in shared variables: setting replaces the pair, clearing
 * needs the matching context, sending calls it.
 */
#include "core/ReportNow.h"

namespace {

ReportSender reportSender = nullptr;
void* reportContext = nullptr;

} // namespace

void setReportSender(ReportSender send, void* context)
{
    reportSender = send;
    reportContext = context;
}

void clearReportSender(void* context)
{
    if (reportContext != context)
        return;
    reportSender = nullptr;
    reportContext = nullptr;
}

void sendReportNow()
{
    if (reportSender)
        reportSender(reportContext);
}
