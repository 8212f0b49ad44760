// When a connection may next be attempted, as a table of what happened to
// it against the first moment the next attempt is allowed. No socket and no
// clock: the times are given.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/Readiness.h"
#include "media/ConnectPacing.h"

namespace {

// A moment on a whole second, so that the interval's whole seconds and the
// milliseconds of the pauses can be read off alike.
constexpr int64_t T = 1700000000000LL;

enum class Event {
    Attempt,
    RetryNow,
    Failed,
    Answered,
    StreamEnded,
};

struct Step {
    Event event;
    // RetryNow and Answered pass no time on, so for them this has one use: on the last step of a
    // row it sets where the search for the next attempt begins.
    int64_t at; // milliseconds after T
};

struct Row {
    const char* name;
    // In seconds, while the steps and bounds are in milliseconds. The same value goes to failed(),
    // streamEnded() and mayAttempt(), because it both spaces plain attempts and caps the growing
    // pauses.
    int interval;
    std::vector<Step> steps;
    // The first moment an attempt is allowed, searched from the last step,
    // lies in [earliest, latest] (milliseconds after T).
    int64_t earliest;
    int64_t latest;
};

void apply(ConnectPacing& pacing, const Step& step, int interval)
{
    switch (step.event) {
    case Event::Attempt:
        pacing.attempted(T + step.at);
        break;
    case Event::RetryNow:
        pacing.retryNow();
        break;
    case Event::Failed:
        pacing.failed(T + step.at, interval);
        break;
    case Event::Answered:
        pacing.answered();
        break;
    case Event::StreamEnded:
        pacing.streamEnded(T + step.at, interval);
        break;
    }
}

// The first millisecond from `from` on at which an attempt is allowed, or -1
// within the bound.
int64_t firstAllowed(const ConnectPacing& pacing, int64_t from, int interval, int64_t bound)
{
    // Both ends are tried, so a result equal to `from` means the attempt is allowed at once.
    for (int64_t t = from; t <= from + bound; ++t)
        if (pacing.mayAttempt(T + t, interval))
            return t;
    return -1;
}

TEST(ConnectPacing, EachSequenceOfEventsAllowsTheNextAttemptWhenThePolicySays)
{
    using E = Event;
    // Each range is the last step plus the pause, with a tenth of the pause as room above. In the
    // row with a 5 s interval the fourth failure would pause 8 s, but the interval caps it at 5 s:
    // 7700 + 5000 = 12700, and 500 more gives 13200. In the 16 s row the pauses run 1, 2, 4, 8, 16
    // and 16 s, so 40000 + 16000 = 56000 and the upper end is 57600. An attempt at 999 counts from
    // its whole second, so a 10 s interval ends at 10000 and not at 10999.
    const std::vector<Row> rows = {
        {"a connection never tried may be tried at once", 300, {}, 0, 0},
        {"an attempt the camera refused waits the interval", 300, {{E::Attempt, 0}}, 300000, 300000},
        {"a failed connect pauses a second, a tenth more at most",
         300,
         {{E::Attempt, 0}, {E::Failed, 10000}},
         11000,
         11100},
        {"failures double the pause up to a short interval",
         5,
         {{E::Attempt, 0},
          {E::Failed, 0},
          {E::Attempt, 1100},
          {E::Failed, 1100},
          {E::Attempt, 3300},
          {E::Failed, 3300},
          {E::Attempt, 7700},
          {E::Failed, 7700}},
         12700,
         13200},
        {"under a long interval the pauses stop growing at 16 s",
         300,
         {{E::Attempt, 0},
          {E::Failed, 0},
          {E::Attempt, 2000},
          {E::Failed, 2000},
          {E::Attempt, 5000},
          {E::Failed, 5000},
          {E::Attempt, 10000},
          {E::Failed, 10000},
          {E::Attempt, 20000},
          {E::Failed, 20000},
          {E::Attempt, 40000},
          {E::Failed, 40000}},
         56000,
         57600},
        {"an answer starts the pauses over",
         300,
         {{E::Attempt, 0},
          {E::Failed, 0},
          {E::Attempt, 1100},
          {E::Failed, 1100},
          {E::Attempt, 3300},
          {E::Answered, 3400},
          {E::Attempt, 3400},
          {E::Failed, 3500}},
         4500,
         4600},
        {"a new request after a failure goes at once",
         300,
         {{E::Attempt, 0}, {E::Failed, 10}, {E::RetryNow, 20}},
         20,
         20},
        {"the interval counts whole seconds", 10, {{E::Attempt, 999}}, 10000, 10000},
        {"retry now after an attempt", 300, {{E::Attempt, 0}, {E::RetryNow, 10}}, 10, 10},
        {"a stream that ended short pauses a second, a tenth more at most",
         300,
         {{E::Attempt, 0}, {E::StreamEnded, 5000}},
         6000,
         6100},
        {"the second short stream pauses two seconds",
         300,
         {{E::Attempt, 0}, {E::StreamEnded, 5000}, {E::Attempt, 7000}, {E::StreamEnded, 8000}},
         10000,
         10200},
        {"the pauses double up to a short interval",
         5,
         {{E::Attempt, 0},
          {E::StreamEnded, 100},
          {E::Attempt, 2000},
          {E::StreamEnded, 2100},
          {E::Attempt, 5000},
          {E::StreamEnded, 5100},
          {E::Attempt, 10000},
          {E::StreamEnded, 10100}},
         15100,
         15600},
        {"a stream that ran for the healthy time reconnects at once",
         300,
         {{E::Attempt, 0}, {E::StreamEnded, 30000}},
         30000,
         30000},
        {"after a healthy run the pauses start over at a second",
         300,
         {{E::Attempt, 0},
          {E::StreamEnded, 1000},
          {E::Attempt, 3000},
          {E::StreamEnded, 4000},
          {E::Attempt, 7000},
          {E::StreamEnded, 40000},
          {E::Attempt, 40000},
          {E::StreamEnded, 41000}},
         42000,
         42100},
        {"retry now ends a pause but keeps its length for the next short stream",
         300,
         {{E::Attempt, 0}, {E::StreamEnded, 1000}, {E::RetryNow, 1500}, {E::Attempt, 1500}, {E::StreamEnded, 2000}},
         4000,
         4200},
    };
    for (const Row& row : rows) {
        // A fresh object for each row, so that no pause or count of failures carries over from the
        // row before.
        ConnectPacing pacing(7);
        for (const Step& step : row.steps)
            apply(pacing, step, row.interval);
        const int64_t from = row.steps.empty() ? 0 : row.steps.back().at;
        // The bound of 400 s lies beyond the longest wait in the table, the 300 s interval, so a
        // search that finds nothing means a wait that is too long.
        const int64_t allowed = firstAllowed(pacing, from, row.interval, 400000);
        // This also catches the -1 of a search that found nothing, since no row has a negative
        // earliest moment.
        EXPECT_GE(allowed, row.earliest) << row.name;
        EXPECT_LE(allowed, row.latest) << row.name;
    }
}

TEST(ConnectPacing, AClockSetBackDoesNotHoldTheCameraForGood)
{
    ConnectPacing pacing;
    pacing.attempted(T);
    // The attempt now lies in the future by the test's clock. 299 s back it still blocks, but at
    // the full interval of 300 s it no longer counts; otherwise a clock set back by a day would
    // stop attempts for a day.
    EXPECT_FALSE(pacing.mayAttempt(T - 299000, 300));
    EXPECT_TRUE(pacing.mayAttempt(T - 300000, 300));
}

TEST(ConnectPacing, CamerasWhoseStreamsEndTogetherComeBackApart)
{
    std::set<int64_t> ends;
    for (uint32_t camera = 1; camera <= 16; ++camera) {
        // The camera number is what sets these objects apart; their attempts, stream ends and
        // intervals are the same.
        ConnectPacing pacing(camera);
        pacing.attempted(T);
        pacing.streamEnded(T + 20000, 300);
        // A run of 20 s is still a short one, so the first pause applies: 20000 + 1000, with up to
        // 100 ms added.
        EXPECT_GE(pacing.pausedUntil(), T + 21000);
        EXPECT_LE(pacing.pausedUntil(), T + 21100);
        ends.insert(pacing.pausedUntil());
    }
    // The set keeps distinct moments. Sixteen cameras share about a hundred possible milliseconds,
    // so a few may coincide without failing the test.
    EXPECT_GE(ends.size(), 12u);
}

TEST(ConnectPacing, ACycleStartsItsShareOfStreamsAndOneWhenTheLoopIsBehind)
{
    for (bool behind : {false, true}) {
        Readiness ready;
        if (behind)
            ready.slowStreamStarts();
        int started = 0;
        // The limit of 100 ends the loop if mayStartStream() should keep agreeing; the comparison
        // below then fails instead of the test hanging.
        while (ConnectPacing::mayStartStream(ready) && started < 100) {
            ConnectPacing::startedStream(ready);
            ++started;
        }
        EXPECT_EQ(started, behind ? ConnectPacing::StreamStartsWhenBehind : ConnectPacing::StreamStartsPerCycle);
        // The count of started streams travels with the Readiness object, which is why clearing it
        // opens a new share.
        ready.clear();
        EXPECT_TRUE(ConnectPacing::mayStartStream(ready)) << "a new cycle, a new share";
    }
}

} // namespace
