#include "camera/ChunkedBody.h"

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
            if (out != in)
                std::memmove(buffer + out, buffer + in, n);
            out += n;
            in += n;
            remaining -= n;
            if (remaining == 0)
                phase = Phase::DataEnd;
            continue;
        }
        const char c = buffer[in++];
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
                phase = Phase::SizeLineEnd;
            }
            break;
        case Phase::SizeLineEnd:
            if (c != '\n')
                return broken("no line end after the chunk size");
            phase = remaining == 0 ? Phase::TrailerStart : Phase::Data;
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
