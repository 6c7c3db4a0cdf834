#pragma once
// Collects the log records written while it lives ("<severity>: <message>"
// lines), and keeps them off the library's default console sink.

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/trivial.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>
#include <sstream>
#include <string>

namespace packagetest {

class LogCapture {
  public:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

    LogCapture()
        : stream_(boost::make_shared<std::ostringstream>()), sink_(boost::make_shared<Sink>()) {
        namespace expr = boost::log::expressions;
        sink_->locked_backend()->add_stream(stream_);
        sink_->set_formatter(expr::stream << boost::log::trivial::severity << ": "
                                          << expr::smessage);
        boost::log::core::get()->add_sink(sink_);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        sink_->flush();
        return stream_->str();
    }

  private:
    boost::shared_ptr<std::ostringstream> stream_;
    boost::shared_ptr<Sink> sink_;
};

}  // namespace packagetest
