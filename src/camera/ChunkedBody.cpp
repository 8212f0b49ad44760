#include "camera/ChunkedBody.h"

#include <algorithm>
#include <cstring>

#include "core/HexDigit.h"

ChunkedBody::Result ChunkedBody::decode(char* buffer, uint32_t from, uint32_t end)
{
    Result result;
    uint32_t in = from, out = from;
    auto stop = [&](Status status, const char* rule) {
        result.status = status;
        result.rule = rule;
        result.decodedEnd = out;
        result.codedEnd = in;
        return result;
    };
    auto broken = [&](const char* rule) {
        phase = Phase::Broken;
        return stop(Status::Broken, rule);
    };
    if (phase == Phase::Broken)
        return stop(Status::Broken, "the chunked coding broke earlier");
    if (phase == Phase::Ended)
        return stop(Status::Done, nullptr);

    while (in < end) {
        if (phase == Phase::Data) {
            // The one phase that moves bytes: the data closes up behind the
            // body decoded so far, a run at a time.
            const uint32_t available = end - in;
            const uint32_t n = remaining < available ? static_cast<uint32_t>(remaining) : available;
            if (out != in) {
                std::memmove(buffer + out, buffer + in, n);
                moved += n;
            }
            out += n;
            in += n;
            remaining -= n;
            if (remaining == 0) {
                phase = Phase::DataEnd;
                framingRun = 0;
            }
            continue;
        }
        const char c = buffer[in++];
        ++framingRun;
        switch (phase) {
        case Phase::Size: {
            const int digit = hexDigitValue(c);
            if (digit >= 0) {
                // Leading zeros are no size digits; a size past these many
                // digits is larger than any body.
                if (remaining != 0 || digit != 0)
                    ++digits;
                if (digits > SizeDigitsLimit)
                    return broken("chunk size too large");
                remaining = remaining * 16 + static_cast<uint64_t>(digit);
                sizeSeen = true;
                ++lineLength;
                break;
            }
            if (!sizeSeen)
                return broken("chunk size is not hexadecimal");
            if (c == '\r') {
                phase = Phase::SizeLineEnd;
            } else if (c == '\n') {
                in -= 1;
                --framingRun;
                phase = Phase::SizeLineEnd;
            } else if (c == ';' || c == ' ' || c == '\t') {
                phase = Phase::Extension;
            } else {
                return broken("chunk size is not hexadecimal");
            }
            break;
        }
        case Phase::Extension:
            // Extensions are read over: none changes what the data is.
            if (++lineLength > LineLimit)
                return broken("chunk size line too long");
            if (c == '\n') {
                in -= 1;
                --framingRun;
                phase = Phase::SizeLineEnd;
            }
            break;
        case Phase::SizeLineEnd:
            if (c != '\n')
                return broken("no line end after the chunk size");
            phase = remaining == 0 ? Phase::TrailerStart : Phase::Data;
            if (remaining != 0) {
                // The framing from the last chunk's data to this one's,
                // which the next read's spread foretells.
                lastFraming = lastChunk != 0 ? framingRun : 0;
                chunkBefore = lastChunk;
                lastChunk = remaining;
            }
            digits = 0;
            sizeSeen = false;
            lineLength = 0;
            break;
        case Phase::DataEnd:
            if (c == '\r')
                phase = Phase::DataLineEnd;
            else if (c == '\n')
                phase = Phase::Size;
            else
                return broken("no line end after the chunk data");
            break;
        case Phase::DataLineEnd:
            if (c != '\n')
                return broken("no line end after the chunk data");
            phase = Phase::Size;
            break;
        case Phase::TrailerStart:
        case Phase::Trailer:
            if (++trailerBytes > TrailersLimit)
                return broken("trailers too long");
            if (phase == Phase::TrailerStart && c == '\r') {
                phase = Phase::TrailerEnd;
            } else if (c == '\n') {
                if (phase == Phase::TrailerStart) {
                    phase = Phase::Ended;
                    return stop(Status::Done, nullptr);
                }
                phase = Phase::TrailerStart;
            } else {
                phase = Phase::Trailer;
            }
            break;
        case Phase::TrailerEnd:
            if (c != '\n')
                return broken("no line end after the trailers");
            phase = Phase::Ended;
            return stop(Status::Done, nullptr);
        case Phase::Data:
        case Phase::Ended:
        case Phase::Broken:
            break;
        }
    }
    return stop(Status::NeedMore, nullptr);
}

void ChunkedBody::spread(uint32_t room, Spread& plan) const
{
    plan.framings = 0;
    plan.data[0] = room;
    // Foretold only from within a chunk's data or right behind it, by the
    // framing the last two chunks had; a read that ends inside the chunk in
    // hand needs none.
    if ((phase != Phase::Data && phase != Phase::DataEnd) || lastFraming == 0 || lastFraming > Spread::FramingLongest ||
        (phase == Phase::Data && remaining >= room))
        return;
    const bool equalChunks = lastChunk == chunkBefore;
    uint64_t data = phase == Phase::Data ? remaining : 0;
    uint64_t used = 0;
    int k = 0;
    while (k < Spread::MostFramings && used + data + lastFraming < room) {
        plan.data[k] = static_cast<uint32_t>(data);
        plan.framing[k] = static_cast<uint8_t>(lastFraming);
        used += data + lastFraming;
        ++k;
        if (!equalChunks)
            break;
        data = lastChunk;
    }
    plan.framings = k;
    plan.data[k] = room - static_cast<uint32_t>(used);
}

ChunkedBody::Result ChunkedBody::decodeSpread(char* buffer, uint32_t from, uint32_t count, const Spread& plan,
                                              const char* side)
{
    uint32_t at = from, left = count;
    uint32_t sideAt = 0;
    for (int k = 0; k < plan.framings; ++k) {
        // The chunk's data, in place: nothing moves.
        if (left <= plan.data[k])
            return decode(buffer, at, at + left);
        const Result data = decode(buffer, at, at + plan.data[k]);
        if (data.status != Status::NeedMore)
            return data;
        at += plan.data[k];
        left -= plan.data[k];
        // The framing aside: taken when it is framing alone and ends where
        // the plan puts the next chunk's data.
        const uint32_t taken = std::min<uint32_t>(plan.framing[k], left);
        const ChunkedBody before = *this;
        char framing[Spread::FramingLongest];
        std::memcpy(framing, side + sideAt, taken);
        const Result aside = decode(framing, 0, taken);
        Result result = aside;
        result.decodedEnd = result.codedEnd = at;
        // The body ended or broke in the framing: nothing behind is read.
        if (aside.status != Status::NeedMore && aside.decodedEnd == 0)
            return result;
        const bool last = k + 1 == plan.framings;
        const bool asPlanned = aside.status == Status::NeedMore && aside.decodedEnd == 0 &&
                               (taken < plan.framing[k] ||
                                (phase == Phase::Data && (last || remaining == plan.data[k + 1])));
        if (asPlanned) {
            sideAt += taken;
            left -= taken;
            if (left == 0)
                return result;
            continue;
        }
        // Not as foretold: the rest of the read is put back in the order it
        // came and decoded from where the plan went wrong.
        *this = before;
        const uint32_t coded = unspread(buffer, at, left, plan, k, side + sideAt);
        return decode(buffer, at, at + coded);
    }
    return decode(buffer, at, at + left);
}

uint32_t ChunkedBody::unspread(char* buffer, uint32_t at, uint32_t left, const Spread& plan, int k, const char* side)
{
    // The pieces from framing k on, as the read filled them.
    struct Piece {
        bool aside;
        uint32_t length, now, wanted;
    };
    Piece pieces[2 * Spread::MostFramings];
    int count = 0;
    uint32_t inPlace = 0, linear = 0, rest = left;
    for (int j = k; j < plan.framings && rest > 0; ++j) {
        const uint32_t framing = std::min<uint32_t>(plan.framing[j], rest);
        pieces[count++] = {true, framing, 0, linear};
        linear += framing;
        rest -= framing;
        const uint32_t data = std::min(plan.data[j + 1], rest);
        if (data > 0)
            pieces[count++] = {false, data, inPlace, linear};
        inPlace += data;
        linear += data;
        rest -= data;
    }
    // Every piece in place moves up behind the framing before it, the last
    // one first; then the framing goes in between.
    for (int i = count; i-- > 0;) {
        if (!pieces[i].aside) {
            std::memmove(buffer + at + pieces[i].wanted, buffer + at + pieces[i].now, pieces[i].length);
            moved += pieces[i].length;
        }
    }
    uint32_t sideAt = 0;
    for (int i = 0; i < count; ++i) {
        if (pieces[i].aside) {
            std::memcpy(buffer + at + pieces[i].wanted, side + sideAt, pieces[i].length);
            sideAt += pieces[i].length;
        }
    }
    return linear;
}
