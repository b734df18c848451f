/*
 * Presents a net::Stream through the read_some and write_some calls Beast's synchronous read
 * functions use. Each read fills only the first non-empty buffer with a single stream read, while
 * a write sends each buffer in turn. Failures become Asio error codes chosen by the stream error's
 * kind, and the stream's own Error is kept, so serveConn can tell a failed or timed-out stream
 * apart from a malformed message.
 */
#pragma once
// Lets Beast read and write an sv::net::Stream as an Asio synchronous stream.
// The Error behind the last failure stays available for messages.
#include <optional>
#include <span>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "net/stream.h"

namespace sv::http {

class StreamAdapter {
public:
    explicit StreamAdapter(net::Stream& s) : s_(s) {}

    template <class Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
        ec = {};
        // Only the first non-empty buffer is used, and the loop returns after one read.
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            boost::asio::mutable_buffer b = *it;
            if (b.size() == 0) continue;
            auto n = s_.read(std::span<char>(static_cast<char*>(b.data()), b.size()));
            if (!n.ok()) return fail(n.error(), ec);
            // Zero bytes signal end of stream, which Beast turns into its end_of_stream or
            // partial_message errors.
            if (*n == 0) ec = boost::asio::error::eof;
            return *n;
        }
        // A sequence made only of empty buffers reads nothing and reports no error.
        return 0;
    }
    template <class Buffers>
    std::size_t read_some(const Buffers& buffers) {
        boost::system::error_code ec;
        auto n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    template <class Buffers>
    std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
        ec = {};
        std::size_t total = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            boost::asio::const_buffer b = *it;
            if (b.size() == 0) continue;
            auto r = s_.write(std::span<const char>(static_cast<const char*>(b.data()), b.size()));
            if (!r.ok()) return fail(r.error(), ec);
            // A buffer counts in full once its write call succeeds.
            total += b.size();
        }
        return total;
    }
    template <class Buffers>
    std::size_t write_some(const Buffers& buffers) {
        boost::system::error_code ec;
        auto n = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    // The stream's own error behind the last failed read or write.
    const std::optional<Error>& lastError() const { return lastError_; }

private:
    // The Error stays until a later failure replaces it; a successful call does not clear it. Zero
    // bytes are reported for the failed call.
    std::size_t fail(const Error& e, boost::system::error_code& ec) {
        lastError_ = e;
        switch (e.kind()) {
        case ErrorKind::Timeout: ec = boost::asio::error::timed_out; break;
        case ErrorKind::Canceled: ec = boost::asio::error::operation_aborted; break;
        case ErrorKind::Closed: ec = boost::asio::error::bad_descriptor; break;
        // Any kind without its own case, like a reset connection, maps to connection_reset.
        default: ec = boost::asio::error::connection_reset; break;
        }
        return 0;
    }

    net::Stream& s_;
    std::optional<Error> lastError_;
};

}  // namespace sv::http
