#pragma once
// Process-wide set-up shared by the fuzz targets: quiet diagnostics and a
// private sandbox directory that every file the code under test writes must
// stay inside.

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

namespace qxfuzz {

// A stream buffer that drops everything written to it.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Switches the log core off and sends std::cerr to nowhere: the code under
// test reports every bad input there, which would drown libFuzzer's output
// and slow each run. Idempotent.
void quietProcess();

// A fresh directory made once per process under $TMPDIR (else /tmp) and
// removed at exit. TMPDIR is pointed at its "tmp" child, so work directories
// and log files of the code under test land inside it.
const std::string& sandboxDir();

// Creates (or empties) a directory named name inside the sandbox; returns its
// path without a trailing separator.
std::string freshDirectory(const std::string& name);

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
void writeFile(const std::string& path, const std::string& text);

// Aborts (a finding for libFuzzer) with the message when condition is false.
void require(bool condition, const char* message);

}  // namespace qxfuzz
