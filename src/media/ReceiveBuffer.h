// Memory of a connection's receive buffer. Its pages are mapped on demand:
// a page the stream never needed is never touched, and the pages behind
// what is held can be given back after an unusually large part.
#ifndef TAVPI_MEDIA_RECEIVEBUFFER_H
#define TAVPI_MEDIA_RECEIVEBUFFER_H

#include <sys/uio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "camera/ChunkedBody.h"

// Null when the memory cannot be had.
char* allocateReceiveBuffer(uint32_t size);
void releaseReceiveBuffer(char* buffer, uint32_t size);
// Gives back the whole pages inside buffer[from, to); they read as zero
// when touched again. Answers the offset from which pages were given back
// (to when none were).
uint32_t returnReceivePages(char* buffer, uint32_t from, uint32_t to);

// One buffer of the process for the reads of every stream input that start
// between two parts: its pages are the same from read to read, in the cache
// when the system copies into it and when the parts are delivered from it.
// Null when it is in use (another loop's read) or cannot be had; a claim is
// given back before the read's work ends.
char* claimSharedReadBuffer(uint32_t size);
void releaseSharedReadBuffer();

// How a stream's received bytes are kept between reads: where a read goes
// (the shared buffer or the stream's own), how much it asks for, when the
// unfinished part moves to the front, and which pages are given back. The
// bytes are the connection's: data and received are its buffer pointer and
// count, which a read through the shared buffer points elsewhere until the
// read's work is done. [0, parseStart) is consumed, [parseStart, received)
// waits for the parser, and data[received] is always a zero byte. A body in
// chunked transfer coding is decoded as it arrives, so that what is held is
// always the body's own bytes.
class ReceiveBuffer {
public:
    // Held bytes few enough to move to the buffer's front once the reads
    // have gone past EarlyCompaction bytes.
    static constexpr uint32_t SmallRemainder = 16384;
    static constexpr uint32_t EarlyCompaction = 65536;

    ReceiveBuffer(char*& data, uint32_t& received, uint32_t size);
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

    // A new connection: nothing held, no transfer coding.
    void restart();

    // Before a read. A read that starts between parts (mayShare) goes to the
    // shared buffer unless the stream's parts mostly come over several
    // reads; otherwise room is made in the stream's own buffer. False when
    // the own buffer is full: nothing can be read.
    bool beginRead(bool mayShare);
    // How much the read asks for: the room behind the held bytes, or less,
    // up to the end of the part in hand (partExtent bytes from parseStart,
    // 0 when not known) while the stream keeps up.
    uint32_t readRoom(uint64_t partExtent) const;
    // Where a read of up to room bytes goes (after beginRead): one slice
    // behind the held bytes; in a chunked body, the chunks' data behind the
    // body and their framing aside, as far as it can be foretold, so that no
    // data byte moves once the read is in (ChunkedBody::spread). Answers the
    // number of slices, which a read fills one after the other (readv).
    static constexpr int MostSlices = 2 * ChunkedBody::Spread::MostFramings + 1;
    int planRead(uint32_t room, iovec* slices);
    // The read brought nothing: the stream's own bytes are as they were.
    void cancelRead();
    // The read asked for asked bytes and brought count behind the held ones
    // (already in data[received...]); one that took all it asked for may
    // have left more in the socket. now: milliseconds of the loop's clock.
    void noteRead(uint32_t count, uint32_t asked, int64_t now);
    // count bytes were appended at data[received...] (or in the slices the
    // read was given); in a chunked body they are decoded in place, so that
    // the bytes held are the body's.
    void appended(uint32_t count)
    {
        received += count;
        if (received + 1 > touchedEnd)
            touchedEnd = received + 1;
        // What a stream that keeps up uses of its own buffer (a read
        // through the shared one uses none of it; one that catches up with
        // a backlog does not count).
        if (caughtUp && !own && received + 1 > keptUpPeak)
            keptUpPeak = received + 1;
        if (chunked)
            decode(received - count);
        data[received] = '\0';
    }

    // The body comes in chunked transfer coding from offset from on: the
    // bytes held from there are decoded now, and every byte appended later
    // as it comes. Bytes behind the body's last chunk are not the body's
    // and are dropped.
    void decodeChunked(uint32_t from);
    bool decodesChunked() const { return chunked; }
    ChunkedBody::Status bodyStatus() const { return bodyState; }
    // Why the chunked coding could not be read.
    const char* bodyRule() const { return bodyBroke; }
    // After the parser's pass: the buffer is emptied when all was consumed.
    // True when the bytes held fill the whole buffer from its front, so that
    // no read can bring the rest of the part in hand.
    bool afterParse();
    // After the read's work: a read through the shared buffer carries what
    // is left of an unfinished part into the stream's own buffer and gives
    // the shared one back.
    void endRead();

    // Makes room behind the held bytes: moves them to the front only when
    // the room runs short (or little is held past the first pages), and
    // gives back the pages an unusually large part left behind.
    void makeRoom();
    // A part of this many bytes was delivered.
    void notePartSize(uint32_t bytes);

    uint32_t parseStart() const { return start; }
    void consume(uint32_t count) { start += count; }
    uint32_t unparsedLength() const { return received - start; }
    uint32_t size() const { return capacity; }
    // Bytes moved to the buffer's front (or carried over from the shared
    // buffer) on this stream so far.
    uint64_t bytesCompacted() const { return compacted; }
    // Times the pages a backlog touched were given back on this stream.
    uint32_t backlogReturns() const { return returns; }

    // A stream that was behind (a stalled host, a burst) reads all its room
    // and touches up to the whole buffer. Once it has kept up this long, the
    // pages beyond what it used while keeping up are given back; a stream
    // that needs them again soon after waits twice as long the next time,
    // up to BacklogSettleLongest, so that one that flips between behind and
    // keeping up does not churn its pages.
    static constexpr int64_t BacklogSettleMs = 2000;
    static constexpr int64_t BacklogSettleLongestMs = 64000;
    static constexpr int64_t BacklogRegrowMs = 30000;
    // Pages are given back only when this much more than the stream uses is
    // touched, and at least this much stays.
    static constexpr uint32_t BacklogSlack = 65536;
    static constexpr uint32_t BacklogKeepLeast = 65536;

private:
    // Where reads that start between parts go: up by two for one that ended
    // inside a part, down by one for one that ended between parts; at
    // SplitScoreOwn they go to the stream's own buffer.
    static constexpr uint8_t SplitScoreOwn = 4;
    static constexpr uint8_t SplitScoreLimit = 8;
    void noteReadEnd(bool inPart);

    char*& data;
    uint32_t& received;
    const uint32_t capacity;

    // The bytes before start are consumed.
    uint32_t start = 0;
    // One past the highest byte of the own buffer written since its pages
    // were last given back.
    uint32_t touchedEnd = 0;
    // Running mean of the parts' sizes, and a part far above it was seen.
    uint32_t partAverage = 0;
    bool trimPending = false;
    uint32_t trimKeep = 0;
    // The last read emptied the socket and brought less than a quarter of
    // the buffer: the stream keeps up with the loop. behind: the last read
    // filled all the room there was.
    bool caughtUp = true;
    bool behind = false;
    uint8_t splitScore = 0;
    uint64_t compacted = 0;
    // Not behind since keptUpSince (0: the last read was behind), using no
    // more than keptUpPeak bytes of the own buffer meanwhile; the settle
    // time a backlog's pages wait; the last return of them and what it kept.
    int64_t lastRead = 0;
    int64_t keptUpSince = 0;
    uint32_t keptUpPeak = 0;
    int64_t settleMs = BacklogSettleMs;
    int64_t returnedAt = 0;
    uint32_t returnedKeep = 0;
    uint32_t returns = 0;
    // After a read's work: gives back a backlog's pages when it is time.
    void noteBacklog();
    void giveBackBacklog();
    // The body's chunked coding, while it is decoded.
    bool chunked = false;
    ChunkedBody decoder;
    ChunkedBody::Status bodyState = ChunkedBody::Status::NeedMore;
    const char* bodyBroke = nullptr;
    void decode(uint32_t from);
    // The spread of the read under way (spreading: its framing goes to
    // framingAside).
    ChunkedBody::Spread spread;
    bool spreading = false;
    char framingAside[ChunkedBody::Spread::MostFramings * ChunkedBody::Spread::FramingLongest];

    // The read in progress: whether it started between parts, and, while it
    // goes through the shared buffer, the stream's own bytes as they were.
    bool betweenParts = false;
    char* own = nullptr;
    uint32_t ownStart = 0;
    uint32_t ownReceived = 0;
    uint32_t ownTouched = 0;
    bool ownTrim = false;
};

// The calls of every read, kept where the input's read is compiled.
inline bool ReceiveBuffer::beginRead(bool mayShare)
{
    betweenParts = mayShare;
    own = nullptr;
    char* const shared = mayShare && splitScore < SplitScoreOwn ? claimSharedReadBuffer(capacity) : nullptr;
    if (!shared) {
        makeRoom();
        return received < capacity - 1;
    }
    // The unfinished part goes in front of the read, as a move to the front
    // would put it: the parsers count from where a part starts. The shared
    // buffer's pages are not this stream's: its own page count and a
    // pending trim stay as they were.
    own = data;
    ownStart = start;
    ownReceived = received;
    ownTouched = touchedEnd;
    ownTrim = trimPending;
    trimPending = false;
    const uint32_t held = received - start;
    if (held > 0) {
        std::memcpy(shared, data + start, held);
        compacted += held;
    }
    data = shared;
    received = held;
    start = 0;
    return true;
}

inline void ReceiveBuffer::endRead()
{
    if (own) {
        const uint32_t held = received > start ? received - start : 0;
        // With nothing held the stream's own buffer is not touched at all:
        // none of its bytes is read while none is received, and a store to a
        // line long out of the cache would hold up the release below.
        if (held > 0) {
            std::memcpy(own, data + start, held);
            own[held] = '\0';
            compacted += held;
        }
        data = own;
        received = held;
        start = 0;
        touchedEnd = std::max(ownTouched, held + 1);
        // A part the read delivered may have asked for its pages back.
        trimPending = ownTrim || trimPending;
        own = nullptr;
        releaseSharedReadBuffer();
    }
    if (betweenParts)
        noteReadEnd(unparsedLength() > SmallRemainder);
    betweenParts = false;
    noteBacklog();
}

inline void ReceiveBuffer::noteBacklog()
{
    // Nothing a backlog could have left: the stream's pages are few.
    if (touchedEnd > BacklogKeepLeast + BacklogSlack)
        giveBackBacklog();
}

inline uint32_t ReceiveBuffer::readRoom(uint64_t partExtent) const
{
    const uint32_t room = capacity - 1 - received;
    if (!caughtUp || partExtent <= EarlyCompaction)
        return room;
    // A large part of a stream that keeps up: the read stops where the part
    // ends, line end included. Once it is delivered nothing of it is held,
    // so the next read starts at the buffer's front again, nothing is moved,
    // and the buffer holds no more pages than the stream's largest part.
    // What stays in the socket is read in the next cycle. Small parts come
    // several to a read and leave little to move; a stream that is behind
    // reads all it can instead, as one read a cycle is all it gets.
    const uint64_t partEnd = start + partExtent;
    if (partEnd <= received || partEnd - received >= room)
        return room;
    return static_cast<uint32_t>(partEnd - received);
}

inline void ReceiveBuffer::noteRead(uint32_t count, uint32_t asked, int64_t now)
{
    // A stream keeps up while its reads empty the socket and bring less than
    // a quarter of the buffer; one that is behind or fast takes all the
    // room its one read a cycle has.
    const bool leftBytes = count >= asked;
    caughtUp = !leftBytes && count < capacity / 4;
    // A backlog fills all the room a read has; a read that stopped at the
    // end of the part in hand tells nothing either way.
    behind = count >= capacity - 1 - received;
    lastRead = now;
    if (behind) {
        keptUpSince = 0;
        keptUpPeak = 0;
    } else if (keptUpSince == 0 && !leftBytes) {
        keptUpSince = now > 0 ? now : 1;
        keptUpPeak = 0;
    }
}

// Copies bytes into the slices of a read, one after the other, as readv
// fills them; answers how many went in.
inline size_t fillSlices(const iovec* slices, int count, const char* bytes, size_t length)
{
    size_t done = 0;
    for (int i = 0; i < count && done < length; ++i) {
        const size_t n = std::min(slices[i].iov_len, length - done);
        std::memcpy(slices[i].iov_base, bytes + done, n);
        done += n;
    }
    return done;
}

inline bool ReceiveBuffer::afterParse()
{
    if (start >= received) {
        makeRoom();
        return false;
    }
    return start == 0 && received >= capacity - 1;
}

inline void ReceiveBuffer::notePartSize(uint32_t bytes)
{
    // Unusual: far above the stream's own parts and a good share of the
    // buffer, so that its pages are worth giving back once it is gone.
    if (partAverage > 0 && bytes / 4 > partAverage && bytes > capacity / 4) {
        trimPending = true;
        // Room for a few of the stream's ordinary parts stays mapped.
        trimKeep = std::max<uint32_t>(4 * partAverage, 65536);
    }
    if (partAverage == 0)
        partAverage = bytes;
    else
        partAverage = static_cast<uint32_t>((static_cast<uint64_t>(partAverage) * 7 + bytes) / 8);
}

#endif
