#pragma once
// A stream buffer that collects what several threads write to it (the
// adapter's output, written by the request thread and the replay thread).

#include <cstddef>
#include <mutex>
#include <streambuf>
#include <string>

namespace testsupport {

class LockedTextBuffer : public std::streambuf {
  public:
    // Everything written so far.
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex);
        return written;
    }
    // Everything written since the last take, which it removes.
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string text;
        text.swap(written);
        return text;
    }

  protected:
    int_type overflow(int_type c) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            written.push_back(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        std::lock_guard<std::mutex> lock(mutex);
        written.append(bytes, static_cast<std::size_t>(count));
        return count;
    }

  private:
    std::mutex mutex;
    std::string written;
};

}  // namespace testsupport
